// SPDX-License-Identifier: GPL-3.0-or-later
// The sampler on a clock the test steps: gaps, the VCD's time unit, triggers and the
// time kept before them.
#include "PortFixture.h"
#include "RecorderKit.h"
#include "pins/PinMap.h"
#include "recording/PinRecorder.h"
#include "capture/Breather.h"
#include "capture/PinWatch.h"
#include "capture/Sampler.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr std::int64_t US = 1'000;
constexpr std::int64_t MS = 1'000'000;
// Past the recorder's write-out time: whatever it holds reaches the file.
constexpr std::int64_t FLUSH_LATER = 200 * MS;

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every call the sampler makes, as text: "start 3000000 800", "change 5000000 ...".
class SinkLog final : public CaptureSink {
public:
    QStringList lines;
    bool captureStarted(std::int64_t ns, PinLevels levels) override { return note("start", ns, levels); }
    bool levelsChanged(std::int64_t ns, PinLevels levels) override { return note("change", ns, levels); }
    bool gapFound(std::int64_t fromNs, std::int64_t toNs) override
    {
        lines << QStringLiteral("gap %1 %2").arg(fromNs).arg(toNs);
        return true;
    }
    bool captureEnded(std::int64_t ns) override
    {
        lines << QStringLiteral("end %1").arg(ns);
        return true;
    }

private:
    bool note(const char* what, std::int64_t ns, PinLevels levels)
    {
        lines << QStringLiteral("%1 %2 %3").arg(QLatin1String(what)).arg(ns).arg(levels, 0, 16);
        return true;
    }
};

// Levels of data register values alone (the simulated port's other pins at rest).
PinLevels DataLevels(PortFixture& port, std::uint8_t data)
{
    const std::uint8_t status = port.Chip(0x378).read(STATUS_REGISTER);
    const std::uint8_t control = port.Chip(0x378).read(CONTROL_REGISTER);
    return signalLevels(data, status, control);
}


// A port on a clock the test owns: each read takes readNs, one stall of stallNs falls
// between two reads once the clock passes stallAt, and the data lines go from 0x00 to
// 0x01 at changeAt. Sampler::run() reads this clock, as it reads the monotonic one.
class ClockedPort final : public PortBackend {
public:
    std::int64_t now = 1'000'000;
    std::int64_t readNs = 1'000;
    std::int64_t stallAt = -1;
    std::int64_t stallNs = 0;
    std::int64_t changeAt = -1;
    std::int64_t stallEnd = -1;

    std::uint8_t in(PortAddress address) override
    {
        now += readNs;
        if (stallAt >= 0 && stallEnd < 0 && now >= stallAt) {
            now += stallNs;
            stallEnd = now;
        }
        if (address == 0x378)
            return changeAt >= 0 && now >= changeAt ? 0x01 : 0x00;
        return address == 0x379 ? 0x7F : 0x04;
    }
    void out(PortAddress, std::uint8_t) override {}
};

// A port on a clock the test owns whose pin 2 (data bit 0) moves in frames: it flips
// every toggleNs for the first activeNs of every periodNs, and rests for the rest.
class FramedPort final : public PortBackend {
public:
    std::int64_t now = 1'000'000;
    std::int64_t periodNs = 5'000'000;
    std::int64_t activeNs = 3'000'000;
    std::int64_t toggleNs = 20'000;

    std::uint8_t in(PortAddress address) override
    {
        now += 1'000;
        if (address == 0x378)
            return now % periodNs < activeNs ? std::uint8_t((now / toggleNs) & 1) : 0x00;
        return address == 0x379 ? 0x7F : 0x04;
    }
    void out(PortAddress, std::uint8_t) override {}
};

// Pin 11 (status bit 7, inverted) flips at every look at the status register, so that
// every sample is a change; pin 12 (status bit 5) goes high at the look given.
class FlippingPort final : public PortBackend {
public:
    explicit FlippingPort(std::uint64_t riseAt)
        : m_riseAt(riseAt)
    {
    }
    std::uint8_t in(PortAddress address) override
    {
        if (address == 0x37A)
            return 0x0C;
        if (address != 0x379)
            return 0x00;
        ++m_looks;
        return static_cast<std::uint8_t>((m_looks % 2 ? 0x80 : 0x00) | (m_looks >= m_riseAt ? 0x20 : 0x00) | 0x07);
    }
    void out(PortAddress, std::uint8_t) override {}

private:
    std::uint64_t m_riseAt;
    std::uint64_t m_looks = 0;
};

} // namespace

