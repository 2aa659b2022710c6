// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureGaps.h"

#include "ChildProcess.h"
#include "capture/CaptureStore.h"
#include "capture/Sampler.h"
#include "port/Realtime.h"
#include "sim/SimulationConfig.h"
#include "port/SteadyClock.h"
#include "ui/MainWindow.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* CLOCK_PORT = "378+clock=11:2us";
constexpr std::size_t ADDS_PER_BURST = 1000;
constexpr auto STORE_ROOM_INTERVAL = std::chrono::milliseconds(20);

// The stretches a recording marks as gaps: the VCD's sampler_gap wire high.
struct Gaps {
    bool read = false;
    std::size_t count = 0;
    std::int64_t longestNs = 0;
    std::int64_t totalNs = 0;
};

Gaps GapsOf(const QString& path)
{
    QFile file(path);
    Gaps gaps;
    if (!file.open(QIODevice::ReadOnly))
        return gaps;
    QByteArray id;
    std::int64_t unitNs = 1000;
    std::int64_t now = 0;
    std::int64_t from = -1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("$timescale"))
            unitNs = line.contains("100ns") ? 100 : line.contains("10ns") ? 10 : line.contains("1ns") ? 1 : 1000;
        else if (line.startsWith("$var") && line.contains("sampler_gap"))
            id = line.split(' ').value(3);
        else if (line.startsWith('#'))
            now = line.mid(1).toLongLong() * unitNs;
        else if (!id.isEmpty() && line == "1" + id)
            from = now;
        else if (!id.isEmpty() && line == "0" + id && from >= 0) {
            ++gaps.count;
            gaps.longestNs = std::max(gaps.longestNs, now - from);
            gaps.totalNs += now - from;
            from = -1;
        }
    }
    gaps.read = !id.isEmpty();
    return gaps;
}

std::string Describe(const Gaps& gaps)
{
    return Format("%zu gaps, longest %.2f ms, %.1f ms in all", gaps.count, double(gaps.longestNs) / 1e6,
                  double(gaps.totalNs) / 1e6);
}

struct WindowRun {
    Gaps gaps;
    double samplesPerSecond = 0;
};

// The window on the clocked port recording to a VCD for a time, its timeline open or not.
WindowRun RecordInWindow(double seconds, bool timeline)
{
    QTemporaryDir dir;
    SimulatedBus bus;
    buildSimulatedBus(bus, parseSimulatedPorts(CLOCK_PORT).value());
    PortSession session(&bus);
    session.setCurrentPort(0x378);
    MainWindow window(session, PinNames());
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    window.setTimelineShown(timeline);
    const QString path = dir.filePath(QStringLiteral("window.vcd"));
    WindowRun run;
    if (!window.startRecording(path))
        return run;
    window.captureStatus(); // the rate from here on
    QTest::qWait(int(seconds * 1000));
    run.samplesPerSecond = window.captureStatus().samplesPerSecond;
    window.stopRecording();
    window.setTimelineShown(false);
    run.gaps = GapsOf(path);
    return run;
}

