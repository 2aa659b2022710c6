// SPDX-License-Identifier: GPL-3.0-or-later
// set data=/control=, pulse and watch --bytes: their command lines, their register
// traffic, and the real program on a simulated port.
#include "PortFixture.h"
#include "ProgramRun.h"
#include "app/CommandLine.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <csignal>

namespace {

LaunchOptions Parse(const QStringList& arguments)
{
    return parseCommandLine(QStringList{QStringLiteral("kelvaro")} + arguments);
}

// The log after the port choice: a command reads the three registers of 0x378 to find it.
std::vector<PortAccess> AfterChoice(std::vector<PortAccess> log)
{
    if (log.size() < 3)
        return {};
    for (int i = 0; i < 3; ++i) {
        if (log[std::size_t(i)] .kind != PortAccess::Read || log[std::size_t(i)].address != PortAddress(0x378 + i))
            return {};
    }
    log.erase(log.begin(), log.begin() + 3);
    return log;
}

// The times a process's main thread has given up the processor of its own accord
// (each of a pulse's sleeps is one); -1 once it is gone.
qint64 VoluntarySwitches(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(QStringLiteral("\\nvoluntary_ctxt_switches:\\s*(\\d+)"));
    const QRegularExpressionMatch found = line.match(QString::fromLatin1(status.readAll()));
    return found.hasMatch() ? found.captured(1).toLongLong() : -1;
}

} // namespace

using Traffic = std::vector<PortAccess>;

