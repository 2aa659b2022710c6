// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortFixture.h"
#include "app/CommandLine.h"
#include "app/StopSignals.h"

#include <QTest>
#include <csignal>

namespace {

// Runs the real parser on the given arguments and keeps only the pin command; the parse error is
// handed back through the optional pointer, so rows that expect a failure can inspect the message
// and rows that expect success can assert it is empty.
PinCommand Command(const QStringList& arguments, QString* error = nullptr)
{
    // A leading program name is prepended so the test arguments sit where the parser expects them,
    // after the first entry, as with argv.
    const LaunchOptions options = parseCommandLine(QStringList{QStringLiteral("kelvaro")} + arguments);
    if (error)
        *error = options.error;
    return options.pinCommand;
}

} // namespace

// Each pair of slots is a data-driven QTest case: the _data slot fills a table and the matching
// slot runs once per row, fetching the columns by name.
class TestPinCommands : public QObject {
    Q_OBJECT
private slots:
    // set: the port is chosen by reads alone, then the data register and the control
    // register are each read once and written once, with only the asked bits changed.
    void setTouchesOnlyTheRegistersOfItsPins_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<std::uint8_t>("dataBefore");
        QTest::addColumn<std::uint8_t>("controlBefore");
        // Expected accesses after the port-choice reads have been stripped, compared entry by
        // entry, so an extra read or write fails the row.
        QTest::addColumn<std::vector<PortAccess>>("traffic"); // after the port choice
        using A = std::vector<PortAccess>;
        // With a data pin the control register is read first (are the data lines
        // outputs?) and that reading serves for its write too.
        QTest::newRow("data and inverted control")
            << "378" << QStringList{"2=1", "14=0"} << std::uint8_t{0x00} << std::uint8_t{0x0C}
            << A{R(0x37A, 0x0C), R(0x378, 0x00), W(0x378, 0x01), W(0x37A, 0x0E)};
        // Pins 1 and 17 are inverted, pin 16 is not: from 0x0C, 1=1 clears bit 0, 17=0 sets bit 3,
        // 16=0 clears bit 2, giving 0x08. No data pin is named, so the data register is never
        // touched.
        QTest::newRow("control only, three inversions")
            << "378" << QStringList{"1=1", "17=0", "16=0"} << std::uint8_t{0x5A} << std::uint8_t{0x0C}
            << A{R(0x37A, 0x0C), W(0x37A, 0x08)};
        // Pin 9 sets bit 7 and pin 2 clears bit 0: 0x5B becomes 0xDB, then 0xDA; the other data
        // bits survive the read-modify-write.
        QTest::newRow("data bits kept") << "378" << QStringList{"9=high", "2=low"} << std::uint8_t{0x5B}
                                        << std::uint8_t{0x0C} << A{R(0x37A, 0x0C), R(0x378, 0x5B), W(0x378, 0xDA)};
        // 0x3C minus bit 2 (16=0) is 0x38, plus bit 0 (inverted strobe at 0) is 0x39; bits 4 and 5
        // pass through unchanged.
        QTest::newRow("control bits 4-7 kept") << "378" << QStringList{"16=0", "1=0"} << std::uint8_t{0x00}
                                               << std::uint8_t{0x3C} << A{R(0x37A, 0x3C), W(0x37A, 0x39)};
        // At base 0x3BC the control register is 0x3BE, and pin 3 is data bit 1, so 0x00 becomes
        // 0x02.
        QTest::newRow("second classic address") << "3bc" << QStringList{"3=1"} << std::uint8_t{0x00}
                                                << std::uint8_t{0x0C} << A{R(0x3BE, 0x0C), R(0x3BC, 0x00), W(0x3BC, 0x02)};
        // Data lines turned to input: the latch would drive nothing. Refused after one
        // read, with nothing written; control pins are still set.
        QTest::newRow("data lines as inputs") << "378+input" << QStringList{"2=1", "14=0"} << std::uint8_t{0x00}
                                              << std::uint8_t{0x2C} << A{R(0x37A, 0x2C)};
        // Only a control pin is set here, so bit 5 being set does not refuse the command: 0x2C
        // gains bit 1 for inverted pin 14 and becomes 0x2E.
        QTest::newRow("control pin, data lines as inputs") << "378+input" << QStringList{"14=0"} << std::uint8_t{0x00}
                                                           << std::uint8_t{0x2C} << A{R(0x37A, 0x2C), W(0x37A, 0x2E)};
    }
    void setTouchesOnlyTheRegistersOfItsPins()
    {
        QFETCH(QString, ports);
        QFETCH(QStringList, settings);
        QFETCH(std::uint8_t, dataBefore);
        QFETCH(std::uint8_t, controlBefore);
        QFETCH(std::vector<PortAccess>, traffic);
        PortFixture port(ports.toStdString());
        // Every ports string other than "3bc", including "378+input", puts the port at 0x378.
        const PortAddress base = ports == QLatin1String("3bc") ? 0x3BC : 0x378;
        port.Chip(base).write(DATA_REGISTER, dataBefore);
        port.Chip(base).write(CONTROL_REGISTER, controlBefore);
        // The log is cleared so the two preset writes above are not counted as traffic of set.
        port.ClearLog();
        QString error;
        const PinCommand command = Command(QStringList{QStringLiteral("set")} + settings, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // A refusal is expected only when control bit 5 (0x20) is set and data pin 2 is asked for,
        // which matches the "data lines as inputs" row alone; that row must exit with 1, the
        // others with 0.
        const bool refused = (controlBefore & 0x20) && settings.contains(QStringLiteral("2=1"));
        QCOMPARE(runPinCommand(port.session, command, PinNames()), refused ? 1 : 0);

        std::vector<PortAccess> log = port.Log();
        // The choice: every classic address up to the one that answers, read only.
        for (PortAddress candidate : {0x378, 0x278, 0x3BC}) {
            // Guards the indexing below, so a short log fails instead of reading past the end.
            QVERIFY(log.size() >= 3);
            for (int offset = 0; offset < 3; ++offset)
                QCOMPARE(log[std::size_t(offset)].address, PortAddress(candidate + offset));
            QVERIFY(log[0].kind == PortAccess::Read && log[1].kind == PortAccess::Read
                    && log[2].kind == PortAccess::Read);
            log.erase(log.begin(), log.begin() + 3);
            if (candidate == base)
                break;
        }
        QVERIFY(log == traffic);
    }

    // A stop signal at any access of set: what was written is put back, then it ends.
    void setInterruptedPutsBackWhatItWrote_data()
    {
        // Counted from 0 at the control read that follows the choice; the highest value, 3, is the
        // final control write.
        QTest::addColumn<int>("signalAt"); // the access of set (after the choice) that a SIGTERM follows
        QTest::addColumn<std::vector<PortAccess>>("traffic");
        using A = std::vector<PortAccess>;
        // Raised during the control read, yet the data read still happens before the stop is acted
        // on; nothing was written, so nothing is put back.
        QTest::newRow("at the first read") << 0 << A{R(0x37A, 0x0C), R(0x378, 0x00)};
        QTest::newRow("at the data read") << 1 << A{R(0x37A, 0x0C), R(0x378, 0x00)};
        // After the data write of 0x01 the stop is seen, and the old 0x00 is written back; the
        // control register was never written, so it is left alone.
        QTest::newRow("at the data write")
            << 2 << A{R(0x37A, 0x0C), R(0x378, 0x00), W(0x378, 0x01), W(0x378, 0x00)};
        // The signal arrives after the last write, when set has already finished, so no put-back
        // follows and the status is 0.
        QTest::newRow("at the last write")
            << 3 << A{R(0x37A, 0x0C), R(0x378, 0x00), W(0x378, 0x01), W(0x37A, 0x0E)};
    }
    void setInterruptedPutsBackWhatItWrote()
    {
        QFETCH(int, signalAt);
        QFETCH(std::vector<PortAccess>, traffic);
        PortFixture port("378");
        const PinCommand command = Command({"set", "2=1", "14=0"});
        // Starts at -3 so the three probe reads at 0x378 bring it to 0 exactly at the first access
        // of set.
        int accesses = -3; // the three reads of the port choice come first
        port.recorder.setListener([&](const PortAccess&) {
            // Post-increment compares the value before counting, so the signal is raised inside
            // the listener call for access number signalAt.
            if (accesses++ == signalAt)
                std::raise(SIGTERM);
        });
        // Both calls surround the run, so each row starts and ends with the stop-signal state
        // reset, and a SIGTERM raised here does not carry into other rows.
        forgetStopSignal();
        const int status = runPinCommand(port.session, command, PinNames());
        forgetStopSignal();
        // 128 plus the signal number is the usual shell exit status for a process ended by a
        // signal (143 for SIGTERM 15 on Linux).
        QCOMPARE(status, signalAt == 3 ? 0 : 128 + SIGTERM);
        std::vector<PortAccess> log = port.Log();
        // 0x378 is the first candidate, so exactly three probe reads precede the traffic of set.
        log.erase(log.begin(), log.begin() + 3);
        QVERIFY(log == traffic);
        if (status != 0)
            QCOMPARE(port.Chip(0x378).read(DATA_REGISTER), std::uint8_t{0x00});
    }

    // A mistake on the command line is found before the port is chosen.
    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Only a substring of the message is expected, so wording around it may change.
        QTest::addColumn<QString>("error");
        QTest::newRow("set nothing") << QStringList{"set"} << "no pin given";
        QTest::newRow("not PIN=LEVEL") << QStringList{"set", "2"} << "'2' is not PIN=LEVEL";
        // The connector has 25 pins, so 26 is out of range.
        QTest::newRow("pin off the connector") << QStringList{"set", "26=1"} << "'26' is not a pin";
        QTest::newRow("pin not a number") << QStringList{"set", "D0=1"} << "'D0' is not a pin";
        // Pin 11 is a status line, which the program can only read.
        QTest::newRow("input pin") << QStringList{"set", "2=1", "11=0"} << "pin 11 is an input";
        QTest::newRow("ground") << QStringList{"set", "20=0"} << "pin 20 is a ground";
        QTest::newRow("bad level") << QStringList{"set", "2=2"} << "bad level '2' for pin 2";
        QTest::newRow("empty level") << QStringList{"set", "2="} << "bad level '' for pin 2";
        QTest::newRow("pin twice") << QStringList{"set", "2=1", "2=1"} << "pin 2 is given twice";
        QTest::newRow("negative interval") << QStringList{"watch", "--interval=-1"} << "--interval: '-1'";
        QTest::newRow("interval not a number") << QStringList{"watch", "--interval=fast"} << "--interval: 'fast'";
        // "nan" is refused even though it would parse as a floating-point number.
        QTest::newRow("interval nan") << QStringList{"watch", "--interval=nan"} << "--interval: 'nan'";
        QTest::newRow("zero duration") << QStringList{"watch", "--duration=0"} << "--duration: '0'";
        QTest::newRow("two recordings") << QStringList{"watch", "--vcd=a", "--csv=b"} << "one recording";
        QTest::newRow("force alone") << QStringList{"watch", "--force"} << "--force goes only";
        QTest::newRow("json on watch") << QStringList{"watch", "--json"} << "--json goes only with get";
        QTest::newRow("interval on get") << QStringList{"get", "--interval=5"} << "--interval goes only";
        QTest::newRow("recording without watch") << QStringList{"--vcd=x.vcd"} << "--vcd goes only";
        QTest::newRow("trigger on a ground") << QStringList{"watch", "--trigger=20:rise"} << "--trigger: '20' is not a signal pin";
        QTest::newRow("trigger edge") << QStringList{"watch", "--trigger=11:high"} << "--trigger: 'high' is not an edge";
        QTest::newRow("trigger mask") << QStringList{"watch", "--trigger=data=0x2A/0xZZ"} << "'0xZZ' is not a mask";
        // 300 does not fit in an 8-bit register.
        QTest::newRow("trigger value") << QStringList{"watch", "--trigger=status=300"} << "'300' is not a register value";
        QTest::newRow("trigger on get") << QStringList{"get", "--trigger=11:rise"} << "--trigger goes only with watch";
        QTest::newRow("negative pre") << QStringList{"watch", "--trigger=11:rise", "--pre=-1ms"} << "--pre: '-1ms'";
        QTest::newRow("absurd pre") << QStringList{"watch", "--trigger=11:rise", "--pre=2h"} << "--pre: '2h'";
        // 61 s is valid as a duration but beyond the 60 s limit on --pre.
        QTest::newRow("too long pre") << QStringList{"watch", "--trigger=11:rise", "--pre=61s"} << "(0 to 60 s,";
        QTest::newRow("stop trigger") << QStringList{"watch", "--stop-trigger=0:fall"} << "--stop-trigger: '0' is not a signal pin";
        QTest::newRow("pre without trigger") << QStringList{"watch", "--pre=10ms"} << "--pre goes only with --trigger";
        QTest::newRow("zero max gap") << QStringList{"watch", "--max-gap=0ms"} << "--max-gap: '0ms'";
        QTest::newRow("max gap past 10 s") << QStringList{"watch", "--max-gap=11s"} << "--max-gap: '11s'";
        QTest::newRow("timescale unknown") << QStringList{"watch", "--vcd=a.vcd", "--timescale=1ps"} << "--timescale: '1ps'";
        QTest::newRow("timescale without vcd") << QStringList{"watch", "--timescale=1ns"} << "--timescale goes only with watch --vcd";
        QTest::newRow("duration bad unit") << QStringList{"watch", "--duration=5min"} << "--duration: '5min'";
        QTest::newRow("argument to get") << QStringList{"get", "2"} << "get takes no argument '2'";
    }
    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QString found;
        // The returned command is ignored; only the error text is checked.
        Command(arguments, &found);
        QVERIFY2(found.contains(error), qPrintable(found));
        // Error messages must fit on a single line.
        QVERIFY(!found.contains(QLatin1Char('\n')));
    }

    void goodCommandLines()
    {
        QString error;
        const PinCommand watch = Command({"watch", "--interval=0.5", "--duration=2", "--csv=out.csv", "--force"}, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(watch.kind, PinCommandKind::Watch);
        // A bare 0.5 for --interval is read in milliseconds: 0.5 ms is 500,000 ns.
        QCOMPARE(watch.intervalNs, std::int64_t{500'000});
        // A bare 2 for --duration is read in seconds: 2,000,000,000 ns.
        QCOMPARE(watch.durationNs, std::int64_t{2'000'000'000});
        QCOMPARE(watch.recordPath, std::string("out.csv"));
        QCOMPARE(watch.recordFormat, RecordFormat::Csv);
        QVERIFY(watch.force);
        // Zero is accepted for --interval, unlike --duration, where 0 is an error.
        QCOMPARE(Command({"watch", "--interval=0"}).intervalNs, std::int64_t{0});
        const PinCommand triggered = Command({"watch", "--trigger=data=0x2A/0xFF", "--pre=10ms", "--duration=250ms",
                                              "--max-gap=500us", "--vcd=t.vcd", "--timescale=100ns"},
                                             &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(triggered.trigger == (Trigger{Trigger::Kind::Value, 0, DATA_REGISTER, 0x2A, 0xFF}));
        QCOMPARE(triggered.preNs, std::int64_t{10'000'000});
        QCOMPARE(triggered.durationNs, std::int64_t{250'000'000});
        QCOMPARE(triggered.maxGapNs, std::int64_t{500'000});
        QCOMPARE(triggered.timeUnitNs, std::int64_t{100});
        // Without --timescale the VCD time unit defaults to 1000 ns.
        QCOMPARE(Command({"watch"}).timeUnitNs, std::int64_t{1000});
        // A bare number is in the unit each option's help names.
        const PinCommand bare = Command({"watch", "--trigger=11:rise", "--pre=10", "--max-gap=2", "--duration=0.2",
                                         "--interval=3"},
                                        &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Bare 10 for --pre, 2 for --max-gap and 3 for --interval are milliseconds; bare 0.2 for
        // --duration is seconds, 200,000,000 ns.
        QCOMPARE(bare.preNs, std::int64_t{10'000'000});
        QCOMPARE(bare.maxGapNs, std::int64_t{2'000'000});
        QCOMPARE(bare.durationNs, std::int64_t{200'000'000});
        QCOMPARE(bare.intervalNs, std::int64_t{3'000'000});
        // The default --max-gap is 1 ms.
        QCOMPARE(Command({"watch"}).maxGapNs, std::int64_t{1'000'000});
        QVERIFY(!Command({"watch"}).trigger);
        QVERIFY(Command({"get", "--json"}).json);
        // With no arguments at all the command kind is None.
        QCOMPARE(Command({}).kind, PinCommandKind::None);
        const PinCommand set = Command({"set", "17=1", "2=0"});
        // Settings keep command-line order, and each level is stored as a bool.
        QVERIFY((set.settings == std::vector<PinSetting>{{17, true}, {2, false}}));
    }
};

// Builds a main() that needs no GUI; the .moc include after it is required because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPinCommands)
#include "tst_pincommands.moc"
