// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessCost.h"

#include "ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sched.h>
#include <thread>
#include <utility>

namespace {

// A contender with no window after 20 s fails, and its later start-up runs are skipped.
constexpr int FIRST_WINDOW_TIMEOUT_MS = 20000;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    // For an even count, the two middle values are averaged: {1, 3, 4, 8} gives 3.5.
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void Sleep(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// There is one per contender, filled across all rounds. Once ok turns false, nothing sets it back.
struct Samples {
    std::vector<double> startupMs;
    std::vector<double> peakKiB;
    double idleCpuSeconds = 0;
    double idleSeconds = 0;
    bool ok = true;
};

// Points into the contenders and samples vectors of MeasureProcesses. Neither vector is resized
// after the pointers are taken.
struct Run {
    const Contender* who;
    Samples* samples;
};

// Returns void, so callers can write "return fail(...)" to stop in one statement.
void fail(const Run& run, const char* what)
{
    std::fprintf(stderr, "%s %s\n", run.who->program.c_str(), what);
    run.samples->ok = false;
}

// Children inherit it. Two processors of one machine can differ a lot in what else
// runs on them (other guests on a virtual one), so all programs share one.
class PinnedToOneProcessor {
public:
    PinnedToOneProcessor()
    {
        // If the mask cannot be read, m_saved stays false, no processor is found, and the
        // destructor restores nothing.
        m_saved = sched_getaffinity(0, sizeof m_before, &m_before) == 0;
        int last = -1;
        // The highest-numbered processor this process may run on is kept.
        for (int cpu = 0; m_saved && cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_before))
                last = cpu;
        }
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(last, &one);
        if (last >= 0)
            sched_setaffinity(0, sizeof one, &one);
    }
    ~PinnedToOneProcessor()
    {
        if (m_saved)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }

private:
    cpu_set_t m_before;
    bool m_saved = false;
};

void StartRun(const Run& run, const ProcessSettings& settings)
{
    ChildProcess child(run.who->program, run.who->arguments, settings.probeDir);
    const double ms = child.WaitForFirstWindow(FIRST_WINDOW_TIMEOUT_MS);
    if (ms < 0)
        return fail(run, "showed no window");
    run.samples->startupMs.push_back(ms);
}

// The programs are started and left to settle, then run in turns of a fraction of a
// second while the others are held stopped: each polls alone, and whatever else the
// machine does weighs on all alike.
void IdleRound(const std::vector<Run>& runs, const ProcessSettings& settings)
{
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (const Run& run : runs)
        children.push_back(std::make_unique<ChildProcess>(run.who->program, run.who->arguments));
    // After the settle time, all contenders are stopped, so none runs outside its own turn.
    Sleep(settings.settleSeconds);
    for (auto& child : children)
        child->Pause();

    // Rounds to the nearest whole count of turns, with at least one: 5 s in turns of 0.5 s gives
    // 10.
    const int turns = std::max(1, static_cast<int>(settings.idleSeconds / settings.turnSeconds + 0.5));
    std::vector<double> cpu(runs.size());
    std::vector<double> wall(runs.size());
    std::vector<bool> gone(runs.size());
    for (int turn = 0; turn < turns; ++turn) {
        for (std::size_t k = 0; k < children.size(); ++k) {
            // A B, then B A: neither always follows the other.
            const std::size_t i = turn % 2 ? children.size() - 1 - k : k;
            const double before = children[i]->CpuSeconds();
            const std::int64_t wallBefore = MonotonicNs();
            children[i]->Resume();
            Sleep(settings.turnSeconds);
            children[i]->Pause();
            // Wall time is taken around resume, sleep and pause, so it is the time actually
            // allowed to run, which can be a little longer than turnSeconds.
            wall[i] += static_cast<double>(MonotonicNs() - wallBefore) * 1e-9;
            const double after = children[i]->CpuSeconds();
            // A negative CPU reading counts as a vanished process, and once gone it stays gone for
            // the round.
            gone[i] = gone[i] || before < 0 || after < 0;
            cpu[i] += after - before;
        }
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const long peak = children[i]->PeakResidentKiB();
        // A contender that vanished adds nothing from this round and marks its figures as failed.
        if (gone[i] || peak < 0) {
            fail(runs[i], "stopped early");
            continue;
        }
        runs[i].samples->idleCpuSeconds += cpu[i];
        runs[i].samples->idleSeconds += wall[i];
        runs[i].samples->peakKiB.push_back(static_cast<double>(peak));
    }
}

