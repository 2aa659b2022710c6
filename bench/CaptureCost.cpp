// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureCost.h"

#include "WatchCost.h"
#include "capture/CaptureStore.h"
#include "recording/PinRecorder.h"
#include "sim/SimulationConfig.h"
#include "ui/MainWindow.h"
#include "decode/DecoderLibrary.h"
#include "ui/TimelineView.h"

#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double Seconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A recording of two clocks, 5 ms on pin 11 and 1 ms on pin 10, with every edge at
// its exact time, as watch writes it.
bool WriteTwoClocks(const std::string& path, double seconds)
{
    auto created = PinRecorder::create(path, RecordFormat::Vcd, PinNames(), true);
    if (!created)
        return false;
    const std::unique_ptr<PinRecorder> recorder = std::move(created).value();
    if (!recorder->begin(0, 0, 0x378))
        return false;
    const std::int64_t end = std::int64_t(seconds * 1e9);
    PinLevels levels = 0;
    for (std::int64_t t = 1'000'000; t <= end; t += 1'000'000) {
        levels ^= pinBit(10);
        if (t % 5'000'000 == 0)
            levels ^= pinBit(11);
        if (!recorder->sample(t, levels))
            return false;
    }
    return recorder->end(end);
}

struct Run {
    bool ran = false;
    double seconds = 0;
    long peakKiB = 0;
};

// A program with its output discarded: wall time and peak memory, from wait4.
Run RunProgram(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const double start = Seconds();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return {};
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, Seconds() - start, usage.ru_maxrss};
}

// The main window on a simulated port at 0x378, shown, with its timeline open.
struct TimelineWindow {
    SimulatedBus bus;
    PortSession session{&bus};
    std::unique_ptr<MainWindow> window;

    explicit TimelineWindow(const char* ports)
    {
        buildSimulatedBus(bus, parseSimulatedPorts(ports).value());
        session.setCurrentPort(0x378);
        window = std::make_unique<MainWindow>(session, PinNames());
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
        window->setTimelineShown(true);
    }
};

} // namespace

