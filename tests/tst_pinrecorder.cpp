// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortFixture.h"
#include "RecorderKit.h"
#include "recording/PinRecorder.h"
#include "capture/PinWatch.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <sys/resource.h>

namespace {

// The recorder, or null with the reason in error.
struct Edge {
    // Time of the change in nanoseconds, as both parsers convert it.
    std::int64_t ns;
    int pin;
    bool high;
    // Defaulted equality lets whole edge vectors be compared with ==.
    bool operator==(const Edge&) const = default;
};

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, which the parsers then turn into no edges.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads a VCD back as a viewer would; fails the test on any line a viewer would not take.
// Times come back in ns, whatever the file's unit; where the gap wire rises is collected.
std::vector<Edge> ParseVcd(const QByteArray& text, QStringList* wires = nullptr, std::vector<std::int64_t>* gaps = nullptr)
{
    // Maps each wire's one-character id to the pin number taken from its name.
    std::map<QByteArray, int> pins;
    std::vector<Edge> edges;
    // Starts at -1 so that a value line before the first time line is rejected as a body line.
    std::int64_t now = -1;
    // Nanoseconds per tick, from $timescale: '10us' gives 10 × 1000 = 10000; it stays 0 if the
    // header has none.
    std::int64_t unit = 0;
    QByteArray gapId;
    const QRegularExpression timescale(QStringLiteral("^\\$timescale (1|10|100)(ns|us|ms) \\$end$"));
    bool inBody = false;
    bool inDump = false;
    // Accepts only one-bit wires with a one-character id and a name of the form pinN_name; capture
    // 2 is the whole name, capture 3 the pin number.
    const QRegularExpression var(QStringLiteral("^\\$var wire 1 (\\S) (pin(\\d+)_[A-Za-z0-9_.-]+) \\$end$"));
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        if (!inBody) {
            const QRegularExpressionMatch match = var.match(QString::fromLatin1(line));
            // The gap wire's id is the single character after '$var wire 1 ', at offset 12.
            if (line.startsWith("$var wire 1 ") && line.endsWith(" sampler_gap $end"))
                gapId = line.mid(12, 1);
            const QRegularExpressionMatch scale = timescale.match(QString::fromLatin1(line));
            if (scale.hasMatch())
                unit = scale.captured(1).toLongLong()
                       * (scale.captured(2) == QLatin1String("ns") ? 1 : scale.captured(2) == QLatin1String("us") ? 1000 : 1000000);
            if (match.hasMatch()) {
                pins[match.captured(1).toLatin1()] = match.captured(3).toInt();
                if (wires)
                    *wires << match.captured(2);
            } else if (line == "$enddefinitions $end") {
                inBody = true;
                if (unit == 0) {
                    qWarning("no $timescale");
                    return {};
                }
            } else if (!line.startsWith('$')) {
                qWarning("header line: %s", line.constData());
                return {};
            }
            continue;
        }
        if (line.startsWith('#')) {
            bool ok = false;
            const std::int64_t time = line.mid(1).toLongLong(&ok);
            // Times may repeat but never go back once scaled to nanoseconds.
            if (!ok || time * unit < now) {
                qWarning("time line: %s", line.constData());
                return {};
            }
            now = time * unit;
        } else if (line.size() == 2 && (line[0] == '0' || line[0] == '1') && line.mid(1) == gapId) {
            if (gaps && line[0] == '1')
                gaps->push_back(now);
        } else if (line == "$dumpvars") {
            inDump = true;
        } else if (line == "$end" && inDump) {
            inDump = false;
        } else if (line.size() == 2 && (line[0] == '0' || line[0] == '1') && pins.count(line.mid(1)) && now >= 0) {
            // Values inside $dumpvars are the starting levels, not edges, so they are skipped.
            if (!inDump)
                edges.push_back({now, pins[line.mid(1)], line[0] == '1'});
        } else {
            // Any other body line, including a value for an unknown id, fails the whole parse.
            qWarning("body line: %s", line.constData());
            return {};
        }
    }
    return edges;
}

// Turns a CSV recording into edges by comparing each row with the one before; the header row is
// skipped and the first data row only sets the starting levels.
std::vector<Edge> ParseCsv(const QByteArray& text)
{
    std::vector<Edge> edges;
    QList<QByteArray> previous;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> cells = lines[i].split(',');
        if (cells.size() != 19) // time, 17 pins, gap
            return {};
        // Times are in seconds in the file: '0.003' becomes llround(3e6) = 3000000 ns.
        const auto ns = static_cast<std::int64_t>(std::llround(cells[0].toDouble() * 1e9));
        // Only columns 1 to 17 are pins; the gap column is read but never compared.
        for (int pin = 1; pin <= 17 && !previous.isEmpty(); ++pin) {
            if (cells[pin] != previous[pin])
                edges.push_back({ns, pin, cells[pin] == "1"});
        }
        previous = cells;
    }
    return edges;
}

} // namespace