class TestSampler : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    // Samples every 100 us for two seconds, but for three stretches without one: each
    // is a gap, in the summary, the VCD (a comment) and the CSV (a row with gap_s).
    void gapsAreCountedMarkedAndReported_data()
    {
        QTest::addColumn<RecordFormat>("format");
        QTest::newRow("vcd") << RecordFormat::Vcd;
        QTest::newRow("csv") << RecordFormat::Csv;
    }
    void gapsAreCountedMarkedAndReported()
    {
        QFETCH(RecordFormat, format);
        PortFixture port("378");
        const QString path = m_dir.filePath(format == RecordFormat::Vcd ? "gaps.vcd" : "gaps.csv");
        std::string error;
        auto recorder = CreateRecorder(path.toStdString(), format, PinNames(), true, error);
        QVERIFY2(recorder, error.c_str());
        PinWatch watch(port.session, 0x378, PinNames(), recorder.get());
        // Holes of 1.5 ms, 25.7 ms and 3 ms; one of exactly 1 ms is no gap.
        const std::pair<std::int64_t, std::int64_t> holes[] = {
            {400 * MS, 1'500 * US}, {900 * MS, 1 * MS}, {1'532 * MS, 25'700 * US}, {1'800 * MS, 3 * MS}};
        QVERIFY(watch.begin(0));
        std::int64_t now = 0;
        while (now < 2'000 * MS) {
            now += 100 * US;
            for (auto [at, length] : holes) {
                if (now - 100 * US == at)
                    now = at + length;
            }
            QVERIFY(watch.sample(now));
        }
        QVERIFY(watch.end(now));
        QVERIFY2(QString::fromStdString(watch.summary(now)).contains(
                     QLatin1String("\n3 gaps over 1 ms, longest 25.7 ms at 1.532 s\n")),
                 watch.summary(now).c_str());
        QCOMPARE(watch.sampler().gaps(), std::uint64_t{3});

        const QByteArray text = ReadAll(path);
        if (format == RecordFormat::Vcd) {
            QVERIFY(text.contains("$var wire 1 2 sampler_gap $end\n"));
            QCOMPARE(text.count("\n12\n"), 3);
            QVERIFY2(text.contains("\n#1532000\n12\n#1557700\n02\n"), text.constData());
        } else {
            QVERIFY(text.startsWith("time_s,"));
            QVERIFY(text.split('\n').first().endsWith(",gap_s"));
            QVERIFY2(text.contains("\n1.557700000,1,0,0,0,0,0,0,0,0,1,1,1,1,1,1,1,0,0.025700\n"), text.constData());
            QCOMPARE(text.count(",0.0"), 3);
        }
    }

    // A stall under the gap limit is no gap, but it is still told: the summary and a
    // VCD's header give the longest stretch between two samples and what it means. A
    // CSV keeps its column names as its first line; a VCD that never ended says so.
    void longestStretchIsToldUnderTheGapLimit_data()
    {
        QTest::addColumn<RecordFormat>("format");
        QTest::addColumn<bool>("ended");
        QTest::newRow("vcd") << RecordFormat::Vcd << true;
        QTest::newRow("vcd, not ended") << RecordFormat::Vcd << false;
        QTest::newRow("csv") << RecordFormat::Csv << true;
    }
    void longestStretchIsToldUnderTheGapLimit()
    {
        QFETCH(RecordFormat, format);
        QFETCH(bool, ended);
        PortFixture port("378");
        const QString path = m_dir.filePath(QStringLiteral("stretch-%1.%2")
                                                .arg(ended)
                                                .arg(format == RecordFormat::Vcd ? "vcd" : "csv"));
        std::string error;
        auto recorder = CreateRecorder(path.toStdString(), format, PinNames(), true, error);
        QVERIFY2(recorder, error.c_str());
        const QByteArray said = "longest stretch between two samples 600 us: pulses shorter than 600 us may be missing";
        {
            PinWatch watch(port.session, 0x378, PinNames(), recorder.get());
            QVERIFY(watch.begin(0));
            std::int64_t now = 0;
            while (now < 100 * MS) {
                now += now == 40 * MS ? 600 * US : 100 * US;
                QVERIFY(watch.sample(now));
            }
            QCOMPARE(watch.sampler().gaps(), std::uint64_t{0});
            QCOMPARE(watch.sampler().longestStretchNs(), 600 * US);
            const QByteArray summary = QByteArray::fromStdString(watch.summary(now));
            QVERIFY2(summary.contains("\nno gap over 1 ms\n" + said + "\n"), summary.constData());
            if (ended)
                QVERIFY(watch.end(now));
            else
                recorder->sample(now + FLUSH_LATER, watch.levels()); // all out, and never ended
        }
        recorder.reset();
        const QByteArray text = ReadAll(path);
        const QList<QByteArray> lines = text.split('\n');
        if (format == RecordFormat::Csv) {
            QVERIFY(lines.first().startsWith("time_s,"));
            QVERIFY(!text.contains("stretch"));
            return;
        }
        // The fourth line of the header, as long whatever it says.
        QVERIFY(lines.size() > 5);
        QVERIFY2(lines[3].startsWith("$comment " + (ended ? said : QByteArray("how far apart the samples were: not known, "
                                                                               "the recording did not end in order"))),
                 lines[3].constData());
        QVERIFY(lines[3].endsWith(" $end"));
        QCOMPARE(lines[3].size(), qsizetype(9 + 160 + 5));
        QVERIFY(lines[4].startsWith("$timescale "));
    }

    // --pre keeps what was held before the trigger, at most MAX_HELD_BEFORE_TRIGGER
    // changes: when that, or the start of the watch, cuts what was asked, the summary
    // and the VCD's header say so in words.
    void preTimeCutIsSaid_data()
    {
        QTest::addColumn<qint64>("riseAt"); // the sample at which pin 12 rises
        QTest::addColumn<QByteArray>("said");
        QTest::newRow("by the bound")
            << qint64(4'500'000)
            << QByteArray("--pre asked for 60 s before the trigger, but only the last 41.9 s are kept: at most 4194304 "
                          "changes are held before a trigger");
        QTest::newRow("by the start") << qint64(100'000)
                                      << QByteArray("--pre asked for 60 s before the trigger, but the watch began "
                                                    "only 1 s before it: the capture starts there");
        QTest::newRow("nothing cut") << qint64(-1) << QByteArray();
    }
    void preTimeCutIsSaid()
    {
        QFETCH(qint64, riseAt);
        QFETCH(QByteArray, said);
        // One sample every 10 us; nothing cut: a trigger at 1 s asks for 0.5 s before it.
        FlippingPort flipping(riseAt > 0 ? std::uint64_t(riseAt) : 100'000);
        PortSession session(&flipping);
        const QString path = m_dir.filePath(QStringLiteral("pre-%1.vcd").arg(riseAt));
        std::string error;
        auto recorder = CreateRecorder(path.toStdString(), RecordFormat::Vcd, PinNames(), true, error);
        QVERIFY2(recorder, error.c_str());
        SamplerSettings settings;
        Trigger trigger;
        QVERIFY(::parseTrigger("12:rise", trigger, error));
        settings.trigger = trigger;
        settings.preNs = riseAt > 0 ? 60'000 * MS : 500 * MS;
        std::int64_t now = 0;
        {
            PinWatch watch(session, 0x378, PinNames(), recorder.get(), settings);
            QVERIFY(watch.begin(0));
            while (!watch.sampler().triggeredAt() || now < *watch.sampler().triggeredAt() + 1 * MS) {
                now += 10 * US;
                QVERIFY(watch.sample(now));
            }
            QVERIFY(watch.end(now));
            const std::string summary = watch.summary(now);
            QCOMPARE(QByteArray::fromStdString(watch.preTimeNote()), said);
            if (!said.isEmpty())
                QVERIFY2(summary.find(said.toStdString() + "\n") != std::string::npos, summary.c_str());
            QCOMPARE(watch.sampler().triggeredAt().value() - watch.sampler().startedAt(),
                     // The capture starts at the last change let go, with its levels.
                     riseAt == 4'500'000 ? std::int64_t(MAX_HELD_BEFORE_TRIGGER + 1) * 10 * US
                     : riseAt > 0        ? std::int64_t(riseAt - 1) * 10 * US
                                         : 500 * MS);
        }
        recorder.reset();
        const QByteArray header = ReadAll(path).left(2000);
        QCOMPARE(header.contains("$comment " + said + " $end\n"), !said.isEmpty());
    }

    // A quiet summary says there was no gap, and over what.
    void noGapIsSaidToo()
    {
        PortFixture port("378");
        SamplerSettings settings;
        settings.intervalNs = 1 * MS;
        PinWatch watch(port.session, 0x378, PinNames(), nullptr, settings);
        QVERIFY(watch.begin(0));
        for (std::int64_t t = 1; t <= 100; ++t)
            QVERIFY(watch.sample(t * MS + (t % 2) * 900 * US)); // late, but not by more than the limit
        QVERIFY2(watch.summary(101 * MS).find("\nno gap over 2 ms\n") != std::string::npos, watch.summary(0).c_str());
    }

    // Times are whole units, rounded down; a pin that changes twice within one unit
    // shows its pulse one unit wide rather than not at all.
    void timeUnit_data()
    {
        QTest::addColumn<qint64>("unit");
        QTest::addColumn<QByteArray>("body");
        // Pin 2 up at 1 234 567 ns, pin 3 up 300 ns later, pin 2 down 200 ns after that.
        QTest::newRow("1us") << qint64(1000) << QByteArray("#1234\n1\"\n1#\n#1235\n0\"\n#2000\n");
        QTest::newRow("100ns") << qint64(100) << QByteArray("#12345\n1\"\n#12348\n1#\n#12350\n0\"\n#20000\n");
        QTest::newRow("1ns") << qint64(1)
                             << QByteArray("#1234567\n1\"\n#1234867\n1#\n#1235067\n0\"\n#2000000\n");
    }
    void timeUnit()
    {
        QFETCH(qint64, unit);
        QFETCH(QByteArray, body);
        const QString path = m_dir.filePath(QStringLiteral("unit.vcd"));
        std::string error;
        auto recorder = CreateRecorder(path.toStdString(), RecordFormat::Vcd, PinNames(), true, error);
        recorder->setTimeUnit(unit);
        QVERIFY(recorder->begin(0, 0, 0x378));
        QVERIFY(recorder->sample(1'234'567, pinBit(2)));
        QVERIFY(recorder->sample(1'234'867, pinBit(2) | pinBit(3)));
        QVERIFY(recorder->sample(1'235'067, pinBit(3)));
        QVERIFY(recorder->end(2'000'000));
        const QByteArray text = ReadAll(path);
        QVERIFY(text.contains(QByteArray("$timescale ") + (unit == 1000 ? "1us" : unit == 100 ? "100ns" : "1ns")));
        QCOMPARE(text.mid(text.indexOf("$end\n", text.indexOf("$dumpvars")) + 5), body);
    }

    // A clock on pin 11 (low first, rising at 5 ms, falling at 10, ...) and writes of
    // 0x01, 0x2A and 0x00 to the data register at 9, 12 and 16 ms, sampled every
    // 100 us: the capture starts at the trigger less the time kept before it, with the
    // levels of that moment, and goes on from there.
    void triggers_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<qint64>("pre");
        // The first calls: what, ms, data register, pin 11.
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("rise, nothing before")
            << "11:rise" << qint64(0)
            << QStringList{"start 5 00 0", "change 5 00 1", "change 9 01 1", "change 10 01 0"};
        QTest::newRow("fall, 3 ms before")
            << "11:fall" << qint64(3 * MS)
            << QStringList{"start 7 00 1", "change 9 01 1", "change 10 01 0", "change 12 2A 0"};
        QTest::newRow("more before than was seen")
            << "11:fall" << qint64(1000 * MS)
            << QStringList{"start 0 00 0", "change 5 00 1", "change 9 01 1", "change 10 01 0"};
        QTest::newRow("data value under a mask")
            << "data=0x28/0xF8" << qint64(2 * MS)
            << QStringList{"start 10 01 1", "change 10 01 0", "change 12 2A 0", "change 15 2A 1"};
        QTest::newRow("never") << "data=0xFF" << qint64(0) << QStringList{"start 30 00 0", "end 30"};
    }
    void triggers()
    {
        QFETCH(QString, trigger);
        QFETCH(qint64, pre);
        QFETCH(QStringList, calls);
        std::int64_t now = 0;
        PortFixture port;
        buildSimulatedBus(port.bus, parseSimulatedPorts("378+clock=11:5ms").value(), [&] { return now; });
        SamplerSettings settings;
        std::string error;
        Trigger parsed;
        QVERIFY2(::parseTrigger(trigger.toStdString(), parsed, error), error.c_str());
        settings.trigger = parsed;
        settings.preNs = pre;
        SinkLog log;
        Sampler sampler(port.recorder, 0x378, settings, log);
        QVERIFY(sampler.begin(0));
        const std::pair<std::int64_t, std::uint8_t> writes[] = {{9 * MS, 0x01}, {12 * MS, 0x2A}, {16 * MS, 0x00}};
        for (now = 100 * US; now <= 30 * MS; now += 100 * US) {
            for (auto [at, value] : writes) {
                if (now == at)
                    port.Chip(0x378).write(DATA_REGISTER, value);
            }
            QVERIFY(sampler.sample(now));
        }
        QVERIFY(sampler.end(30 * MS));

        const PinLevels rest = DataLevels(port, 0x00) & ~pinBit(11) & ~PinLevels(0x3FC); // no data pin, no pin 11
        QVERIFY2(log.lines.size() >= calls.size(), qPrintable(log.lines.join(QLatin1Char('|'))));
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const QStringList words = calls[i].split(QLatin1Char(' '));
            QString expected = words[0] + QLatin1Char(' ') + QString::number(words[1].toLongLong() * MS);
            if (words.size() > 2) {
                const PinLevels data = PinLevels(words[2].toUInt(nullptr, 16)) << 2; // D0 is pin 2
                expected += QLatin1Char(' ') + QString::number(rest | data | (words[3] == "1" ? pinBit(11) : 0), 16);
            }
            QCOMPARE(log.lines[i], expected);
        }
        QCOMPARE(sampler.triggeredAt().has_value(), trigger != QLatin1String("data=0xFF"));
    }

    // The data register's levels in a value-triggered capture are those of the data
    // lines: checked apart from the clock, which runs on.
    void valueTriggerLevels()
    {
        PortFixture port("378");
        SamplerSettings settings;
        std::string error;
        Trigger parsed;
        QVERIFY(::parseTrigger("data=0x2A", parsed, error));
        settings.trigger = parsed;
        settings.preNs = 1 * MS;
        SinkLog log;
        Sampler sampler(port.recorder, 0x378, settings, log);
        QVERIFY(sampler.begin(0));
        port.Chip(0x378).write(DATA_REGISTER, 0x01);
        QVERIFY(sampler.sample(1 * MS));
        port.Chip(0x378).write(DATA_REGISTER, 0x2A);
        QVERIFY(sampler.sample(2 * MS));
        QVERIFY(sampler.end(3 * MS));
        QCOMPARE(log.lines, (QStringList{QStringLiteral("start %1 %2").arg(1 * MS).arg(DataLevels(port, 0x00), 0, 16),
                                         QStringLiteral("change %1 %2").arg(1 * MS).arg(DataLevels(port, 0x01), 0, 16),
                                         QStringLiteral("change %1 %2").arg(2 * MS).arg(DataLevels(port, 0x2A), 0, 16),
                                         QStringLiteral("end %1").arg(3 * MS)}));
    }

    // The duration counts from the trigger.
    void durationCountsFromTheTrigger()
    {
        std::int64_t now = 0;
        PortFixture port;
        buildSimulatedBus(port.bus, parseSimulatedPorts("378+clock=11:5ms").value(), [&] { return now; });
        SamplerSettings settings;
        settings.trigger = Trigger{Trigger::Kind::Fall, 11};
        settings.durationNs = 4 * MS;
        SinkLog log;
        Sampler sampler(port.recorder, 0x378, settings, log);
        QVERIFY(sampler.begin(0));
        for (now = 1 * MS; now <= 9 * MS; now += MS) {
            QVERIFY(sampler.sample(now));
            QVERIFY(!sampler.finished(now + 100 * MS));
        }
        now = 10 * MS;
        QVERIFY(sampler.sample(now));
        QVERIFY(!sampler.finished(13 * MS));
        QVERIFY(sampler.finished(14 * MS));
        QVERIFY(sampler.end(20 * MS));
        QCOMPARE(log.lines.last(), QStringLiteral("end %1").arg(14 * MS));
    }

    // A stop trigger ends the capture at its sample; a value ends it where it comes to hold.
    void stopTrigger_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<qint64>("endMs");
        QTest::newRow("pin 11 falls") << "11:fall" << qint64(10);
        QTest::newRow("pin 11 rises") << "11:rise" << qint64(5);
        QTest::newRow("status value comes to hold") << "status=0x00/0x80" << qint64(5); // Busy is inverted
        QTest::newRow("never") << "2:rise" << qint64(30);
    }
    void stopTrigger()
    {
        QFETCH(QString, stop);
        QFETCH(qint64, endMs);
        std::int64_t now = 0;
        PortFixture port;
        buildSimulatedBus(port.bus, parseSimulatedPorts("378+clock=11:5ms").value(), [&] { return now; });
        SamplerSettings settings;
        Trigger parsed;
        std::string error;
        QVERIFY2(::parseTrigger(stop.toStdString(), parsed, error), error.c_str());
        settings.stopTrigger = parsed;
        SinkLog log;
        Sampler sampler(port.recorder, 0x378, settings, log);
        QVERIFY(sampler.begin(0));
        for (now = 100 * US; now <= 30 * MS && !sampler.finished(now); now += 100 * US)
            QVERIFY(sampler.sample(now));
        QVERIFY(sampler.end(30 * MS));
        QCOMPARE(log.lines.last(), QStringLiteral("end %1").arg(endMs * MS));
        QCOMPARE(sampler.stoppedAt().has_value(), endMs != 30);
    }

    // Each sample is status, control and data, one read each, whatever it does with them.
    void samplesReadOnlyTheThreeRegisters()
    {
        PortFixture port("378");
        SinkLog log;
        SamplerSettings settings;
        settings.trigger = Trigger{Trigger::Kind::Rise, 2};
        settings.preNs = 5 * MS;
        Sampler sampler(port.recorder, 0x378, settings, log);
        QVERIFY(sampler.begin(0));
        for (int i = 1; i <= 50; ++i)
            QVERIFY(sampler.sample(i * 3 * MS)); // every sample a gap
        QVERIFY(sampler.end(200 * MS));
        QCOMPARE(sampler.gaps(), std::uint64_t{50});
        const auto& accesses = port.Log();
        QCOMPARE(accesses.size(), std::size_t{3 * 51});
        for (std::size_t i = 0; i < accesses.size(); ++i)
            QCOMPARE(accesses[i], R(PortAddress(0x378 + std::array{1, 2, 0}[i % 3]), accesses[i].value));
    }

    void parseTrigger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error"); // empty: good
        QTest::newRow("rise") << "11:rise" << "";
        QTest::newRow("fall, any case") << "1:FALL" << "";
        QTest::newRow("data") << "data=0x2A/0xFF" << "";
        QTest::newRow("status decimal") << "status=128/128" << "";
        QTest::newRow("control whole") << "control=0x04/0x0F" << "";
        QTest::newRow("ground") << "18:rise" << "'18' is not a signal pin (1-17)";
        QTest::newRow("off the connector") << "30:rise" << "'30' is not a signal pin";
        QTest::newRow("no pin") << ":rise" << "'' is not a signal pin";
        QTest::newRow("edge") << "11:up" << "'up' is not an edge (rise or fall)";
        QTest::newRow("no edge") << "11" << "is not PIN:rise, PIN:fall or REGISTER=VALUE[/MASK]";
        QTest::newRow("register") << "ecr=1" << "'ecr' is not a register";
        QTest::newRow("value too big") << "data=0x100" << "'0x100' is not a register value";
        QTest::newRow("value not a number") << "data=x" << "'x' is not a register value";
        QTest::newRow("empty mask") << "data=1/" << "'' is not a mask";
        QTest::newRow("value outside mask") << "data=0x2A/0x0F" << "has bits outside the mask 0x0F";
        QTest::newRow("status bits with no pin") << "status=0x01/0x07" << "bits that carry no pin";
        QTest::newRow("control, its pins") << "control=0x04" << "";
        QTest::newRow("control bit 5") << "control=0x20" << "has bits outside the mask 0x0F";
    }
    void parseTrigger()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        Trigger trigger;
        std::string found;
        QCOMPARE(::parseTrigger(text.toStdString(), trigger, found), error.isEmpty());
        QVERIFY2(QString::fromStdString(found).contains(error), found.c_str());
        if (!error.isEmpty())
            return;
        // Written back in the same form (as the window's settings show it), it reads the same.
        Trigger again;
        QVERIFY2(::parseTrigger(trigger.text(), again, found) && again == trigger, trigger.text().c_str());
    }

    // The loop the program runs, on a clock the test owns: a stall between two samples
    // is a gap when it is longer than the limit, never when it is well under it, and
    // its length comes out right to within a quarter of the limit, from a stall just
    // under the limit to one 25 times it.
    void runTimesStalls_data()
    {
        QTest::addColumn<qint64>("stall");
        QTest::addColumn<int>("gaps"); // -1: either, it is within a burst of the limit
        QTest::newRow("half the limit") << qint64(500 * US) << 0;
        QTest::newRow("just under") << qint64(900 * US) << -1;
        QTest::newRow("at the limit") << qint64(1 * MS) << 1;
        QTest::newRow("just over") << qint64(1'100 * US) << 1;
        QTest::newRow("25 times") << qint64(25 * MS) << 1;
    }
    void runTimesStalls()
    {
        QFETCH(qint64, stall);
        QFETCH(int, gaps);
        ClockedPort port;
        port.stallAt = 50 * MS;
        port.stallNs = stall;
        SinkLog sink;
        SamplerSettings settings; // flat out, the limit 1 ms
        Sampler sampler(port, 0x378, settings, sink);
        const auto outcome = sampler.run([&] { return port.now > 100 * MS; }, {}, [&] { return port.now; });
        QCOMPARE(outcome, Sampler::Outcome::Stopped);
        if (gaps >= 0)
            QCOMPARE(sampler.gaps(), std::uint64_t(gaps));
        QVERIFY(sampler.gaps() <= 1);
        if (sampler.gaps() == 1) {
            const std::int64_t limit = settings.maxGapNs;
            QVERIFY2(sampler.longestGapNs() >= stall && sampler.longestGapNs() <= stall + limit / 4,
                     qPrintable(QStringLiteral("stall %1 ns reported as %2 ns").arg(stall).arg(sampler.longestGapNs())));
            QVERIFY(sampler.longestGapAt() <= port.stallEnd - stall);
        }
    }

    // A change that falls inside a stall is recorded at the first sample after it, which
    // is where the gap ends: the levels the gap ends with were read after it. A stall
    // between a burst's last read and the clock reading after it leaves that burst's
    // levels older than the gap: they are read again, and the gap lasts until then.
    void changeInAGapComesAtTheFirstSampleAfter_data()
    {
        QTest::addColumn<bool>("atClockReading");
        QTest::newRow("between two reads") << false;
        QTest::newRow("before the clock reading") << true;
    }
    void changeInAGapComesAtTheFirstSampleAfter()
    {
        QFETCH(bool, atClockReading);
        ClockedPort port;
        const std::int64_t stallAt = 20 * MS;
        const std::int64_t stallNs = 5 * MS;
        if (!atClockReading) {
            port.stallAt = stallAt;
            port.stallNs = stallNs;
        }
        port.changeAt = stallAt + 2 * MS;
        const auto clock = [&] {
            if (atClockReading && port.stallEnd < 0 && port.now >= stallAt) {
                port.now += stallNs;
                port.stallEnd = port.now;
            }
            return port.now;
        };
        SinkLog sink;
        Sampler sampler(port, 0x378, SamplerSettings(), sink);
        sampler.run([&] { return port.now > 40 * MS; }, {}, clock);
        const QStringList changes = sink.lines.filter(QStringLiteral("change "));
        const QStringList gaps = sink.lines.filter(QStringLiteral("gap "));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(gaps.size(), 1);
        QCOMPARE(sampler.gaps(), std::uint64_t{1});
        const std::int64_t at = changes.front().section(QLatin1Char(' '), 1, 1).toLongLong();
        const std::int64_t gapEnd = gaps.front().section(QLatin1Char(' '), 2, 2).toLongLong();
        QVERIFY2(at >= port.stallEnd && at <= port.stallEnd + 6 * port.readNs, // two looks
                 qPrintable(QStringLiteral("%1 after a stall that ended at %2").arg(at).arg(port.stallEnd)));
        QCOMPARE(at, gapEnd);
    }

    // A stall that runs into the end of the capture (its duration, or a stop asked for
    // meanwhile) is a gap up to that end: the stretch was not looked at.
    void stallIntoTheEndIsAGap_data()
    {
        QTest::addColumn<bool>("byDuration");
        QTest::newRow("the duration ends in it") << true;
        QTest::newRow("a stop comes in it") << false;
    }
    void stallIntoTheEndIsAGap()
    {
        QFETCH(bool, byDuration);
        ClockedPort port;
        const std::int64_t start = port.now;
        const std::int64_t endAt = start + 30 * MS;
        port.stallAt = endAt - 2 * MS;
        port.stallNs = 5 * MS;
        SinkLog sink;
        SamplerSettings settings;
        if (byDuration)
            settings.durationNs = endAt - start;
        Sampler sampler(port, 0x378, settings, sink);
        sampler.run([&] { return !byDuration && port.now >= endAt; }, {}, [&] { return port.now; });
        const QStringList gaps = sink.lines.filter(QStringLiteral("gap "));
        QCOMPARE(gaps.size(), 1);
        QCOMPARE(sampler.gaps(), std::uint64_t{1});
        const std::int64_t from = gaps.front().section(QLatin1Char(' '), 1, 1).toLongLong();
        const std::int64_t to = gaps.front().section(QLatin1Char(' '), 2, 2).toLongLong();
        QVERIFY2(from <= port.stallAt, qPrintable(gaps.front()));
        QCOMPARE(to, sampler.endedAt());
        QCOMPARE(sink.lines.last(), QStringLiteral("end %1").arg(to));
        if (byDuration)
            QCOMPARE(to, endAt);
    }

    // A stop asked for in the middle of a burst ends the capture after that burst and
    // one last sample: a change made just before the stop is in it.
    void stopMidBurstKeepsTheLastChange()
    {
        ClockedPort port;
        const std::int64_t stopAt = 30 * MS + 17 * US;
        port.changeAt = stopAt - 2 * US;
        SinkLog sink;
        Sampler sampler(port, 0x378, SamplerSettings(), sink);
        bool asked = false;
        const auto outcome = sampler.run([&] { return asked = asked || port.now >= stopAt; }, {},
                                         [&] { return port.now; }, true);
        QCOMPARE(outcome, Sampler::Outcome::Stopped);
        QCOMPARE(sink.lines.filter(QStringLiteral("change ")).size(), 1);
        QVERIFY(sink.lines.last().startsWith(QLatin1String("end ")));
        // Within a burst of the request: a burst is kept to an eighth of the limit.
        QVERIFY(sampler.endedAt() - stopAt <= SamplerSettings().maxGapNs / 4);
    }

    // A sampler that shares the processor breathes only where the quiet pins have been
    // still for the time asked, makes up there for the breaths it put off, and puts one
    // off no longer than the kernel allows; a breath the kernel makes longer than the
    // gap limit is a gap. On the test's clock: the sleeps move it.
    void breathsWaitForQuietPins_data()
    {
        QTest::addColumn<std::int64_t>("activeNs");
        QTest::addColumn<PinLevels>("quietPins");
        QTest::addColumn<std::int64_t>("oversleepNs");
        QTest::addColumn<std::int64_t>("quietNs");
        QTest::newRow("still between frames") << 3 * MS << pinBit(2) << std::int64_t{0} << 100 * US;
        QTest::newRow("never still") << 5 * MS << pinBit(2) << std::int64_t{0} << 100 * US;
        QTest::newRow("other pins than the moving one") << 3 * MS << pinBit(3) << std::int64_t{0} << 100 * US;
        QTest::newRow("overslept between frames") << 3 * MS << pinBit(2) << 500 * US << 100 * US;
        // Room between frames for one breath after the quiet time, were each overslept
        // breath to start the wait for quiet again: the sleep owed would pile up until it
        // was taken in the middle of frames.
        QTest::newRow("overslept, frames close") << 3 * MS << pinBit(2) << 350 * US << 800 * US;
    }
    void breathsWaitForQuietPins()
    {
        QFETCH(std::int64_t, activeNs);
        QFETCH(PinLevels, quietPins);
        QFETCH(std::int64_t, oversleepNs);
        QFETCH(std::int64_t, quietNs);
        FramedPort port;
        port.activeNs = activeNs;
        SinkLog sink;
        SamplerSettings settings;
        settings.maxGapNs = 400 * US;
        settings.sharesProcessor = true;
        settings.quietPins = quietPins;
        settings.quietNs = quietNs;
        Sampler sampler(port, 0x378, settings, sink);
        std::vector<std::int64_t> sleptAt;
        sampler.setSleep([&](std::int64_t ns) {
            QCOMPARE(ns, Breather::breathNs(settings.maxGapNs));
            sleptAt.push_back(port.now);
            port.now += ns + oversleepNs;
        });
        const std::int64_t from = port.now;
        const std::int64_t runNs = 3'000 * MS;
        sampler.run([&] { return port.now >= from + runNs; }, {}, [&] { return port.now; });
        QCOMPARE(sampler.breaths(), std::uint64_t(sleptAt.size()));
        const std::int64_t every = Breather::breathEveryNs(settings.maxGapNs);
        const bool moving = (quietPins & pinBit(2)) != 0;
        if (moving && activeNs == port.periodNs) {
            // Never still: the first breath waits as long as allowed, then they come on time.
            QVERIFY(sleptAt.front() - from >= Breather::MAX_PUT_OFF_NS);
            QVERIFY(std::int64_t(sleptAt.size()) >= (runNs - Breather::MAX_PUT_OFF_NS) / every * 9 / 10);
        } else if (oversleepNs == 0) {
            // Each breath owed is taken within the run.
            QVERIFY(std::int64_t(sleptAt.size()) >= runNs / every * 9 / 10);
        }
        if (moving && activeNs < port.periodNs) {
            for (const std::int64_t at : sleptAt) {
                const std::int64_t inFrame = at % port.periodNs;
                // The pin first moves toggleNs into a frame.
                QVERIFY2(inFrame < port.toggleNs || inFrame >= activeNs - port.toggleNs + settings.quietNs,
                         qPrintable(QString("a breath %1 us into a frame at %2 ms").arg(inFrame / US).arg((at - from) / MS)));
            }
        }
        QCOMPARE(sampler.gaps(), oversleepNs > 0 ? std::uint64_t(sleptAt.size()) : std::uint64_t{0});
    }

    // A sampler that shares the processor sleeps now and then, each sleep far shorter
    // than a gap, at a period of its own clock: every breathEveryNs of sampling, one
    // sleep. What such a run does to gaps on a loaded machine is the benchmark's figure.
    void sharingTheProcessorBreathes()
    {
        QVERIFY(Breather::breathNs(1 * MS) <= MS / 4);
        QVERIFY(Breather::breathNs(20 * US) <= 5 * US);
        // A tenth of the time back: the kernel's throttle wants only a twentieth.
        QCOMPARE(Breather::breathEveryNs(1 * MS), 10 * Breather::breathNs(1 * MS));
        const auto breathsOver = [](bool shares, std::int64_t runNs) {
            ClockedPort port;
            SinkLog sink;
            SamplerSettings settings;
            settings.maxGapNs = 20 * MS;
            settings.sharesProcessor = shares;
            Sampler sampler(port, 0x378, settings, sink);
            // The sleeps move the test's clock, not the machine's.
            sampler.setSleep([&](std::int64_t ns) { port.now += ns; });
            const std::int64_t until = port.now + runNs;
            sampler.run([&] { return port.now > until; }, {}, [&] { return port.now; });
            return std::pair{sampler.breaths(), sampler.gaps()};
        };
        const std::int64_t runNs = 200 * MS;
        const std::int64_t every = Breather::breathEveryNs(20 * MS);
        const auto [breaths, gaps] = breathsOver(true, runNs);
        // One breath a clock reading at most (bursts here are long: an eighth of the
        // limit), never more than a tenth of the time.
        QVERIFY2(breaths > 0 && std::int64_t(breaths) <= runNs / every + 1,
                 qPrintable(QStringLiteral("%1 breaths in %2 ms").arg(breaths).arg(runNs / MS)));
        QCOMPARE(gaps, std::uint64_t{0});
        const auto [alone, noGaps] = breathsOver(false, runNs);
        QCOMPARE(alone, std::uint64_t{0});
        QCOMPARE(noGaps, std::uint64_t{0});
    }
};

QTEST_APPLESS_MAIN(TestSampler)
#include "tst_sampler.moc"