std::vector<ReportRow> CaptureRows(const CaptureSettings& settings)
{
    std::vector<ReportRow> rows;

    // The window on a quiet simulated port, the timeline open: the sampler's rate while
    // the timeline redraws at its refresh rate.
    {
        const double bare = BareLoopRate(settings.seconds);
        TimelineWindow shown("378");
        MainWindow& window = *shown.window;
        QTest::qWait(200);
        window.captureStatus(); // from here on
        const int paintsBefore = window.timeline()->paints();
        const double start = Seconds();
        QTest::qWait(int(settings.seconds * 1000));
        const double rate = window.captureStatus().samplesPerSecond;
        const double redraws = (window.timeline()->paints() - paintsBefore) / (Seconds() - start);
        window.setTimelineShown(false);
        rows.push_back({"window sampler, timeline open",
                        Format("%.3g /s (bare loop %.3g /s), %.0f redraws/s", rate, bare, redraws), {},
                        ReportRow::Info});
        rows.push_back(RatioAtLeast("window sampler / bare loop", rate, bare, 0.8));

        // What a reader of the pins adds: the ruler (always there), the byte lanes beside
        // the pins and a decoder reading a serial line the port's device sends, against
        // the plain timeline on the same port (the device makes every sample dearer).
        DecoderLibrary::setModulePath(KELVARO_DECODER_MODULE);
        const char* serialPort = "378+uart=0x55,0x2A,0x00:9600";
        const auto sampled = [&](bool reading, QString& what) {
            TimelineWindow decoded(serialPort);
            MainWindow& reader = *decoded.window;
            bool added = true;
            if (reading) {
                reader.timeline()->setByteLanes(ByteLanes::Beside);
                added = reader.timeline()->addDecoder(QStringLiteral("uart:rx=15:baudrate=9600"), what);
            }
            QTest::qWait(200);
            reader.captureStatus();
            QTest::qWait(int(settings.seconds * 1000));
            const double sampleRate = reader.captureStatus().samplesPerSecond;
            if (added)
                what = QStringLiteral("%1 rows").arg(reader.timeline()->lanes().size());
            reader.setTimelineShown(false);
            return sampleRate;
        };
        QString plainRows;
        QString readerRows;
        const double plain = sampled(false, plainRows);
        const double reading = sampled(true, readerRows);
        rows.push_back({"window sampler, serial line, timeline",
                        Format("%.3g /s (%s); byte lanes + uart decoder: %.3g /s (%s)", plain,
                               plainRows.toStdString().c_str(), reading, readerRows.toStdString().c_str()),
                        {}, ReportRow::Info});
        rows.push_back(RatioAtLeast("  with byte lanes + decoder / without", reading, plain, 0.9));
    }

    // The window recording two clocks with the timeline open, for ten minutes: the file
    // costs no memory as it grows; the timeline's store holds every change (16 bytes
    // each, up to its 4 million), and that is all that may grow.
    if (settings.memorySeconds > 0) {
        QTemporaryDir dir;
        TimelineWindow shown("378+clock=11:5ms+clock=10:1ms");
        MainWindow& window = *shown.window;
        window.startRecording(dir.filePath(QStringLiteral("window.vcd")));
        // Read at the start, halfway and at the end: what is made once (the thread's
        // heap, the first redraws) falls in the first half; a leak grows in both.
        const double early = std::min(10.0, settings.memorySeconds / 3);
        const double marks[] = {early, (early + settings.memorySeconds) / 2, settings.memorySeconds};
        long resident[3] = {};
        std::size_t stored[3] = {};
        double waited = 0;
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(int((marks[i] - waited) * 1000));
            waited = marks[i];
            resident[i] = ResidentKiB(getpid());
            stored[i] = window.timeline()->store()->size();
        }
        const bool recorded = window.stopRecording();
        window.setTimelineShown(false);
        for (int half = 0; half < 2; ++half) {
            const long grown = resident[half + 1] - resident[half];
            const std::size_t changes = stored[half + 1] - stored[half];
            const long storedKiB = long(changes * sizeof(CaptureStore::Change) / 1024);
            const bool ok = recorded && resident[half] > 0 && resident[half + 1] > 0;
            // The second half holds the figure; the first is shown for what is made once.
            rows.push_back({Format("window recording + timeline: RSS growth %gs..%gs", marks[half], marks[half + 1]),
                            Format("%+ld KiB (%ld -> %ld KiB; %zu changes stored, %ld KiB)", grown, resident[half],
                                   resident[half + 1], changes, storedKiB),
                            half == 1 ? "<= stored + 1024 KiB" : "",
                            half == 0 ? (ok ? ReportRow::Info : ReportRow::Missed)
                            : ok && grown <= storedKiB + 1024 ? ReportRow::Met
                                                              : ReportRow::Missed});
        }
    }

    // sigrok-cli with its default import options: what PulseView does when it opens a file.
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("clocks.vcd")).toStdString();
        if (!WriteTwoClocks(path, settings.vcdSeconds)) {
            rows.push_back({"VCD for sigrok-cli", "could not be written", {}, ReportRow::Missed});
            return rows;
        }
        const Run run = RunProgram({"sigrok-cli", "-I", "vcd", "-i", path, "-O", "bits"});
        if (!run.ran) {
            rows.push_back({"sigrok-cli -I vcd -O bits", "not measured: sigrok-cli not installed or failed", {},
                            ReportRow::Info});
            return rows;
        }
        rows.push_back({Format("sigrok-cli, %gs VCD: time", settings.vcdSeconds), Format("%.2f s", run.seconds),
                        "< 10 s", run.seconds < 10 ? ReportRow::Met : ReportRow::Missed});
        rows.push_back({Format("sigrok-cli, %gs VCD: peak memory", settings.vcdSeconds),
                        Format("%.0f MiB", double(run.peakKiB) / 1024), "< 1024 MiB",
                        run.peakKiB < 1024 * 1024 ? ReportRow::Met : ReportRow::Missed});
    }
    return rows;
}
