// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpenCost.h"

#include "ChildProcess.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

// How the programs' CPU time is watched: settled once it grew by less than QUIET_CPU_MS
// over QUIET_MS; the time to open is the last moment it grew.
constexpr int STEP_MS = 20;
// A step counts as growth only past QUIET_CPU_MS * STEP_MS / QUIET_MS = 5 * 20 / 1000 = 0.1 ms of
// CPU over the last recorded figure.
constexpr int QUIET_MS = 1000;
constexpr double QUIET_CPU_MS = 5;

struct Opened {
    // A negative value is printed by Seconds as "not done in N s" and makes the row Missed.
    double seconds = -1; // negative: not settled within the time allowed
    long peakKiB = 0;
};

// A VCD as watch writes it: a wire per signal pin and sampler_gap, clocks on pins 10
// and 11 (or a fast toggle on pin 2), in the unit given.
void WriteVcd(const std::string& path, std::int64_t unitNs, std::int64_t lengthNs,
              const std::vector<std::int64_t>& halfPeriodsNs)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return;
    // A unit of 1 writes "1ns"; any other unit is written as "1us", so unitNs must be 1 or 1000.
    std::fprintf(file, "$date 2026-12-13 12:00:00 +0000 $end\n$version Kelvaro bench $end\n$timescale %s $end\n"
                       "$scope module port_378 $end\n",
                 unitNs == 1 ? "1ns" : "1us");
    static const char* NAMES[] = {"", "nStrobe", "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "nAck",
                                  "Busy", "PaperOut", "Select", "nAutoFd", "nError", "nInit", "nSelectIn"};
    for (int pin = 1; pin <= 17; ++pin)
        std::fprintf(file, "$var wire 1 %c pin%d_%s $end\n", char('!' + pin - 1), pin, NAMES[pin]);
    std::fprintf(file, "$var wire 1 2 sampler_gap $end\n$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    for (int pin = 1; pin <= 17; ++pin)
        std::fprintf(file, "0%c\n", char('!' + pin - 1));
    std::fprintf(file, "02\n$end\n");
    const char ids[] = {'*', '+', '"'}; // pins 10, 11, 2
    std::vector<std::int64_t> next = halfPeriodsNs;
    std::vector<bool> high(halfPeriodsNs.size(), false);
    // Each pass writes the earliest pending toggle time, flips every clock due then, and moves it
    // on by its half period. A half period of 500,000 ns makes a 1 ms clock.
    while (true) {
        std::int64_t at = lengthNs;
        for (std::int64_t t : next)
            at = std::min(at, t);
        if (at >= lengthNs)
            break;
        // Times are written in the file's unit: 500,000 ns at 1 us becomes #500.
        std::fprintf(file, "#%lld\n", static_cast<long long>(at / unitNs));
        for (std::size_t i = 0; i < next.size(); ++i) {
            if (next[i] == at) {
                high[i] = !high[i];
                // A single clock is written on pin 2's identifier, while two clocks go on pins 10
                // and 11.
                std::fprintf(file, "%c%c\n", high[i] ? '1' : '0', halfPeriodsNs.size() == 1 ? ids[2] : ids[i]);
                next[i] += halfPeriodsNs[i];
            }
        }
    }
    // The last timestamp marks the recording's full length, even though no change falls on it.
    std::fprintf(file, "#%lld\n", static_cast<long long>(lengthNs / unitNs));
    std::fclose(file);
}

// Polls every STEP_MS. lastCpu moves only when a step passes the growth threshold, so slow creep
// accumulates until it crosses the threshold. The reported time is the last growth, not the moment
// the quiet second ended.
Opened Measure(const std::string& program, const std::vector<std::string>& arguments, double timeoutSeconds)
{
    Opened opened;
    ChildProcess child(program, arguments);
    const std::int64_t start = MonotonicNs();
    double lastCpu = 0;
    std::int64_t lastGrowth = start;
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(STEP_MS));
        const std::int64_t now = MonotonicNs();
        const double cpu = child.CpuSeconds();
        if ((cpu - lastCpu) * 1000 > QUIET_CPU_MS * STEP_MS / QUIET_MS) {
            lastCpu = cpu;
            lastGrowth = now;
        }
        opened.peakKiB = std::max(opened.peakKiB, child.PeakResidentKiB());
        // Requiring lastCpu > 0 keeps a child that has not yet been charged any CPU from counting
        // as settled.
        if (now - lastGrowth > std::int64_t(QUIET_MS) * 1'000'000 && lastCpu > 0) {
            opened.seconds = double(lastGrowth - start) / 1e9;
            return opened;
        }
        if (double(now - start) / 1e9 > timeoutSeconds)
            return opened;
    }
}