class TestPinRecorder : public QObject {
    Q_OBJECT
private:
    // One temporary directory serves every test of this object and is removed with it.
    QTemporaryDir m_dir;
    QString Path(const char* name) { return m_dir.filePath(QLatin1String(name)); }

private slots:
    // Two clocks on input pins, sampled every millisecond on a clock the test steps:
    // the recording holds every edge of the schedule at its time, and the watch read
    // nothing but status, control and data once per sample.
    void recordingMatchesTheClockSchedule_data()
    {
        QTest::addColumn<RecordFormat>("format");
        QTest::newRow("vcd") << RecordFormat::Vcd;
        QTest::newRow("csv") << RecordFormat::Csv;
    }
    void recordingMatchesTheClockSchedule()
    {
        QFETCH(RecordFormat, format);
        // The simulated bus reads its time from this variable, so the test steps the clocks by
        // setting it.
        std::int64_t now = 0;
        PortFixture port;
        // Pin 11 toggles every 5 ms and pin 10 every 3 ms, matching the schedule built below.
        buildSimulatedBus(port.bus, parseSimulatedPorts("378+clock=11:5ms+clock=10:3ms").value(), [&] { return now; });
        const QString path = Path(format == RecordFormat::Vcd ? "schedule.vcd" : "schedule.csv");
        std::string error;
        PinNames names;
        names.setName(10, "X limit");
        // With the fourth argument true, an existing file may be replaced, as
        // existingFileIsKeptUnlessReplaced shows.
        auto recorder = CreateRecorder(path.toStdString(), format, names, true, error);
        QVERIFY2(recorder, error.c_str());

        PinWatch watch(port.session, 0x378, names, recorder.get());
        // begin takes a sample of its own, which is why the sampler counts SAMPLES + 1.
        QVERIFY(watch.begin(now));
        constexpr int SAMPLES = 100;
        constexpr std::int64_t MS = 1'000'000;
        for (int i = 1; i <= SAMPLES; ++i) {
            now = i * MS;
            QVERIFY(watch.sample(now));
        }
        QVERIFY(watch.end(now));

        // Each clock drives its line low first and flips it every period.
        std::vector<Edge> expected;
        // Pin 10's first flip at 3 ms is a rise, since 3 / 3 = 1 is odd; at 6 ms it falls. Over
        // 100 ms that gives 33 edges on pin 10 and 20 on pin 11.
        for (std::int64_t t = MS; t <= SAMPLES * MS; t += MS) {
            for (auto [pin, period] : {std::pair{10, 3 * MS}, std::pair{11, 5 * MS}}) {
                if (t % period == 0)
                    expected.push_back({t, pin, (t / period) % 2 == 1});
            }
        }
        const QByteArray text = ReadAll(path);
        const std::vector<Edge> edges = format == RecordFormat::Vcd ? ParseVcd(text) : ParseCsv(text);
        QCOMPARE(edges.size(), expected.size());
        QVERIFY(edges == expected);
        QCOMPARE(watch.edges(11), std::uint64_t{20});
        QCOMPARE(watch.edges(10), std::uint64_t{33});
        QCOMPARE(watch.sampler().samples(), std::uint64_t{SAMPLES + 1});

        const auto& log = port.Log();
        // Three reads per sample over 101 samples gives 303 in all, in the order 0x379, 0x37A,
        // 0x378.
        QCOMPARE(log.size(), std::size_t{3 * (SAMPLES + 1)});
        for (std::size_t i = 0; i < log.size(); ++i) {
            QCOMPARE(log[i].kind, PortAccess::Read);
            QCOMPARE(log[i].address, PortAddress(0x378 + std::array{1, 2, 0}[i % 3]));
        }
        if (format == RecordFormat::Vcd) {
            QStringList wires;
            ParseVcd(text, &wires);
            // There is one wire per signal pin, 1 to 17, in pin order; the space in 'X limit'
            // becomes an underscore in the wire name.
            QCOMPARE(wires.size(), 17);
            QCOMPARE(wires[1], QStringLiteral("pin2_D0"));
            QCOMPARE(wires[9], QStringLiteral("pin10_X_limit"));
            QVERIFY(text.contains("$timescale 1us $end"));
        } else {
            QVERIFY(text.startsWith("time_s,1 nStrobe,2 D0,"));
            QVERIFY(text.contains(",10 X limit,"));
        }
    }

