// SPDX-License-Identifier: GPL-3.0-or-later
#include "WatchCost.h"

#include "port/PortSession.h"
#include "sim/SimulationConfig.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>

namespace {

// The simulated port's spec; the loop below reads its registers at 0x378 to 0x37A.
constexpr const char* PORT = "378";

double NowSeconds()
{
    timespec now{};
    // A monotonic clock, so changes to the wall clock cannot distort the measured rate.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

// The same three reads as a watch sample, status, control, data, and nothing else.
double BareLoopRate(double seconds)
{
    SimulatedBus bus;
    buildSimulatedBus(bus, parseSimulatedPorts(PORT).value());
    PortSession session(&bus);
    const double start = NowSeconds();
    double now = start;
    unsigned long long samples = 0;
    unsigned sink = 0;
    while (now - start < seconds) {
        // The clock is read only once per 4096 samples, so its own cost barely enters the rate. A
        // run may overshoot the requested time by up to one batch.
        for (int i = 0; i < 4096; ++i) {
            sink += session.read(0x379);
            sink += session.read(0x37A);
            sink += session.read(0x378);
        }
        samples += 4096;
        now = NowSeconds();
    }
    // The empty asm takes sink as an input, so the compiler must keep the reads that feed it.
    asm volatile("" : : "r"(sink));
    // For example, 12288000 samples over 3.0 s gives 4.096e6 per second.
    return double(samples) / (now - start);
}

namespace {

// Samples per second, from the summary the command prints as it ends.
double WatchRate(const char* program, double seconds)
{
    QProcess watch;
    watch.setStandardOutputFile(QProcess::nullDevice());
    watch.start(QString::fromLatin1(program),
                {"watch", QStringLiteral("--simulate=%1").arg(QLatin1String(PORT)), "--interval=0",
                 QStringLiteral("--duration=%1").arg(seconds)});
    // Allows 30 s beyond the run's own duration; a timeout returns 0.
    if (!watch.waitForFinished(int(seconds * 1000) + 30000))
        return 0;
    const QString summary = QString::fromLocal8Bit(watch.readAllStandardError());
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("(\\d+) samples in ([0-9.]+) s")).match(summary);
    // For example, a summary of "9000000 samples in 3.00 s" gives 3e6. A summary that does not
    // match gives 0.
    return match.hasMatch() ? match.captured(1).toDouble() / match.captured(2).toDouble() : 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // With an even count this takes the upper of the two middle values. With the default 3 rounds
    // it takes index 1.
    return values[values.size() / 2];
}

} // namespace

long ResidentKiB(long long pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

std::vector<ReportRow> WatchRows(const char* program, const WatchSettings& settings)
{
    std::vector<double> bare, watch;
    // The two sides alternate in each round, so both see similar load on the machine.
    for (int round = 0; round < settings.rounds; ++round) {
        bare.push_back(BareLoopRate(settings.seconds));
        watch.push_back(WatchRate(program, settings.seconds));
    }
    const double bareRate = Median(bare), watchRate = Median(watch);
    std::vector<ReportRow> rows;
    rows.push_back({"watch --interval=0: samples", Format("%.3g /s (bare loop %.3g /s)", watchRate, bareRate), {},
                    ReportRow::Info});
    // The difference in time per sample. For example, watch at 2e6/s (500 ns) and the bare loop at
    // 4e6/s (250 ns) give 250 ns, which misses the goal. A failed watch run (rate 0) gives 1e9 ns.
    const double ownNs = watchRate > 0 ? 1e9 / watchRate - 1e9 / bareRate : 1e9;
    rows.push_back({"watch: own time per sample", Format("%.0f ns", ownNs), "<= 150 ns",
                    ownNs <= 150 ? ReportRow::Met : ReportRow::Missed});
    rows.push_back(RatioAtLeast("watch / bare loop", watchRate, bareRate, 0.9));

    if (settings.memorySeconds > 0) {
        QTemporaryDir dir;
        QProcess recording;
        recording.setStandardOutputFile(QProcess::nullDevice());
        // The duration is one second longer than the memory window, so the process is still
        // running when the second reading is taken.
        recording.start(QString::fromLatin1(program),
                        {"watch", "--simulate=378+clock=11:5ms+clock=10:1ms", "--interval=0",
                         QStringLiteral("--duration=%1").arg(settings.memorySeconds + 1),
                         "--vcd=" + dir.filePath(QStringLiteral("run.vcd"))});
        // The first reading is taken at half the window, but no later than 10 s. For example, 600
        // s gives readings at 10 s and 600 s; 4 s gives readings at 2 s and 4 s.
        const double early = std::min(10.0, settings.memorySeconds / 2);
        QThread::msleep(static_cast<unsigned long>(early * 1000));
        const long first = ResidentKiB(recording.processId());
        QThread::msleep(static_cast<unsigned long>((settings.memorySeconds - early) * 1000));
        const long last = ResidentKiB(recording.processId());
        recording.waitForFinished(30000);
        const long grown = last - first;
        rows.push_back({Format("watch --vcd: RSS growth %gs..%gs", early, settings.memorySeconds),
                        Format("%+ld KiB (%ld -> %ld KiB)", grown, first, last), "<= 1024 KiB",
                        first > 0 && last > 0 && grown <= 1024 ? ReportRow::Met : ReportRow::Missed});
    }
    return rows;
}