bool Installed(const char* program)
{
    return access(program, X_OK) == 0;
}

std::string Seconds(const Opened& o, double timeout)
{
    return o.seconds < 0 ? Format("not done in %.0f s", timeout) : Format("%.2f s", o.seconds);
}

} // namespace

std::vector<ReportRow> OpenRows(const std::string& kelvaro, const OpenSettings& settings)
{
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array rather than
    // a string literal.
    char pattern[] = "/tmp/kelvaro_bench_open-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made)
        return {{"open", "no scratch folder", "", ReportRow::Missed}};
    const std::string dir = made;
    const struct {
        const char* name;
        const char* file;
        std::int64_t unitNs;
        std::int64_t lengthNs;
        // Half periods are in ns. In (b), 1000 ns over 4 s gives 4,000,000 toggles; in (a) and
        // (c), 500,000 and 2,500,000 ns make the 1 ms and 5 ms clocks.
        std::vector<std::int64_t> halfPeriods;
        double goalSeconds; // 0: none beyond the ratio to PulseView
    } FILES[] = {
        {"(a) 60 s, 1 ms + 5 ms clocks, 1 us", "clocks-60s.vcd", 1000, 60'000'000'000, {500'000, 2'500'000}, 0},
        {"(b) 4 M changes", "changes-4M.vcd", 1000, 4'000'000'000, {1000}, 0},
        {"(c) 3 s, 1 ms + 5 ms clocks, 1 ns", "clocks-3s-1ns.vcd", 1, 3'000'000'000, {500'000, 2'500'000}, 2},
    };
    const bool pulseview = Installed("/usr/bin/pulseview");
    std::vector<ReportRow> rows;
    for (const auto& f : FILES) {
        const std::string path = dir + "/" + f.file;
        WriteVcd(path, f.unitNs, f.lengthNs, f.halfPeriods);
        const Opened ours = Measure(kelvaro, {"--simulate=none", path}, settings.timeoutSeconds);
        std::string measured = Format("Kelvaro %s, %.0f MiB", Seconds(ours, settings.timeoutSeconds).c_str(),
                                      double(ours.peakKiB) / 1024);
        // Without a seconds goal, the row is Missed only if Kelvaro did not settle in time.
        ReportRow::Verdict verdict = ours.seconds < 0 ? ReportRow::Missed : ReportRow::Info;
        std::string goal;
        if (f.goalSeconds > 0) {
            goal = Format("under %.0f s", f.goalSeconds);
            verdict = ours.seconds >= 0 && ours.seconds < f.goalSeconds ? ReportRow::Met : ReportRow::Missed;
        }
        if (pulseview) {
            const Opened theirs = Measure("/usr/bin/pulseview", {"-I", "vcd", "-i", path}, settings.timeoutSeconds);
            measured += Format("; PulseView %s, %.0f MiB", Seconds(theirs, settings.timeoutSeconds).c_str(),
                               double(theirs.peakKiB) / 1024);
            goal += std::string(goal.empty() ? "" : "; ") + "2x faster, 1/4 of the memory";
            // The file counts as opened faster if Kelvaro settled and PulseView either never
            // settled or took at least twice as long. For example, 1.2 s against 2.4 s is met.
            const bool faster = ours.seconds >= 0 && (theirs.seconds < 0 || ours.seconds * 2 <= theirs.seconds);
            const bool smaller = ours.peakKiB * 4 <= theirs.peakKiB;
            // A miss already set, by timing out or by the seconds goal, stands; the PulseView
            // comparison can only confirm Met or turn the row to Missed.
            if (verdict != ReportRow::Missed)
                verdict = faster && smaller ? ReportRow::Met : ReportRow::Missed;
        }
        rows.push_back({std::string("open ") + f.name, measured, goal, verdict});
        // Each file is removed before the next one is written, so only one recording is on disk at
        // a time.
        std::filesystem::remove(path);
    }
    if (!pulseview)
        rows.push_back({"open: PulseView", "not installed (apt-get install pulseview)", "", ReportRow::Info});
    std::filesystem::remove_all(dir);
    return rows;
}
