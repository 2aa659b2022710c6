// SPDX-License-Identifier: GPL-3.0-or-later
// Event codes below the application: byte and time texts, the simulated code sender,
// the pulse's register traffic and the byte watch.
#include "PortFixture.h"
#include "capture/ByteWatch.h"
#include "sim/CodeSender.h"
#include "port/PulseTimer.h"
#include "port/SteadyClock.h"
#include "port/TimeHistogram.h"
#include "text/ValueText.h"
#include "selftest/TimingTest.h"

#include <QTest>
#include <algorithm>
#include <csignal>
#include <random>

namespace {

// What a signal handler would have noted.
volatile std::sig_atomic_t s_stop = 0;

} // namespace

class TestEventCodes : public QObject {
    Q_OBJECT
private slots:
    void bytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value"); // -1: refused
        // Decimal, 0x hex and 0b binary are accepted, with surrounding spaces trimmed. Values over
        // 255, junk characters, signs, a bare prefix and empty text are refused. The 23-character
        // decimal is refused even though its value is 42.
        QTest::newRow("decimal") << "42" << 42;
        QTest::newRow("hex") << "0x2A" << 42;
        QTest::newRow("hex lower case, spaces") << " 0x2a " << 42;
        QTest::newRow("binary") << "0b101010" << 42;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("largest") << "0xFF" << 255;
        QTest::newRow("too large") << "256" << -1;
        QTest::newRow("hex too large") << "0x100" << -1;
        QTest::newRow("junk in hex") << "0x2G" << -1;
        QTest::newRow("junk after decimal") << "42a" << -1;
        QTest::newRow("binary digit 2") << "0b102" << -1;
        QTest::newRow("negative") << "-1" << -1;
        QTest::newRow("prefix alone") << "0x" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("long zeros") << "00000000000000000000042" << -1;
    }
    void bytes()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        const std::string utf8 = text.toStdString();
        // A refusal comes back as an empty optional. The table's -1 stands for that.
        const std::optional<std::uint8_t> parsed = parseByteText(utf8);
        QCOMPARE(parsed.has_value(), value >= 0);
        if (parsed)
            QCOMPARE(int(*parsed), value);
    }

    // One grammar for every time field: the units in any case, spaces, decimals, and a
    // bare number in the field's own unit.
    void times_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bareUnitNs");
        QTest::addColumn<qint64>("ns"); // -1: refused
        const qint64 ms = NS_PER_MS;
        const qint64 s = NS_PER_S;
        // Worked values: "8" in a milliseconds field is 8 × 1'000'000 ns, and "0.2" in a seconds
        // field is 200'000'000 ns. An explicit unit overrides the field's unit. Both micro signs
        // are read as us. Exponents, hex, a split unit and zero are refused, and so is anything
        // that rounds to 0 ns, such as 0.1ns.
        QTest::newRow("ms") << "8ms" << ms << qint64(8'000'000);
        QTest::newRow("bare, a milliseconds field") << "8" << ms << qint64(8'000'000);
        QTest::newRow("bare, a seconds field") << "8" << s << qint64(8'000'000'000);
        QTest::newRow("bare decimal, a seconds field") << "0.2" << s << qint64(200'000'000);
        QTest::newRow("unit wins over the field's") << "2ms" << s << qint64(2'000'000);
        QTest::newRow("decimal ms") << "1.5ms" << ms << qint64(1'500'000);
        QTest::newRow("decimal seconds") << "0.002s" << ms << qint64(2'000'000);
        QTest::newRow("no leading digit") << ".5s" << ms << qint64(500'000'000);
        QTest::newRow("us") << "250us" << ms << qint64(250'000);
        QTest::newRow("micro sign") << "250\u00B5s" << ms << qint64(250'000);
        QTest::newRow("Greek mu") << "250\u03BCs" << ms << qint64(250'000);
        QTest::newRow("s") << "1s" << ms << qint64(1'000'000'000);
        QTest::newRow("ns") << "800ns" << ms << qint64(800);
        QTest::newRow("upper case") << "5MS" << ms << qint64(5'000'000);
        QTest::newRow("spaces") << " 10 ms " << ms << qint64(10'000'000);
        QTest::newRow("unknown unit") << "8min" << ms << qint64(-1);
        QTest::newRow("two points") << "1.2.3ms" << ms << qint64(-1);
        QTest::newRow("negative") << "-8ms" << ms << qint64(-1);
        QTest::newRow("plus sign") << "+8ms" << ms << qint64(-1);
        QTest::newRow("no number") << "ms" << ms << qint64(-1);
        QTest::newRow("point alone") << ".ms" << ms << qint64(-1);
        QTest::newRow("empty") << "" << ms << qint64(-1);
        QTest::newRow("exponent") << "1e3" << ms << qint64(-1);
        QTest::newRow("not a number") << "nan" << ms << qint64(-1);
        QTest::newRow("hexadecimal") << "0x10" << ms << qint64(-1);
        QTest::newRow("unit in pieces") << "8 m s" << ms << qint64(-1);
        QTest::newRow("zero, not allowed") << "0" << ms << qint64(-1);
        QTest::newRow("rounds to zero") << "0.1ns" << ms << qint64(-1);
        QTest::newRow("hours are no unit") << "1h" << ms << qint64(-1);
        // The limit is one hour. 3600s, which is 3'600'000'000'000 ns, is accepted. 3600.001s and
        // a bare 3600001 ms each exceed it and are refused.
        QTest::newRow("at the limit") << "3600s" << ms << qint64(3'600'000'000'000);
        QTest::newRow("past the limit") << "3600.001s" << ms << qint64(-1);
        QTest::newRow("bare past the limit") << "3600001" << ms << qint64(-1);
        QTest::newRow("many digits") << QString(40, QLatin1Char('1')) << ms << qint64(-1);
    }
    void times()
    {
        QFETCH(QString, text);
        QFETCH(qint64, bareUnitNs);
        QFETCH(qint64, ns);
        // The rule's fields are: the unit of a bare number, whether zero is allowed, the upper
        // limit, and the example text shown in refusals.
        const TimeRule rule{bareUnitNs, false, ONE_HOUR_NS, "8ms"};
        const std::optional<std::int64_t> parsed = parseTimeText(text.toStdString(), rule);
        QCOMPARE(parsed.has_value(), ns >= 0);
        if (parsed)
            QCOMPARE(qint64(*parsed), ns);
    }

    void zeroOnlyWhereAllowed()
    {
        // "0" is accepted only with the zero-allowed flag. Without that flag even "0ms" is
        // refused.
        QCOMPARE(parseTimeText("0", TimeRule{NS_PER_MS, true, NS_PER_S, "0"}), std::optional<std::int64_t>(0));
        QCOMPARE(parseTimeText("0ms", TimeRule{NS_PER_MS, false, NS_PER_S, "1"}), std::optional<std::int64_t>());
    }

    // A refusal echoes the value cut and escaped, and says what would be taken.
    void refusalsEchoTheValueCut_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("shown");
        const std::string longValue(100'000, '7');
        // With a limit of a hundred years, the refusal leaves out any upper bound ("over 0," and
        // nothing more). The one-hour rule says "up to 1 h".
        const TimeRule seconds{NS_PER_S, false, 100LL * 365 * 24 * ONE_HOUR_NS, "2.5 or 250ms"};
        // The fifth field replaces "a time" with the given noun. Allowing zero changes the range
        // wording to "0 to 60 s".
        const TimeRule pre{NS_PER_MS, true, 60 * NS_PER_S, "10ms", "a period"};
        QTest::newRow("time") << QString::fromStdString(timeRefusal("5min", TimeRule{NS_PER_MS, false, ONE_HOUR_NS, "8ms"}))
                              << "'5min' is not a time (over 0, up to 1 h, such as 8ms; units ns, us, ms, s; a bare "
                                 "number is milliseconds)";
        QTest::newRow("no real limit") << QString::fromStdString(timeRefusal("0", seconds))
                                       << "'0' is not a time (over 0, such as 2.5 or 250ms; units ns, us, ms, s; a "
                                          "bare number is seconds)";
        QTest::newRow("zero allowed, a noun") << QString::fromStdString(timeRefusal("61s", pre))
                                              << "'61s' is not a period (0 to 60 s, such as 10ms; units ns, us, ms, s; "
                                                 "a bare number is milliseconds)";
        QTest::newRow("byte") << QString::fromStdString(byteRefusal("0x2G"))
                              << "'0x2G' is not a byte (0-255, such as 42, 0x2A or 0b101010)";
        // The newline is shown as a backslash and n. The second argument replaces "a byte" with "a
        // code".
        QTest::newRow("escaped") << QString::fromStdString(byteRefusal("4\n2", "a code"))
                                 << "'4\\n2' is not a code (0-255, such as 42, 0x2A or 0b101010)";
        // A value of 100'000 characters is cut to 60, followed by an ellipsis.
        QTest::newRow("long time") << QString::fromStdString(timeRefusal(longValue, seconds))
                                   << "'" + QString(60, QLatin1Char('7')) + QStringLiteral("\u2026' is not a time");
        QTest::newRow("long byte") << QString::fromStdString(byteRefusal(longValue))
                                   << "'" + QString(60, QLatin1Char('7')) + QStringLiteral("\u2026' is not a byte");
    }
    void refusalsEchoTheValueCut()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, shown);
        // Only the expected prefix is compared, so the size check bounds the whole refusal text.
        QVERIFY2(refusal.startsWith(shown), qPrintable(refusal));
        QVERIFY(refusal.size() < 200);
    }

    // Each code for a period, then 0 for a period, over and over; seen only while
    // the data lines are inputs.
    void senderDrivesItsCodesWhileTheLinesAreInputs()
    {
        // The clock lambda captures now by reference. Assigning to now moves the simulated time
        // that the sender sees.
        std::int64_t now = 1'000;
        SimulatedBus bus;
        buildSimulatedBus(bus, parseSimulatedPorts("378+codes=1,0x2A:10ms").value(), [&] { return now; });
        bus.out(0x378, 0x55);
        // While the lines are outputs, the sender's code is hidden.
        QCOMPARE(bus.in(0x378), std::uint8_t{0x55}); // outputs: the latch wins
        // Writing 0x2C to the control register makes the data lines inputs, and the reads return
        // the sender's codes.
        bus.out(0x37A, 0x2C);
        // The cycle is counted from 1'000 ns. Code 1 lasts until 10'000'999 ns. Then come 0, 0x2A
        // and 0, each for 10 ms. At 40'001'000 ns, 40 ms after the start, the cycle is back to 1.
        const std::pair<std::int64_t, std::uint8_t> readings[] = {
            {1'000, 0x01},      {10'000'999, 0x01}, {10'001'000, 0x00}, {20'001'000, 0x2A},
            {30'001'000, 0x00}, {40'001'000, 0x01},
        };
        for (auto [time, data] : readings) {
            now = time;
            QCOMPARE(bus.in(0x378), data);
        }
    }

    // A pulse is one write of the code and one of the rest value, nothing else.
    void pulseIsTwoWrites()
    {
        PortFixture port("378");
        // 0x07 is the rest value, written after each code.
        PulseTimer timer(port.session, 0x378, 0x07);
        const PulseResult result = timer.pulse(0x2A, 200'000, steadyNowNs());
        QVERIFY(result.started && result.complete);
        QVERIFY(result.widthNs >= 200'000);
        QVERIFY((port.Log() == std::vector<PortAccess>{W(0x378, 0x2A), W(0x378, 0x07)}));
    }

    // A stop asked for during the pulse ends it at once, the rest value written back;
    // one asked for before it starts writes nothing.
    void stoppedPulseWritesTheRestValue()
    {
        PortFixture port("378");
        // A nonzero value from the callback asks the pulse to stop.
        PulseTimer timer(port.session, 0x378, 0x00, [] { return int(s_stop); });
        s_stop = SIGINT;
        // A stop that is already pending means the pulse never starts and the port is never
        // written.
        QVERIFY(!timer.pulse(0x2A, 1'000'000, steadyNowNs() + 1'000'000).started);
        QVERIFY(port.Log().empty());
        // The signal comes as the code goes out, as Ctrl-C in the middle of a pulse would.
        s_stop = 0;
        // The listener sets the stop flag as soon as the code's write is recorded, that is,
        // partway through the pulse.
        port.recorder.setListener([](const PortAccess& access) {
            if (access.kind == PortAccess::Write && access.value == 0x2A)
                s_stop = SIGTERM;
        });
        // The width is one hour, so only the stop can end this pulse within the test.
        const PulseResult result = timer.pulse(0x2A, 3'600'000'000'000, steadyNowNs());
        QVERIFY(result.started && !result.complete);
        QVERIFY((port.Log() == std::vector<PortAccess>{W(0x378, 0x2A), W(0x378, 0x00)}));
    }

    void spread()
    {
        std::vector<std::int64_t> values;
        // The values are fed in reverse order, so spreadOf must sort them itself. Of 1 to 100, the
        // expected median is 51, the upper of the two middle values, and p99 is 99. An empty list
        // gives a max of 0.
        for (int i = 100; i >= 1; --i)
            values.push_back(i);
        const TimeSpread spread = spreadOf(values);
        QCOMPARE(spread.min, std::int64_t{1});
        QCOMPARE(spread.median, std::int64_t{51});
        QCOMPARE(spread.p99, std::int64_t{99});
        QCOMPARE(spread.max, std::int64_t{100});
        QCOMPARE(spreadOf({}).max, std::int64_t{0});
    }

    // A series' figures in bounded memory: min and max exact, the median and p99 those
    // of the sorted list to within half a bucket (exact below 65.536 us).
    void histogramAgreesWithTheSortedList_data()
    {
        QTest::addColumn<std::vector<std::int64_t>>("values");
        std::vector<std::int64_t> small;
        for (int i = 100; i >= 1; --i)
            small.push_back(i);
        QTest::newRow("1 to 100 ns, exact") << small;
        QTest::newRow("one time") << std::vector<std::int64_t>{8'003'117};
        QTest::newRow("negative counts as 0") << std::vector<std::int64_t>{-5, 3, 7};
        // A fixed seed keeps the generated times the same on every run.
        std::mt19937_64 random(35);
        std::vector<std::int64_t> widths;
        for (int i = 0; i < 20'000; ++i)
            widths.push_back(8'000'000 + std::int64_t(random() % 40'000));
        QTest::newRow("widths near 8 ms") << widths;
        std::vector<std::int64_t> periods;
        for (int i = 0; i < 20'000; ++i)
            periods.push_back(i % 500 == 7 ? 1'000'000'000 + std::int64_t(random() % 1'000'000)
                                           : 49'990'000 + std::int64_t(random() % 20'000));
        QTest::newRow("periods near 50 ms, a few stalls of a second") << periods;
        std::vector<std::int64_t> wide;
        for (int power = 0; power < 62; ++power)
            wide.push_back((std::int64_t{1} << power) + std::int64_t(random() % (std::uint64_t{1} << power)));
        QTest::newRow("one time per power of two") << wide;
    }
    void histogramAgreesWithTheSortedList()
    {
        QFETCH(std::vector<std::int64_t>, values);
        TimeHistogram histogram;
        std::vector<std::int64_t> clamped;
        for (std::int64_t value : values) {
            histogram.add(value);
            // The histogram counts negative times as 0, so the exact reference clamps them the
            // same way.
            clamped.push_back(std::max<std::int64_t>(value, 0));
        }
        QCOMPARE(histogram.count(), std::uint64_t(values.size()));
        const TimeSpread exact = spreadOf(clamped);
        const TimeSpread found = histogram.spread();
        QCOMPARE(found.min, exact.min);
        QCOMPARE(found.max, exact.max);
        const auto near = [](std::int64_t a, std::int64_t b) {
            // The allowed error is b divided by 2^(SUB_BITS+1), which is half a bucket's relative
            // width, plus 1 ns to cover integer rounding.
            return std::abs(a - b) <= b / (std::int64_t{2} << TimeHistogram::SUB_BITS) + 1;
        };
        QVERIFY2(near(found.median, exact.median), qPrintable(QStringLiteral("%1 for %2").arg(found.median).arg(exact.median)));
        QVERIFY2(near(found.p99, exact.p99), qPrintable(QStringLiteral("%1 for %2").arg(found.p99).arg(exact.p99)));
        // Series whose maximum is below BUCKETS fall where the histogram is exact, so there the
        // median and p99 must match exactly.
        if (exact.max < std::int64_t(TimeHistogram::BUCKETS)) {
            QCOMPARE(found.median, exact.median);
            QCOMPARE(found.p99, exact.p99);
        }
    }

    // The memory is that of the blocks the times fall in, however many times come.
    void histogramMemoryDoesNotGrowWithTheCount()
    {
        TimeHistogram histogram;
        std::mt19937_64 random(8);
        const auto feed = [&](int count) {
            for (int i = 0; i < count; ++i)
                histogram.add(8'000'000 + std::int64_t(random() % 40'000));
        };
        feed(1000);
        // A further million times in the same range must not change the memory used after the
        // first 1000.
        const std::size_t early = histogram.bytes();
        feed(1'000'000);
        QCOMPARE(histogram.bytes(), early);
        QVERIFY(early <= 2 * TimeHistogram::BUCKETS * sizeof(std::uint32_t) + 1024);
        // Times of every size: never more than one block per power of two.
        for (int power = 0; power < 63; ++power)
            histogram.add(std::int64_t{1} << power);
        // One time per power of two, up to 2^62, stays within 48 blocks' worth of memory.
        QVERIFY(histogram.bytes() <= 48 * TimeHistogram::BUCKETS * sizeof(std::uint32_t) + 1024);
        // The maximum is kept exactly even at 2^62.
        QCOMPARE(histogram.spread().max, std::int64_t{1} << 62);
    }

    // One line per changed register; status bits without a pin are no change; the
    // recording is what the pin watch would record.
    void byteWatchPrintsRegisters()
    {
        PortFixture port("378+input");
        auto driver = std::make_shared<LineDriver>();
        port.Chip(0x378).attach(driver);
        ByteWatch watch(port.session, 0x378, PinNames());
        // Watching starts at time 0. Times are printed as seconds with six decimals, so
        // 1'250'013'000 ns becomes 1.250013.
        QVERIFY(watch.begin(0));
        driver->driveDataLines(0x2A);
        QVERIFY(watch.sample(1'250'013'000));
        // These status bits have no pin, so the sample at 1.3 s adds no line.
        port.Chip(0x378).setStatusFlagBits(0x00);
        QVERIFY(watch.sample(1'300'000'000));
        driver->driveDataLines(0x00);
        // Pin 15 going low and the data going to 0x00 both show up in the sample at 2.0 s, as one
        // data line and one status line.
        driver->setLevel(15, false);
        QVERIFY(watch.sample(2'000'000'000));
        QCOMPARE(QString::fromStdString(watch.output()),
                 QStringLiteral("1.250013 data 0xFF->0x2A\n"
                                "2.000000 data 0x2A->0x00\n"
                                "2.000000 status 0x7F->0x70\n"));
        // The summary counts changes per register, using the singular for one change.
        QVERIFY(QString::fromStdString(watch.summary(2'000'000'000)).startsWith(
            QStringLiteral("data: 2 changes\nstatus: 1 change\n")));
    }

    // The timing test reads the control register once (inputs refuse it) and the data
    // register once, then writes only pin 2's bit of the data register, reads only the
    // status register, and writes the data register back as it was.
    void timingTestTraffic_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("problem");
        // Without the plug, pin 15 does not follow pin 2. With the lines as inputs, the test
        // refuses after reading the control register.
        QTest::newRow("with the plug") << "378+loopback" << true << "";
        QTest::newRow("without a plug") << "378" << false << "pin 15 does not follow pin 2";
        QTest::newRow("data lines are inputs") << "378+input+loopback" << false << "inputs";
    }

    // On a bit-6 chip whose lines are inputs, one flip of pin 2's bit, read back and
    // undone, tells before the test drives anything; a chip that only reads bit 6 as
    // set goes on to the figures.
    void timingTestOnABit6Chip_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<bool>("ok");
        QTest::newRow("inputs held by bit 6") << "378:bit6+input+loopback" << false;
        QTest::newRow("bit 6 read, lines driving") << "378:ps2+loopback" << true;
    }
    void timingTestOnABit6Chip()
    {
        QFETCH(QString, ports);
        QFETCH(bool, ok);
        PortFixture port(ports.toStdString());
        // Setting bit 6 in the control register makes the lines inputs on a bit-6 chip. A ps2 chip
        // reads the bit as set while its lines keep driving.
        port.Chip(0x378).write(CONTROL_REGISTER, 0x4C);
        const std::uint8_t before = port.Chip(0x378).read(DATA_REGISTER);
        const TimingReport report = runTimingTest(port.session, 0x378, {6, 3, 100'000});
        QCOMPARE(report.ok, ok);
        const std::vector<PortAccess>& log = port.Log();
        QVERIFY(log.size() >= 5);
        // The first five accesses are: read control, read data, flip bit 0 (pin 2's bit), read it
        // back, and write the original back. Only a chip that is driving its lines reads back the
        // flipped value.
        QCOMPARE(std::vector<PortAccess>(log.begin(), log.begin() + 5),
                 (std::vector<PortAccess>{R(0x37A, 0x4C), R(0x378, before), W(0x378, before ^ 0x01),
                                          R(0x378, ok ? before ^ 0x01 : before), W(0x378, before)}));
        if (!ok) {
            // A failed flip check ends the test after those five accesses.
            QCOMPARE(log.size(), std::size_t{5});
            QVERIFY2(report.problem.find("inputs (control bit 6)") != std::string::npos, report.problem.c_str());
        }
    }
    void timingTestTraffic()
    {
        QFETCH(QString, ports);
        QFETCH(bool, ok);
        QFETCH(QString, problem);
        PortFixture port(ports.toStdString());
        // 0xA4 has bit 0 clear. Every later data write must keep the other bits, so that value &
        // 0xFE equals 0xA4.
        port.Chip(0x378).write(DATA_REGISTER, 0xA4);
        const TimingReport report = runTimingTest(port.session, 0x378, {6, 3, 100'000});
        QCOMPARE(report.ok, ok);
        QVERIFY2(QString::fromStdString(report.problem).contains(problem), report.problem.c_str());
        const std::vector<PortAccess>& log = port.Log();
        QVERIFY(!log.empty());
        // The input machine reads 0x2C, with bit 5 set, and stops after that one read. The other
        // machines read 0x0C and go on.
        QCOMPARE(log.front(), R(0x37A, ports.contains(QLatin1String("input")) ? 0x2C : 0x0C));
        if (ports.contains(QLatin1String("input"))) {
            QCOMPARE(log.size(), std::size_t{1});
            return;
        }
        QCOMPARE(log[1], R(0x378, 0xA4));
        int writes = 0;
        // After the two initial reads, every read goes to the status register and every write goes
        // to the data register.
        for (std::size_t i = 2; i < log.size(); ++i) {
            const PortAccess& access = log[i];
            if (access.kind == PortAccess::Read) {
                QCOMPARE(access.address, PortAddress{0x379});
                continue;
            }
            ++writes;
            QCOMPARE(access.address, PortAddress{0x378});
            QCOMPARE(access.value & 0xFE, 0xA4);
        }
        QCOMPARE(log.back(), W(0x378, 0xA4));
        // Three to check the wire, one per round trip, two per pulse, one to restore.
        QCOMPARE(writes, ok ? 3 + 6 + 2 * 3 + 1 : 1 + 1);
        const std::vector<std::string> lines = formatTimingReport(report);
        QCOMPARE(lines.front(), std::string("Timing over wire 2-15: data pin 2 drives status pin 15."));
        // The second report line gives the write-to-input figures only when the test passed.
        QCOMPARE(QString::fromStdString(lines[1]).startsWith(QLatin1String("Write to input: min ")), ok);
    }
};

QTEST_GUILESS_MAIN(TestEventCodes)
#include "tst_eventcodes.moc"
