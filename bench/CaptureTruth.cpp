// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureTruth.h"

#include "capture/CaptureStore.h"
#include "decode/DecoderLibrary.h"
#include "decode/LiveDecoder.h"
#include "port/Realtime.h"
#include "port/SteadyClock.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

// Fifty microseconds in nanoseconds: the bound each combined store-plus-decoder hand-off is
// counted against, and the row is Met only when the worst one stays below it.
constexpr std::int64_t GOAL_HAND_OFF_NS = 50'000;
// Two million changes at 2 us of signal time each make 4 s of simulated signal; the loop count,
// not the wall time, decides how long the run lasts.
constexpr std::size_t HAND_OFFS = 2'000'000;

// Changes of an SPI bus (clock on pin 10, data on pin 12), handed off as the sampler
// would: to the store and to a live spi decoder, each timed alone, a reader drawing the
// store beside them.
ReportRow HandOffRow()
{
    std::string error;
    // The module path is set before the backend is asked for. When no backend comes back, its
    // error text becomes the row's value.
    DecoderLibrary::setModulePath(KELVARO_DECODER_MODULE);
    DecoderBackend* backend = DecoderLibrary::backend(error);
    if (!backend)
        return {"sampler hand-off, store and decoder", error, "", ReportRow::Missed};
    DecoderRequest request;
    DecoderPlan plan;
    if (!parseDecoderRequest("spi:clk=10:mosi=12", request, error) || !planDecoder(*backend, request, plan, error))
        return {"sampler hand-off, store and decoder", error, "", ReportRow::Missed};
    CaptureStore store;
    store.prepareRoom();
    // Both callbacks throw their results away, since only the time each hand-off takes is wanted
    // here.
    LiveDecoder live(*backend, {plan}, 1000, [](const std::vector<Annotation>&) {}, [](const std::string&, bool) {});
    std::atomic<bool> done{false};
    // The reader keeps drawing columns and calling prepareRoom until done is set, so every add in
    // the sampler loop contends with a reader.
    std::thread reader([&] {
        while (!done) {
            store.columns(0, 1'000, 4000);
            store.prepareRoom();
        }
    });
    std::int64_t worst = 0;
    std::int64_t worstStore = 0;
    std::int64_t worstDecoder = 0;
    std::int64_t worstNothing = 0; // the machine's own stalls: the same clock readings, nothing between
    std::uint64_t over = 0;
    std::uint64_t nothingOver = 0;
    // Written by the sampler thread and read only after sampler.join(), which orders the write
    // before the read.
    bool realtime = false;
    std::thread sampler([&] {
        const sched_param priority{REALTIME_PRIORITY};
        // Real-time only when the effective user is root and SCHED_FIFO is accepted; otherwise the
        // loop runs at ordinary priority and the row's label says so.
        realtime = geteuid() == 0 && pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
        PinLevels levels = 0;
        std::int64_t ns = steadyNowNs();
        live.captureStarted(ns, levels);
        for (std::size_t i = 0; i < HAND_OFFS; ++i) {
            // i%3==0 flips pin 12 and every other i flips pin 10. For i=0..3 that gives data,
            // clock, clock, data, so each data change is followed by a full clock pulse.
            levels ^= i % 3 == 0 ? pinBit(12) : pinBit(10);
            // Signal time advances a fixed 2 us per change, whatever the wall clock does, so the
            // timestamps stay regular even when the loop stalls.
            ns += 2'000;
            // A breath now and then, as the sampler takes them: the kernel never throttles.
            if (realtime && i % 500 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            // Three readings split each hand-off: before..between is the store alone,
            // between..after is the decoder alone, and before..after is both.
            const std::int64_t before = steadyNowNs();
            store.add(ns, levels);
            const std::int64_t between = steadyNowNs();
            live.levelsChanged(ns, levels);
            const std::int64_t after = steadyNowNs();
            // Two readings with nothing between give the machine's own stall on this thread, a
            // baseline for the hand-off figures; it is reported only and never decides Met.
            const std::int64_t nothing = steadyNowNs() - after;
            worstNothing = std::max(worstNothing, nothing);
            nothingOver += nothing > GOAL_HAND_OFF_NS;
            worstStore = std::max(worstStore, between - before);
            worstDecoder = std::max(worstDecoder, after - between);
            worst = std::max(worst, after - before);
            over += after - before > GOAL_HAND_OFF_NS;
        }
        // The capture ends 1 us of signal time after the last change.
        live.captureEnded(ns + 1'000);
    });
    // The sampler is joined before done is set, so the reader stays busy for the whole loop.
    // waitUntilDone then lets the decoder finish its queued work before the row is built.
    sampler.join();
    done = true;
    reader.join();
    live.waitUntilDone();
    return {Format("sampler hand-off to store and decoder, worst of %zu (%s)", HAND_OFFS,
                   realtime ? "real-time priority" : "ordinary priority: other programs' time counts"),
            Format("%.1f us (%llu over 50 us; store alone %.1f us, decoder alone %.1f us; handing off nothing "
                   "%.1f us, %llu over 50 us)",
                   double(worst) / 1e3, static_cast<unsigned long long>(over), double(worstStore) / 1e3,
                   double(worstDecoder) / 1e3, double(worstNothing) / 1e3, static_cast<unsigned long long>(nothingOver)),
            "< 50 us", worst < GOAL_HAND_OFF_NS ? ReportRow::Met : ReportRow::Missed};
}

struct Device {
    const char* name;
    const char* simulate;
    const char* decode;
    const char* dataClass; // the annotation class of a byte
    // Any decoded byte value not in this set counts as wrong.
    std::set<int> sent;
    // The capture starts wherever the device is: a byte begun before it is read from
    // its middle, as any decoder reads a file that starts there. Counted apart.
    double frameSeconds;
};

struct Truth {
    bool ran = false;
    int bytes = 0;
    int wrong = 0;
    // Marked bytes are kept out of both bytes and wrong.
    int marked = 0; // bytes carrying a gap's mark
    int wrongAtStart = 0; // within a frame of the start
    QString gaps;   // the summary's gap line
};

// One watch --decode beside two busy loops; a byte line with "gap" in it is marked.
Truth WatchDevice(const char* program, const Device& device, bool realtime, double seconds)
{
    // Two threads spin on a volatile counter for the whole run to compete with watch for the
    // processor; they are stopped only after watch has finished or timed out.
    std::atomic<bool> busy{true};
    std::vector<std::thread> loops;
    for (int i = 0; i < 2; ++i) {
        loops.emplace_back([&busy] {
            volatile unsigned spin = 0;
            while (busy.load(std::memory_order_relaxed))
                spin = spin + 1;
        });
    }
    QStringList arguments{QString("--simulate=") + device.simulate};
    if (realtime)
        arguments << "--realtime";
    arguments << "watch" << "--interval=0" << QString("--duration=%1").arg(seconds) << QString("--decode=") + device.decode;
    QProcess watch;
    watch.start(QString::fromLatin1(program), arguments);
    Truth truth;
    // The run counts only if it finishes within the duration plus 60 s, exits normally and returns
    // 0. The output is parsed either way.
    truth.ran = watch.waitForFinished(int(seconds * 1000) + 60'000) && watch.exitStatus() == QProcess::NormalExit
                && watch.exitCode() == 0;
    busy = false;
    for (std::thread& loop : loops)
        loop.join();
    // Matches a space, the data class, a colon and exactly two hex digits at a word end, capturing
    // the byte: for example " mosi-data: AC".
    const QRegularExpression byteLine(QString(" %1: ([0-9A-Fa-f]{2})\\b").arg(QRegularExpression::escape(device.dataClass)));
    for (const QString& line : QString::fromLocal8Bit(watch.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch match = byteLine.match(line);
        if (!match.hasMatch())
            continue;
        // A byte line mentioning a gap, in any case, is counted as marked and skipped before the
        // byte is checked.
        if (line.contains(QLatin1String("gap"), Qt::CaseInsensitive)) {
            ++truth.marked;
            continue;
        }
        ++truth.bytes;
        if (device.sent.count(match.captured(1).toInt(nullptr, 16)) == 0) {
            const bool atStart = line.section(QLatin1Char('-'), 0, 0).toDouble() < device.frameSeconds;
            ++(atStart ? truth.wrongAtStart : truth.wrong);
        }
    }
    for (const QString& line : QString::fromLocal8Bit(watch.readAllStandardError()).split('\n')) {
        // The last stderr line that has both " gap" and "longest" becomes the gap summary.
        if (line.contains(QLatin1String(" gap")) && line.contains(QLatin1String("longest")))
            truth.gaps = line.trimmed();
    }
    return truth;
}

} // namespace

std::vector<ReportRow> CaptureTruthRows(const char* program, const CaptureTruthSettings& settings)
{
    std::vector<ReportRow> rows{HandOffRow()};
    const Device devices[] = {
        {"spi, 20 us bits", "378+spi=0xAC,0x53,0x00,0x2A:20us", "spi:clk=10:mosi=12:cs=13", "mosi-data", {0xAC, 0x53, 0x00, 0x2A}, 800e-6},
        {"uart, 9600 baud", "378+uart=72,105,10:9600", "uart:rx=15:baudrate=9600", "rx-data", {72, 105, 10}, 10 / 9600.0},
    };
    // Runs with --realtime are skipped without root, leaving an Info row instead of a measurement.
    const bool root = geteuid() == 0;
    for (const Device& device : devices) {
        for (const bool realtime : {false, true}) {
            const std::string figure = Format("wrong bytes outside gaps, %s%s, 2 busy loops", device.name,
                                              realtime ? ", --realtime" : "");
            if (realtime && !root) {
                rows.push_back({figure, "not measured: --realtime needs root", "", ReportRow::Info});
                continue;
            }
            const Truth truth = WatchDevice(program, device, realtime, settings.seconds);
            if (!truth.ran) {
                rows.push_back({figure, "not measured: watch failed", "0", ReportRow::Missed});
                continue;
            }
            rows.push_back({figure,
                            Format("%d of %d (%d marked by a gap; %d more in the first frame, begun before the "
                                   "capture; %s)",
                                   truth.wrong, truth.bytes, truth.marked, truth.wrongAtStart,
                                   truth.gaps.isEmpty() ? "no gap" : truth.gaps.toStdString().c_str()),
                            "0", truth.wrong == 0 && truth.bytes > 0 ? ReportRow::Met : ReportRow::Missed});
        }
    }
    return rows;
}