    void watchLinesNameThePin()
    {
        std::int64_t now = 0;
        PortFixture port;
        buildSimulatedBus(port.bus, parseSimulatedPorts("378+clock=11:5ms").value(), [&] { return now; });
        PinNames names;
        names.setName(11, "E-stop");
        PinWatch watch(port.session, 0x378, names);
        watch.begin(0);
        now = 5'000'000;
        watch.sample(153'271'000);
        // The printed time is the sample's own timestamp, 153271000 ns = 0.153271 s, not the bus
        // clock set above; the bus clock only decides the level read.
        QCOMPARE(QString::fromStdString(watch.output()), QStringLiteral("0.153271 pin 11 0->1 E-stop\n"));
    }

    void quietPortWritesNothing()
    {
        // A port with no clocks, so no pin ever changes.
        PortFixture port("378");
        const QString path = Path("quiet.vcd");
        std::string error;
        auto recorder = CreateRecorder(path.toStdString(), RecordFormat::Vcd, PinNames(), true, error);
        SamplerSettings tenPerSecond;
        tenPerSecond.intervalNs = 100'000'000;
        PinWatch watch(port.session, 0x378, PinNames(), recorder.get(), tenPerSecond);
        watch.begin(0);
        // Measured after begin, so the header is left out of what is compared at the end.
        const qint64 header = QFileInfo(path).size();
        for (std::int64_t t = 1; t <= 100'000; ++t)
            watch.sample(t * 100'000'000); // three hours at ten samples a second
        QVERIFY(watch.end(10'000'000'000'000));
        // Only the final time line follows the header: 10^13 ns written in microseconds is 10^10.
        QCOMPARE(ReadAll(path).mid(header), QByteArray("#10000000000\n")); // in us
    }

    // What was recorded is in the file within 100 ms, also when the port then goes
    // quiet: a crash or SIGKILL loses no more than that.
    void recordedChangesReachTheFileWithinATenthOfASecond()
    {
        const QString path = Path("prompt.vcd");
        std::string error;
        auto recorder = CreateRecorder(path.toStdString(), RecordFormat::Vcd, PinNames(), false, error);
        QVERIFY(recorder);
        // One nanosecond per tick, so time lines show raw nanoseconds.
        recorder->setTimeUnit(1);
        QVERIFY2(recorder->begin(0, 0, 0x378), error.c_str());
        QVERIFY(recorder->sample(20'000'000, pinBit(11)));
        // This sample is 70 ms after the change at 20 ms, still inside the 100 ms window.
        QVERIFY(recorder->sample(90'000'000, pinBit(11))); // quiet, not due yet
        // This sample is 100 ms after the change, so the pending lines are in the file now, with
        // no new line for the quiet sample.
        QVERIFY(recorder->sample(120'000'000, pinBit(11))); // quiet, due
        QVERIFY(ReadAll(path).endsWith("#20000000\n1+\n"));
        QVERIFY(recorder->sample(150'000'000, 0));
        // This sample is 110 ms after the change at 150 ms, so both changes are in the file.
        QVERIFY(recorder->sample(260'000'000, pinBit(11))); // a change, due as well
        QVERIFY(ReadAll(path).endsWith("#150000000\n0+\n#260000000\n1+\n"));
        QVERIFY(recorder->end(300'000'000));
    }

    void existingFileIsKeptUnlessReplaced()
    {
        const QString path = Path("mine.vcd");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("my recording\n");
        file.close();
        std::string error;
        // Without the replace flag, an existing file is refused and left as it was.
        QVERIFY(!CreateRecorder(path.toStdString(), RecordFormat::Vcd, PinNames(), false, error));
        QVERIFY2(QString::fromStdString(error).contains(QLatin1String("already exists")), error.c_str());
        QCOMPARE(ReadAll(path), QByteArray("my recording\n"));
        // Replaced only once the recording begins: a recorder that never begins, as
        // when no port answers, leaves the file as it was, and never removes it.
        QVERIFY(CreateRecorder(path.toStdString(), RecordFormat::Vcd, PinNames(), true, error));
        QCOMPARE(ReadAll(path), QByteArray("my recording\n"));
        auto replacing = CreateRecorder(path.toStdString(), RecordFormat::Vcd, PinNames(), true, error);
        // begin writes the new header over the old content; end then closes the recording.
        QVERIFY(replacing && replacing->begin(0, 0, 0x378) && replacing->end(1));
        QVERIFY(ReadAll(path).startsWith("$date"));
        QVERIFY(!ReadAll(path).contains("my recording"));
        // A missing directory fails at creation, before any begin.
        QVERIFY(!CreateRecorder("/nonexistent/x.vcd", RecordFormat::Vcd, PinNames(), true, error));
        QVERIFY2(QString::fromStdString(error).contains(QLatin1String("cannot create")), error.c_str());
    }

    // A header that does not fit: a file the recorder created is removed again, one that
    // was there before is never removed.
    void headerThatDoesNotFitRemovesOnlyItsOwnFile()
    {
        const QString existing = Path("existing.vcd");
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending
        // the test process.
        std::signal(SIGXFSZ, SIG_IGN);
        for (const QString& path : {Path("new.vcd"), existing}) {
            std::string error;
            auto recorder = CreateRecorder(path.toStdString(), RecordFormat::Vcd, PinNames(), true, error);
            QVERIFY2(recorder, error.c_str());
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit tiny = old;
            // A 10-byte limit makes begin fail while it writes the header.
            tiny.rlim_cur = 10;
            setrlimit(RLIMIT_FSIZE, &tiny);
            const bool begun = recorder->begin(0, 0, 0x378);
            // The old limit is restored before any check, so a failed check does not leave later
            // tests limited.
            setrlimit(RLIMIT_FSIZE, &old);
            QVERIFY(!begun);
            QVERIFY2(QString::fromStdString(recorder->error()).contains(QLatin1String("cannot write")), recorder->error().c_str());
            // The recorder is destroyed before the check, which expects its own file to be gone by
            // then.
            recorder.reset();
            QCOMPARE(QFileInfo::exists(path), path == existing);
        }
    }

    // The file may not grow past a limit, as on a full disk: the recorder stops with
    // an error, and what it wrote is a whole, readable start of the full recording.
    void fullDiskKeepsAWholeFile_data()
    {
        QTest::addColumn<RecordFormat>("format");
        QTest::newRow("vcd") << RecordFormat::Vcd;
        QTest::newRow("csv") << RecordFormat::Csv;
    }
    void fullDiskKeepsAWholeFile()
    {
        QFETCH(RecordFormat, format);
        // Records 2000 samples at 100 ms with clocks on pins 11 and 12, optionally under a
        // 3000-byte file limit; it stops sampling at the first failure.
        auto record = [&](const QString& path, bool limited, std::string& error) {
            std::int64_t now = 0;
            PortFixture port;
            buildSimulatedBus(port.bus, parseSimulatedPorts("378+clock=11:100ms+clock=12:300ms").value(),
                              [&] { return now; });
            auto recorder = CreateRecorder(path.toStdString(), format, PinNames(), true, error);
            SamplerSettings tenPerSecond;
            tenPerSecond.intervalNs = 100'000'000;
            PinWatch watch(port.session, 0x378, PinNames(), recorder.get(), tenPerSecond);
            rlimit old{};
            getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            small.rlim_cur = 3000;
            if (limited)
                setrlimit(RLIMIT_FSIZE, &small);
            bool ok = watch.begin(0);
            for (int i = 1; i <= 2000 && ok; ++i) {
                now = i * 100'000'000LL;
                ok = watch.sample(now);
            }
            // end runs even after a failed sample, and an earlier failure still makes the result
            // false.
            ok = watch.end(now) && ok;
            setrlimit(RLIMIT_FSIZE, &old);
            error = recorder->error();
            return ok;
        };
        std::signal(SIGXFSZ, SIG_IGN);
        std::string error;
        const QString whole = Path("whole"), cut = Path("cut");
        QVERIFY(record(whole, false, error));
        QVERIFY(!record(cut, true, error));
        QVERIFY2(QString::fromStdString(error).contains(QLatin1String("kept")), error.c_str());

        // Past the date, and without the header's line known only at the end: the cut
        // file says there that it did not end in order.
        auto body = [](QByteArray text) {
            text = text.mid(text.indexOf('\n') + 1);
            const qsizetype note = text.indexOf("$comment longest stretch");
            const qsizetype notEnded = text.indexOf("$comment how far apart the samples were: not known");
            if (const qsizetype at = std::max(note, notEnded); at >= 0)
                text.remove(at, text.indexOf('\n', at) + 1 - at);
            return text;
        };
        const QByteArray kept = body(ReadAll(cut));
        // More than 1000 bytes kept shows the recording got well past its header, and it is no
        // more than the 3000-byte limit.
        QVERIFY(kept.size() > 1000 && kept.size() <= 3000);
        // Ending on a newline means no half-written line was left.
        QVERIFY(kept.endsWith('\n'));
        // What was kept is exactly the start of the uncut recording.
        QVERIFY(body(ReadAll(whole)).startsWith(kept));
        if (format == RecordFormat::Vcd)
            QVERIFY(!ParseVcd(ReadAll(cut)).empty());
        else
            QVERIFY(!ParseCsv(ReadAll(cut)).empty());
    }
};

QTEST_APPLESS_MAIN(TestPinRecorder)
#include "tst_pinrecorder.moc"