Gaps RecordWithWatch(const char* program, double seconds, bool realtime)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("watch.vcd")).toStdString();
    std::vector<std::string> arguments{std::string("--simulate=") + CLOCK_PORT};
    if (realtime)
        arguments.push_back("--realtime");
    for (const std::string& argument : {std::string("watch"), std::string("--interval=0"),
                                        Format("--duration=%g", seconds), "--vcd=" + path})
        arguments.push_back(argument);
    ChildProcess watch(program, arguments);
    if (watch.WaitForExit(int(seconds * 1000) + 30'000) != 0)
        return {};
    return GapsOf(QString::fromStdString(path));
}

// Every add timed, the worst of each tenth of the fill and of the adds past the limit,
// while a reader draws a wide view again and again and, as the window's timer does,
// makes chunks ahead now and then.
std::vector<ReportRow> StoreAddRows()
{
    std::vector<ReportRow> rows;
    CaptureStore store;
    const std::size_t capacity = store.capacity();
    std::atomic<bool> done{false};
    store.prepareRoom();
    std::thread reader([&] {
        auto nextRoom = std::chrono::steady_clock::now();
        while (!done) {
            store.columns(0, 1'000, 4000);
            if (std::chrono::steady_clock::now() >= nextRoom) {
                store.prepareRoom();
                nextRoom += STORE_ROOM_INTERVAL;
            }
        }
    });
    std::int64_t worst[11] = {};
    std::int64_t noise = 0;
    bool realtime = false;
    // As the sampler runs with --realtime: other programs cannot take the processor in
    // the middle of an add, so what is timed is the add and any wait of its own.
    std::thread adder([&] {
        const sched_param priority{REALTIME_PRIORITY};
        realtime = geteuid() == 0 && pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
        PinLevels levels = 0;
        std::int64_t ns = 0;
        const std::size_t total = capacity + capacity / 10;
        // Paced as the sampler adds at most, a change a microsecond (a port read apart), in
        // bursts with a sleep between: a busy real-time thread is throttled by the kernel.
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < total; ++i) {
            levels ^= pinBit(11);
            ns += 2'000;
            if (i % ADDS_PER_BURST == 0)
                std::this_thread::sleep_until(start + std::chrono::microseconds(i));
            const std::int64_t before = steadyNowNs();
            store.add(ns, levels);
            const std::int64_t took = steadyNowNs() - before;
            std::int64_t& slot = worst[std::min<std::size_t>(i * 10 / capacity, 10)];
            slot = std::max(slot, took);
        }
        // The same loop timing nothing: what the machine itself takes away now and then.
        for (std::size_t i = 0; i < total; ++i) {
            const std::int64_t before = steadyNowNs();
            levels ^= pinBit(11);
            noise = std::max(noise, steadyNowNs() - before);
        }
    });
    adder.join();
    done = true;
    reader.join();
    std::int64_t overall = 0;
    std::string tenths;
    for (int t = 0; t < 11; ++t) {
        overall = std::max(overall, worst[t]);
        tenths += Format("%s%.1f", t == 0 ? "" : " ", double(worst[t]) / 1e3);
    }
    rows.push_back({Format("store add(), worst per tenth of the fill and past it (us, %s)",
                           realtime ? "real-time priority" : "ordinary priority: other programs' time counts"),
                    tenths, {}, ReportRow::Info});
    rows.push_back({"store add(), worst at any fill, a reader beside it",
                    Format("%.1f us (the same loop adding nothing: %.1f us)", double(overall) / 1e3, double(noise) / 1e3),
                    "< 50 us", overall < 50'000 ? ReportRow::Met : ReportRow::Missed});
    return rows;
}

// Takes what a sampler hands on and keeps nothing: the sampler's own counts are the figure.
class DiscardingSink final : public CaptureSink {
public:
    bool captureStarted(std::int64_t, PinLevels) override { return true; }
    bool levelsChanged(std::int64_t, PinLevels) override { return true; }
    bool gapFound(std::int64_t, std::int64_t) override { return true; }
    bool captureEnded(std::int64_t) override { return true; }
};

// The sampler flat out on the clocked port, giving the processor back now and then as
// it does at real-time priority, at ordinary priority on the real clock: its breaths
// are far shorter than the gap limit, so any gap is the machine's. A test cannot
// decide this; a loaded machine reports its own stalls here.
ReportRow SharedSamplerRow(double seconds)
{
    SimulatedBus bus;
    buildSimulatedBus(bus, parseSimulatedPorts(CLOCK_PORT).value());
    DiscardingSink sink;
    SamplerSettings settings;
    settings.maxGapNs = 20'000'000;
    settings.sharesProcessor = true;
    Sampler sampler(bus, 0x378, settings, sink);
    const std::int64_t until = steadyNowNs() + std::int64_t(seconds * 1e9);
    sampler.run([until] { return steadyNowNs() > until; });
    return {Format("sampler sharing the processor, %gs flat out, 20 ms gap limit", seconds),
            Format("%llu gaps, longest stretch between samples %.2f ms", (unsigned long long)sampler.gaps(),
                   double(sampler.longestStretchNs()) / 1e6),
            "no gap", sampler.gaps() == 0 ? ReportRow::Met : ReportRow::Missed};
}

} // namespace

std::vector<ReportRow> CaptureGapRows(const char* program, const CaptureGapSettings& settings)
{
    std::vector<ReportRow> rows = StoreAddRows();
    rows.push_back(SharedSamplerRow(settings.seconds));

    const WindowRun closed = RecordInWindow(settings.seconds, false);
    const WindowRun open = RecordInWindow(settings.seconds, true);
    const Gaps watched = RecordWithWatch(program, settings.seconds, false);
    if (!closed.gaps.read || !open.gaps.read || !watched.read) {
        rows.push_back({"window and watch recordings of a 2 us clock", "not measured: a recording failed", {},
                        ReportRow::Missed});
    } else {
        rows.push_back({Format("window recording %gs, timeline closed", settings.seconds),
                        Describe(closed.gaps) + Format(", %.3g samples/s", closed.samplesPerSecond), {},
                        ReportRow::Info});
        rows.push_back({Format("window recording %gs, timeline open", settings.seconds),
                        Describe(open.gaps) + Format(", %.3g samples/s", open.samplesPerSecond), {},
                        ReportRow::Info});
        rows.push_back({Format("watch recording %gs", settings.seconds), Describe(watched), {}, ReportRow::Info});
        // A 1 ms floor: below the gap limit nothing is marked, so a run with no gap
        // compares with the limit itself.
        const double floorNs = 1e6;
        rows.push_back(RatioAtMost("longest gap, timeline open / closed", std::max(double(open.gaps.longestNs), floorNs),
                                   std::max(double(closed.gaps.longestNs), floorNs), "", 1.5));
        rows.push_back(RatioAtLeast("sampler rate, timeline open / closed", open.samplesPerSecond,
                                    closed.samplesPerSecond, 0.9));
        rows.push_back(RatioAtMost("gap time, window (timeline closed) / watch", std::max(double(closed.gaps.totalNs), floorNs),
                                   std::max(double(watched.totalNs), floorNs), "", 1.2));
        rows.push_back(RatioAtMost("gap time, window (timeline open) / watch", std::max(double(open.gaps.totalNs), floorNs),
                                   std::max(double(watched.totalNs), floorNs), "", 1.2));
    }

    if (settings.realtimeSeconds > 0) {
        if (geteuid() != 0) {
            rows.push_back({"watch --realtime --interval=0", "not measured: run the benchmark as root (sudo)", {},
                            ReportRow::Info});
        } else {
            const Gaps realtime = RecordWithWatch(program, settings.realtimeSeconds, true);
            rows.push_back({Format("watch --realtime --interval=0, %gs", settings.realtimeSeconds),
                            realtime.read ? Describe(realtime) : "the recording failed", "no gap of 20 ms or more",
                            realtime.read && realtime.longestNs < 20'000'000 ? ReportRow::Met : ReportRow::Missed});
        }
    }
    return rows;
}