// Each round starts them in another order.
std::vector<Run> Rotated(std::vector<Run> runs, int round)
{
    // Rotates left by round modulo the count: three runs A B C in round 4 become B C A.
    if (!runs.empty())
        std::rotate(runs.begin(), runs.begin() + round % static_cast<int>(runs.size()), runs.end());
    return runs;
}

ProcessFigures summary(const Samples& s)
{
    // CPU seconds become ms. Start-up and peak memory are medians over all their runs and rounds.
    return {s.idleCpuSeconds * 1e3, s.idleSeconds, Median(s.startupMs), Median(s.peakKiB), s.ok};
}

double PerSecond(const ProcessFigures& f)
{
    // Gives ms of CPU per second of wall time, or 0 when nothing was measured.
    return f.idleSeconds > 0 ? f.idleCpuMs / f.idleSeconds : 0;
}

} // namespace

std::vector<ProcessFigures> MeasureProcesses(const std::vector<Contender>& contenders,
                                             const ProcessSettings& settings)
{
    // The pinning lasts until this function returns, and every child started meanwhile inherits
    // it.
    const PinnedToOneProcessor pinned;
    std::vector<Samples> samples(contenders.size());
    std::vector<Run> all;
    std::vector<Run> idle;
    for (std::size_t i = 0; i < contenders.size(); ++i) {
        all.push_back({&contenders[i], &samples[i]});
        if (contenders[i].idle)
            idle.push_back(all.back());
    }

    for (int round = 0; round < settings.startRuns; ++round) {
        for (const Run& run : Rotated(all, round)) {
            if (run.samples->ok) // one that never showed a window will not now
                StartRun(run, settings);
        }
    }
    // No idle rounds run when no contender is marked idle; their idle figures stay 0.
    for (int round = 0; round < settings.idleRounds && !idle.empty(); ++round)
        IdleRound(Rotated(idle, round), settings);

    std::vector<ProcessFigures> figures;
    for (const Samples& s : samples)
        figures.push_back(summary(s));
    return figures;
}

std::vector<ReportRow> ProcessRows(const ProcessFigures& ours, const ProcessFigures& floor,
                                   const ProcessFigures& menuFloor)
{
    // Start-up and memory may reach 1.2 times the floor, and idle CPU below 1.1 times.
    constexpr double START_AND_MEMORY_LIMIT = 1.2;
    ReportRow startup = RatioAtMost("start-up to first shown window", ours.startupMs, floor.startupMs, "ms",
                                    START_AND_MEMORY_LIMIT);
    ReportRow memory = RatioAtMost("peak resident memory", ours.peakKiB / 1024, floor.peakKiB / 1024, "MiB",
                                   START_AND_MEMORY_LIMIT);
    ReportRow startupVsMenu = RatioAtMost("  start-up, vs floor with menu bar", ours.startupMs, menuFloor.startupMs,
                                          "ms", START_AND_MEMORY_LIMIT);
    ReportRow memoryVsMenu = RatioAtMost("  peak memory, vs floor with menu bar", ours.peakKiB / 1024,
                                         menuFloor.peakKiB / 1024, "MiB", START_AND_MEMORY_LIMIT);
    // The bare floor draws no text; the main window must. Over the bare floor but within
    // the goal against the floor with the same menu bar, the excess is the text's.
    for (auto [bare, withMenu] : {std::pair{&startup, &startupVsMenu}, std::pair{&memory, &memoryVsMenu}}) {
        // Only a miss against the bare floor, paired with a met goal against the menu-bar floor,
        // becomes OverForText.
        if (bare->verdict == ReportRow::Missed && withMenu->verdict == ReportRow::Met)
            bare->verdict = ReportRow::OverForText;
    }
    std::vector<ReportRow> rows = {
        RatioAtMost(Format("idle CPU (%.0f s polling each)", ours.idleSeconds), PerSecond(ours), PerSecond(floor),
                    "ms/s", 1.1),
        startup,
        startupVsMenu,
        memory,
        memoryVsMenu,
        Ratio("  idle CPU, vs floor with menu bar", PerSecond(ours), PerSecond(menuFloor), "ms/s"),
    };
    // Any contender with a failure turns every row Missed, including the information-only ratio
    // and any OverForText.
    if (!ours.ok || !floor.ok || !menuFloor.ok) {
        for (ReportRow& row : rows)
            row.verdict = ReportRow::Missed;
    }
    return rows;
}