class TestPulseCommand : public QObject {
    Q_OBJECT
private slots:
    // Whole registers: data in one write (after the control read that checks the
    // direction), control with its bits 4-7 as read; a port whose data lines are
    // inputs gets nothing written (status 1, as for set with data pins).
    void setBytes_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<std::uint8_t>("controlBefore");
        QTest::addColumn<int>("status");
        QTest::addColumn<Traffic>("traffic");
        QTest::newRow("data, one write") << "378" << QStringList{"data=0x2A"} << std::uint8_t{0x0C} << 0
                                         << Traffic{R(0x37A, 0x0C), W(0x378, 0x2A)};
        // The data register is read only to put it back should a stop come before the control write.
        QTest::newRow("data and a control pin, control read once")
            << "378" << QStringList{"data=42", "14=1"} << std::uint8_t{0x0E} << 0
            << Traffic{R(0x37A, 0x0E), R(0x378, 0x00), W(0x378, 0x2A), W(0x37A, 0x0C)};
        QTest::newRow("control keeps bits 4-7") << "378" << QStringList{"control=0x05"} << std::uint8_t{0x3C} << 0
                                                << Traffic{R(0x37A, 0x3C), W(0x37A, 0x35)};
        QTest::newRow("control and a data pin")
            << "378" << QStringList{"control=0b0100", "2=1"} << std::uint8_t{0x0C} << 0
            << Traffic{R(0x37A, 0x0C), R(0x378, 0x00), W(0x378, 0x01), W(0x37A, 0x04)};
        QTest::newRow("data lines are inputs") << "378" << QStringList{"data=1"} << std::uint8_t{0x2C} << 1
                                               << Traffic{R(0x37A, 0x2C)};
    }
    void setBytes()
    {
        QFETCH(QString, ports);
        QFETCH(QStringList, settings);
        QFETCH(std::uint8_t, controlBefore);
        QFETCH(int, status);
        QFETCH(Traffic, traffic);
        PortFixture port(ports.toStdString());
        port.Chip(0x378).write(CONTROL_REGISTER, controlBefore);
        const LaunchOptions options = Parse(QStringList{QStringLiteral("set")} + settings);
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        QCOMPARE(runPinCommand(port.session, options.pinCommand, PinNames()), status);
        QCOMPARE(AfterChoice(port.Log()), traffic);
    }

    // One line each, before any port is touched.
    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("byte with junk") << QStringList{"set", "data=0x2G"} << "set data=: '0x2G' is not a byte";
        QTest::newRow("byte too large") << QStringList{"set", "data=256"} << "set data=: '256' is not a byte";
        QTest::newRow("byte empty") << QStringList{"set", "data="} << "set data=: '' is not a byte";
        QTest::newRow("control direction bit") << QStringList{"set", "control=0x20"} << "only control bits 0-3";
        QTest::newRow("data twice") << QStringList{"set", "data=1", "DATA=2"} << "data= is given twice";
        QTest::newRow("data and a data pin") << QStringList{"set", "data=1", "2=0"} << "pin 2 is a data line";
        QTest::newRow("control and a control pin") << QStringList{"set", "17=1", "control=1"} << "pin 17 is a control line";
        QTest::newRow("code too large") << QStringList{"pulse", "256"} << "'256' is not a code";
        QTest::newRow("code with junk") << QStringList{"pulse", "0x2G"} << "'0x2G' is not a code";
        QTest::newRow("no code") << QStringList{"pulse"} << "no code given";
        QTest::newRow("two codes") << QStringList{"pulse", "1", "2"} << "one code";
        QTest::newRow("width zero") << QStringList{"pulse", "1", "--width=0"} << "--width: '0'";
        QTest::newRow("width over an hour") << QStringList{"pulse", "1", "--width=3601s"} << "--width: '3601s'";
        QTest::newRow("width not a time") << QStringList{"pulse", "1", "--width=soon"} << "--width: 'soon'";
        QTest::newRow("count without every") << QStringList{"pulse", "1", "--count=5"} << "--count needs --every";
        QTest::newRow("count zero") << QStringList{"pulse", "1", "--count=0", "--every=1s"} << "--count: '0'";
        QTest::newRow("every without count") << QStringList{"pulse", "1", "--every=1s"} << "--every goes only with --count";
        QTest::newRow("every shorter than width")
            << QStringList{"pulse", "1", "--count=2", "--every=5ms", "--width=8ms"} << "must be longer than --width";
        QTest::newRow("every as long as width")
            << QStringList{"pulse", "1", "--count=2", "--every=8ms"} << "must be longer than --width";
        QTest::newRow("bad rest") << QStringList{"pulse", "1", "--rest=0x100"} << "--rest: '0x100'";
        QTest::newRow("width on get") << QStringList{"get", "--width=8ms"} << "--width goes only with pulse";
        QTest::newRow("realtime on get") << QStringList{"get", "--realtime"} << "--realtime goes only";
        QTest::newRow("bytes on get") << QStringList{"get", "--bytes"} << "--bytes goes only with watch";
        QTest::newRow("input on set") << QStringList{"set", "2=1", "--input"} << "--input goes only with watch";
    }
    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const QString found = Parse(arguments).error;
        QVERIFY2(found.contains(error), qPrintable(found));
        QVERIFY(!found.contains(QLatin1Char('\n')));
    }

    void goodPulseCommandLine()
    {
        const LaunchOptions options =
            Parse({"pulse", "0b101010", "--width=1.5ms", "--count=10", "--every=1s", "--rest=0", "--realtime"});
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        const PulseCommand& pulse = options.pulseCommand;
        QVERIFY(pulse.requested);
        QCOMPARE(pulse.code, std::uint8_t{42});
        QCOMPARE(pulse.widthNs, std::int64_t{1'500'000});
        QCOMPARE(pulse.count, 10);
        QCOMPARE(pulse.everyNs, std::int64_t{1'000'000'000});
        QCOMPARE(pulse.rest, std::optional<std::uint8_t>{0});
        QVERIFY(options.pulseArguments.realtime);
        QCOMPARE(Parse({"pulse", "1"}).pulseCommand.widthNs, std::int64_t{8'000'000});
        QVERIFY(Parse({"--selftest=standard", "--realtime"}).error.isEmpty());
    }

    // Before the first pulse the control register is read (inputs refuse) and, unless
    // --rest is given, the data register; then two writes per pulse and nothing else.
    void pulseTraffic_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<Traffic>("traffic");
        QTest::newRow("rest value read") << "378" << QStringList{"pulse", "0x2A", "--width=100us"} << 0
                                         << Traffic{R(0x37A, 0x0C), R(0x378, 0x07), W(0x378, 0x2A), W(0x378, 0x07)};
        QTest::newRow("rest value given") << "378" << QStringList{"pulse", "42", "--width=100us", "--rest=0"} << 0
                                          << Traffic{R(0x37A, 0x0C), W(0x378, 0x2A), W(0x378, 0x00)};
        QTest::newRow("series")
            << "378" << QStringList{"pulse", "3", "--width=100us", "--count=3", "--every=300us", "--rest=0"} << 0
            << Traffic{R(0x37A, 0x0C), W(0x378, 0x03), W(0x378, 0x00), W(0x378, 0x03),
                       W(0x378, 0x00), W(0x378, 0x03), W(0x378, 0x00)};
        // A port state, not a wrong command line: status 1, as for set.
        QTest::newRow("data lines are inputs") << "378+input" << QStringList{"pulse", "1", "--width=100us"} << 1
                                               << Traffic{R(0x37A, 0x2C)};
        // No line would move: refused before any write.
        QTest::newRow("code is the rest value given")
            << "378" << QStringList{"pulse", "0x2A", "--rest=42"} << 1 << Traffic{R(0x37A, 0x0C)};
        QTest::newRow("code is what the data register holds")
            << "378" << QStringList{"pulse", "7"} << 1 << Traffic{R(0x37A, 0x0C), R(0x378, 0x07)};
    }
    void pulseTraffic()
    {
        QFETCH(QString, ports);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(Traffic, traffic);
        PortFixture port(ports.toStdString());
        if (!ports.contains(QLatin1String("input")))
            port.Chip(0x378).write(DATA_REGISTER, 0x07);
        const LaunchOptions options = Parse(arguments);
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        QCOMPARE(runPulseCommand(port.session, options.pulseCommand), status);
        QCOMPARE(AfterChoice(port.Log()), traffic);
    }

    // Control bit 6 set with bit 5 clear: the data lines are inputs on a chip that turns
    // them with bit 6, and drive on one that ignores the bit. set and pulse read their
    // first data write back to tell (a code that does not show never reached the pins);
    // a write that would change nothing cannot tell and goes on.
    void bit6HoldsTheDataLines_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<Traffic>("traffic");
        QTest::newRow("set data=, bit-6 chip") << "bit6" << QStringList{"set", "data=0x2A"} << 1
                                               << Traffic{R(0x37A, 0x4C), R(0x378, 0xFF), W(0x378, 0x2A),
                                                          R(0x378, 0xFF), W(0x378, 0xFF)};
        QTest::newRow("set data=, bit 6 ignored") << "ps2" << QStringList{"set", "data=0x2A"} << 0
                                                  << Traffic{R(0x37A, 0x4C), R(0x378, 0x07), W(0x378, 0x2A),
                                                             R(0x378, 0x2A)};
        QTest::newRow("set a data pin, bit-6 chip") << "bit6" << QStringList{"set", "2=0", "14=1"} << 1
                                                    << Traffic{R(0x37A, 0x4C), R(0x378, 0xFF), W(0x378, 0xFE),
                                                               R(0x378, 0xFF), W(0x378, 0xFF)};
        QTest::newRow("set a data pin, bit 6 ignored") << "ps2" << QStringList{"set", "2=0", "14=1"} << 0
                                                       << Traffic{R(0x37A, 0x4C), R(0x378, 0x07), W(0x378, 0x06),
                                                                  R(0x378, 0x06), W(0x37A, 0x4C)};
        QTest::newRow("set, nothing to change") << "bit6" << QStringList{"set", "2=1"} << 0
                                                << Traffic{R(0x37A, 0x4C), R(0x378, 0xFF), W(0x378, 0xFF)};
        QTest::newRow("pulse, bit-6 chip") << "bit6" << QStringList{"pulse", "1", "--width=100us"} << 1
                                           << Traffic{R(0x37A, 0x4C), R(0x378, 0xFF), W(0x378, 0x01),
                                                      R(0x378, 0xFF), W(0x378, 0xFF)};
        QTest::newRow("pulse series, bit 6 ignored, first code read back")
            << "ps2" << QStringList{"pulse", "1", "--width=100us", "--count=2", "--every=300us", "--rest=0"} << 0
            << Traffic{R(0x37A, 0x4C), W(0x378, 0x01), R(0x378, 0x01), W(0x378, 0x00), W(0x378, 0x01),
                       W(0x378, 0x00)};
    }
    void bit6HoldsTheDataLines()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(Traffic, traffic);
        PortFixture port("378:" + kind.toStdString());
        port.Chip(0x378).write(CONTROL_REGISTER, 0x4C);
        port.Chip(0x378).write(DATA_REGISTER, 0x07);
        const LaunchOptions options = Parse(arguments);
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        const int ran = options.pulseCommand.requested ? runPulseCommand(port.session, options.pulseCommand)
                                                       : runPinCommand(port.session, options.pinCommand, PinNames());
        QCOMPARE(ran, status);
        QCOMPARE(AfterChoice(port.Log()), traffic);
        // Whatever was written, a bit-6 chip's pins never moved.
        if (kind == QLatin1String("bit6"))
            QCOMPARE(port.Chip(0x378).lineLevels() & (PinLevels{0xFF} << 2), PinLevels{0xFF} << 2);
    }

    // watch --input looks at a bit-6 chip's lines as they are before the bidirectional
    // test, whose first step (bit 5 up) would turn them back to drive: one flip of data
    // bit 0 read back, put back, and no control write at all.
    void watchInputFindsTheLinesHeldByBit6()
    {
        PortFixture port("378:bit6+input");
        const LaunchOptions options = Parse({"watch", "--input", "--duration=1ms"});
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        QCOMPARE(runPinCommand(port.session, options.pinCommand, PinNames()), 0);
        const Traffic log = AfterChoice(port.Log());
        QVERIFY(log.size() > 5);
        QCOMPARE(Traffic(log.begin(), log.begin() + 5),
                 (Traffic{R(0x37A, 0x4C), R(0x378, 0xFF), W(0x378, 0xFE), R(0x378, 0xFF), W(0x378, 0xFF)}));
        for (auto access = log.begin() + 5; access != log.end(); ++access)
            QCOMPARE(access->kind, PortAccess::Read);
        QCOMPARE(port.Chip(0x378).controlRegister(), std::uint8_t{0x4C});
    }

    void programGetCallsBit6InputsInputs()
    {
        const ProgramRun run = RunKelvaro({"--simulate=378:bit6+input", "get"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(QLatin1String("pin 2  D0  in  ")) && run.out.contains(QLatin1String("pin 9  D7  in  ")),
                 qPrintable(run.out));
        QVERIFY2(run.errLines.join('\n').contains(QLatin1String("control 0x4C has bit 6 set and bit 5 clear")),
                 qPrintable(run.errLines.join('\n')));
        const ProgramRun json = RunKelvaro({"--simulate=378:bit6+input", "get", "--json"});
        QVERIFY2(json.out.contains(QLatin1String("\"name\": \"D0\", \"direction\": \"in\"")), qPrintable(json.out));
        // Bit 5 alone, as before: no note.
        const ProgramRun ps2 = RunKelvaro({"--simulate=378+input", "get"});
        QCOMPARE(ps2.errLines, QStringList{QStringLiteral("kelvaro: port 0x378")});
    }

    void programPulseReportsItsWidth()
    {
        const ProgramRun run = RunKelvaro({"--simulate=378", "pulse", "0x2A", "--width=2ms"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^pulse 0x2A: width \\d+\\.\\d{3} ms \\(asked 2 ms\\)\\n$"))
                     .match(run.out)
                     .hasMatch(),
                 qPrintable(run.out));
        const ProgramRun series =
            RunKelvaro({"--simulate=378", "pulse", "1", "--width=1ms", "--count=3", "--every=2ms"});
        QCOMPARE(series.exitCode, 0);
        QVERIFY2(series.out.startsWith(QLatin1String("pulse 0x01 x3: width min ")), qPrintable(series.out));
        QVERIFY2(series.out.contains(QLatin1String("(asked 2 ms), jitter median ")), qPrintable(series.out));
        QVERIFY2(series.out.contains(QLatin1String(" ms\nno pulse late\n")) || series.out.contains(QLatin1String(" late (by up to ")),
                 qPrintable(series.out));
    }

    // A series held up for a while (Ctrl-Z, a stall) goes on at its period: the pulses
    // due in the meantime do not go out back to back, and the summary counts the late one.
    void seriesKeepsItsPeriodAfterAStall()
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KELVARO_PROGRAM),
                      {"--simulate=378", "pulse", "7", "--width=2ms", "--every=20ms", "--count=60"});
        QVERIFY(process.waitForStarted(20000));
        process.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains("port 0x378") && process.waitForReadyRead(20000))
            err += process.readAllStandardError();
        QVERIFY(err.contains("port 0x378"));
        const auto pid = static_cast<pid_t>(process.processId());
        QVERIFY(pid > 0);
        // The series has begun once the program sleeps between its writes: after the
        // port line it sleeps for nothing else.
        const qint64 before = VoluntarySwitches(pid);
        QVERIFY(before >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(VoluntarySwitches(pid) >= before + 4, 20000);
        QCOMPARE(process.state(), QProcess::Running);
        ::kill(pid, SIGSTOP);
        QThread::msleep(300); // the stall itself, as long as a Ctrl-Z at least
        ::kill(pid, SIGCONT);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QRegularExpressionMatch period = QRegularExpression(QStringLiteral(
            "period min (\\d+\\.\\d+) / median (\\d+\\.\\d+) / p99 (\\d+\\.\\d+) / max (\\d+\\.\\d+) ms \\(asked 20 ms\\)"))
                                                      .match(out);
        QVERIFY2(period.hasMatch(), qPrintable(out));
        // Below the asked period only by what a pulse may be late without moving the series.
        QVERIFY2(period.captured(1).toDouble() >= 19.9, qPrintable(out));
        QVERIFY2(period.captured(4).toDouble() >= 300, qPrintable(out));
        QVERIFY2(QRegularExpression(QStringLiteral("\\n\\d+ pulses? late \\(by up to \\d+\\.\\d{3} ms\\): the rest of "
                                                   "the series moved with"))
                     .match(out)
                     .hasMatch(),
                 qPrintable(out));
        QVERIFY2(out.startsWith(QLatin1String("pulse 0x07 x60: width min ")), qPrintable(out));
    }

    // A code the data lines hold already would be "sent" with no edge: one line, status 1,
    // and the trace shows no write.
    void programRefusesAPulseNoLineWouldShow_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--rest equal to the code") << QStringList{"pulse", "0x2A", "--rest=0b101010"};
        QTest::newRow("data register holds the code") << QStringList{"pulse", "0"};
    }
    void programRefusesAPulseNoLineWouldShow()
    {
        QFETCH(QStringList, arguments);
        const ProgramRun run = RunKelvaro(QStringList{"--simulate=378", "--trace"} + arguments);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        const QStringList told = run.errLines.filter(QRegularExpression(QStringLiteral("^kelvaro: pulse")));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QLatin1String("nothing written")), qPrintable(told[0]));
        QVERIFY(run.errLines.filter(QRegularExpression(QStringLiteral("^write"))).isEmpty());
    }

    // One rule for set, pulse, watch --input and --selftest: a state of the port (data
    // lines that are inputs, or cannot become inputs) is status 1; 2 is only for a
    // wrong command line.
    void exitStatusesFollowOneRule_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::newRow("set a data pin, lines are inputs") << QStringList{"--simulate=378+input", "set", "2=1"} << 1;
        QTest::newRow("set data=, lines are inputs") << QStringList{"--simulate=378+input", "set", "data=1"} << 1;
        QTest::newRow("pulse, lines are inputs") << QStringList{"--simulate=378+input", "pulse", "1"} << 1;
        QTest::newRow("watch --input, lines cannot turn")
            << QStringList{"--simulate=378:spp", "watch", "--input", "--duration=0.1"} << 1;
        QTest::newRow("timing self-test, lines are inputs") << QStringList{"--simulate=378+input", "--selftest=timing"} << 1;
        QTest::newRow("set, wrong level") << QStringList{"--simulate=378", "set", "2=5"} << 2;
        QTest::newRow("pulse, wrong code") << QStringList{"--simulate=378", "pulse", "256"} << 2;
        QTest::newRow("watch, wrong interval") << QStringList{"--simulate=378", "watch", "--interval=soon"} << 2;
        QTest::newRow("self-test, no such plug") << QStringList{"--simulate=378", "--selftest=/nonexistent/plug"} << 2;
    }
    void exitStatusesFollowOneRule()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        const ProgramRun run = RunKelvaro(arguments);
        QVERIFY2(run.exitCode == status, qPrintable(QString::number(run.exitCode) + ": " + run.errLines.join('\n')));
    }

    void programTimingTest_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plug") << "378+loopback" << 0 << "Write to input: min ";
        QTest::newRow("no plug") << "378" << 1 << "No figures: pin 15 does not follow pin 2";
    }
    void programTimingTest()
    {
        QFETCH(QString, ports);
        QFETCH(int, status);
        QFETCH(QString, shown);
        const ProgramRun run = RunKelvaro({"--simulate=" + ports, "--selftest=timing"});
        QCOMPARE(run.exitCode, status);
        QVERIFY2(run.out.contains(shown), qPrintable(run.out));
        QVERIFY(run.out.endsWith(QLatin1String("Data register restored as it was; control not written.\n")));
    }

    void programGetShowsHexAndDecimal()
    {
        const ProgramRun run = RunKelvaro({"--simulate=378", "get"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(QLatin1String("data     0x378  0x00    0\nstatus   0x379  0x7F  127\n"
                                                  "control  0x37A  0x0C   12\n")),
                 qPrintable(run.out));
    }

    // The trigger-code receiver: the data lines turned to input, then one line per
    // changed register, from the simulated sender's codes.
    void programWatchReceivesCodes()
    {
        const ProgramRun run = RunKelvaro(
            {"--simulate=378+codes=1,2:20ms", "watch", "--bytes", "--input", "--duration=0.3"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.errLines.join('\n').contains(QLatin1String("turned to input (control bit 5)")),
                 qPrintable(run.errLines.join('\n')));
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        const QRegularExpression change(QStringLiteral("^\\d+\\.\\d{6} data 0x0[012]->0x0[012]$"));
        for (const QString& line : lines)
            QVERIFY2(change.match(line).hasMatch(), qPrintable(line));
    }

    // On an ECP chip the lines turn in byte mode, and stay inputs after the watch: the
    // chip stays in byte mode, and a line on standard error says so.
    void programWatchInputSaysTheEcrStaysInByteMode()
    {
        const ProgramRun run = RunKelvaro({"--simulate=378:ecp+codes=1:20ms", "--trace", "watch", "--bytes", "--input",
                                           "--duration=0.1"});
        QCOMPARE(run.exitCode, 0);
        const QString err = run.errLines.join('\n');
        QVERIFY2(err.contains(QLatin1String("turned to input (control bit 5)")), qPrintable(err));
        QVERIFY2(run.errLines.last().startsWith(QLatin1String("kelvaro: the ECR of port 378 stays in PS/2 mode (0x35 "
                                                              "was 0x15)")),
                 qPrintable(err));
        QStringList ecrWrites;
        for (const QString& line : run.errLines) {
            if (line.startsWith(QLatin1String("write 0x77A")))
                ecrWrites << line;
        }
        QCOMPARE(ecrWrites.last(), QStringLiteral("write 0x77A <- 0x35"));
    }

    // A signal in the middle of a long pulse: the rest value is written back before
    // the program ends, and it says so.
    void signalDuringPulseWritesTheRestValue_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void signalDuringPulseWritesTheRestValue()
    {
        QFETCH(int, signal);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KELVARO_PROGRAM),
                      {"--simulate=378", "--trace", "pulse", "0x2A", "--width=600s", "--rest=0x05"});
        process.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains("write 0x378 <- 0x2A") && process.waitForReadyRead(20000))
            err += process.readAllStandardError();
        QVERIFY2(err.contains("write 0x378 <- 0x2A"), err.constData());
        ::kill(static_cast<pid_t>(process.processId()), signal);
        QVERIFY(process.waitForFinished(20000));
        err += process.readAllStandardError();
        QCOMPARE(process.exitCode(), 128 + signal);
        const QList<QByteArray> lines = err.split('\n');
        QList<QByteArray> writes;
        for (const QByteArray& line : lines) {
            if (line.startsWith("write"))
                writes << line;
        }
        QCOMPARE(writes, (QList<QByteArray>{"write 0x378 <- 0x2A", "write 0x378 <- 0x05"}));
        QVERIFY2(err.contains("one cut short") && err.contains("back at the rest value 0x05"), err.constData());
    }
};

QTEST_GUILESS_MAIN(TestPulseCommand)
#include "tst_pulsecommand.moc"
