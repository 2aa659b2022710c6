// SPDX-License-Identifier: GPL-3.0-or-later
#include "kelvaro/Version.h"
#include "ProgramRun.h"
#include "app/CommandLine.h"
#include "app/Application.h"
#include "app/DisplayCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <sys/io.h>
#include <unistd.h>

namespace {

// Puts the name "kelvaro" in front as the first entry of a real argument list, so callers pass
// only what a user would type after the program's name.
LaunchOptions Parse(const QStringList& arguments)
{
    return parseCommandLine(QStringList{QStringLiteral("kelvaro")} + arguments);
}

using Run = ProgramRun;

// Runs the built program as its own process through RunKelvaro, with a 20-second limit by default;
// variables are extra environment entries written as NAME=VALUE.
Run RunProgram(const QStringList& arguments, int timeoutMs = 20000, const QStringList& variables = {})
{
    return RunKelvaro(arguments, timeoutMs, variables);
}

} // namespace

// Two kinds of check: Parse calls the parser in this process and inspects the LaunchOptions it
// returns, while RunProgram starts the whole program and looks at its exit code, standard output
// and the lines of standard error.
class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // With no arguments the options aim at real hardware: no simulation, no trace, nothing to warn
    // of and nothing refused.
    void noArgumentsMeansRealPorts()
    {
        const LaunchOptions options = Parse({});
        QVERIFY(!options.simulate);
        QVERIFY(!options.trace);
        QVERIFY(options.warnings.isEmpty());
        QVERIFY(options.error.isEmpty());
    }

    // Each row gives the arguments, the number of simulated ports expected and whether the first
    // of them has a loopback plug.
    void simulate_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("ports");
        QTest::addColumn<bool>("loopbackOnFirst");
        // A bare --simulate gives one port with loopback; "=none" gives none at all but still
        // counts as simulating.
        QTest::newRow("bare") << QStringList{"--simulate"} << 1 << true;
        QTest::newRow("none") << QStringList{"--simulate=none"} << 0 << false;
        QTest::newRow("list") << QStringList{"--simulate=378:spp,3bc"} << 2 << false;
        // When the option repeats, only the last is kept: "--simulate=278" replaces the bare one,
        // so one port and no loopback.
        QTest::newRow("last one counts") << QStringList{"--simulate", "--simulate=278"} << 1 << false;
    }
    void simulate()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, ports);
        QFETCH(bool, loopbackOnFirst);
        const LaunchOptions options = Parse(arguments);
        QVERIFY(options.simulate);
        QVERIFY(options.error.isEmpty());
        QCOMPARE(int(options.simulatedPorts.size()), ports);
        // The loopback is compared only when there is a port, since front() on an empty list is
        // undefined.
        if (ports)
            QCOMPARE(options.simulatedPorts.front().loopback, loopbackOnFirst);
    }

    // The error column is a fragment that must appear in the error; mode is compared only when no
    // error is expected, so 0 in error rows is never checked.
    void access_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("error");
        QTest::newRow("default") << QStringList{} << int(AccessMode::Auto) << "";
        QTest::newRow("ppdev") << QStringList{"--access=ppdev"} << int(AccessMode::Ppdev) << "";
        QTest::newRow("direct") << QStringList{"--access", "direct"} << int(AccessMode::Direct) << "";
        // The last --access wins, so direct then auto ends as auto.
        QTest::newRow("auto, last wins") << QStringList{"--access=direct", "--access=auto"} << int(AccessMode::Auto) << "";
        QTest::newRow("unknown way") << QStringList{"--access=ioperm"} << 0
                                     << "--access: 'ioperm' is not one of auto, ppdev, direct";
        // A bad value is still an error when a later valid value follows; values are
        // case-sensitive, so PPDEV is refused.
        QTest::newRow("earlier bad value") << QStringList{"--access=PPDEV", "--access=ppdev"} << 0 << "'PPDEV'";
        // --access as the last argument has no value to take, and the error names the option.
        QTest::newRow("no value") << QStringList{"--access"} << 0 << "access";
    }
    void access()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, mode);
        QFETCH(QString, error);
        const LaunchOptions options = Parse(arguments);
        // An empty fragment is contained in any string, so the next line adds that the error is
        // empty exactly when none is expected.
        QVERIFY2(options.error.contains(error), qPrintable(options.error));
        QCOMPARE(options.error.isEmpty(), error.isEmpty());
        if (error.isEmpty())
            QCOMPARE(int(options.access), mode);
    }

    // Rows give the arguments, the number of warnings expected (zero in every row) and an error
    // fragment, where empty means no error.
    void warningsAndErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("warnings");
        QTest::addColumn<QString>("error");
        // Toolkit options and their values, single-dash or double-dash, are passed over without a
        // warning or an error.
        QTest::newRow("toolkit options pass") << QStringList{"-platform", "offscreen", "-style", "fusion"} << 0 << "";
        QTest::newRow("toolkit options, double dash") << QStringList{"--platform=offscreen", "-reverse", "--trace"}
                                                      << 0 << "";
        QTest::newRow("bad kind") << QStringList{"--simulate=378:epp"} << 0 << "'epp'";
        QTest::newRow("bad address") << QStringList{"--simulate=0xfffe"} << 0 << "'0xfffe'";
        QTest::newRow("port not hexadecimal") << QStringList{"--port=lpt1"} << 0 << "--port: bad port address 'lpt1'";
        // Port addresses are read as hexadecimal, so "lpt1" is refused as not hexadecimal and 0 as
        // zero.
        QTest::newRow("port zero") << QStringList{"--port=0"} << 0 << "zero";
        QTest::newRow("port past FFFF") << QStringList{"--port=FFFE"} << 0 << "pass FFFF";
        // D000 and d000 are the same address, so the list names one port twice; the part after '/'
        // is the ECR address the next rows test.
        QTest::newRow("port twice") << QStringList{"--port=D000,d000/D008"} << 0 << "twice";
        // 0x37B is 0x378 plus 3, so it is not a multiple of 4, and the message gives that rule.
        QTest::newRow("port not aligned") << QStringList{"--port=37B"} << 0 << "'37B' (a port starts at a multiple of 4";
        QTest::newRow("simulated port not aligned") << QStringList{"--simulate=BAD"} << 0 << "'BAD' (a port starts";
        QTest::newRow("port ECR past FFFF") << QStringList{"--port=D000/FFFE"} << 0 << "'FFFE'";
        QTest::newRow("duplicate") << QStringList{"--simulate=378,378"} << 0 << "twice";
    }
    void warningsAndErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, warnings);
        QFETCH(QString, error);
        const LaunchOptions options = Parse(arguments);
        QCOMPARE(options.warnings.size(), warnings);
        if (error.isEmpty())
            QVERIFY(options.error.isEmpty());
        else
            QVERIFY2(options.error.contains(error), qPrintable(options.error));
        // --trace is set whenever it was given, even beside toolkit options in the double-dash
        // row.
        if (arguments.contains(QStringLiteral("--trace")))
            QVERIFY(options.trace);
    }

    // A mistyped option must never let the program go on to the real ports.
    void anythingUnknownIsAnError_data()
    {
        // Rows give the arguments, a fragment the error must hold and the option or command that
        // "did you mean" must offer.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("suggestion"); // empty: none may be offered
        QTest::newRow("misspelt") << QStringList{"--simulat=378", "--trace"} << "'--simulat=378'" << "--simulate";
        QTest::newRow("upper case") << QStringList{"--SIMULATE=378"} << "'--SIMULATE=378'" << "--simulate";
        QTest::newRow("colon") << QStringList{"--simulate:378"} << "'--simulate:378'" << "--simulate";
        // An em dash in place of the two hyphens is still near enough to --simulate for a
        // suggestion.
        QTest::newRow("em dash") << QStringList{"\u2014simulate=378"} << "'\u2014simulate=378'" << "--simulate";
        QTest::newRow("single dash") << QStringList{"-tracee"} << "'-tracee'" << "--trace";
        QTest::newRow("far from anything") << QStringList{"--frobnicate"} << "'--frobnicate'" << "";
        QTest::newRow("swapped letters") << QStringList{"--simualte"} << "'--simualte'" << "--simulate";
        QTest::newRow("stray argument") << QStringList{"lpt1"} << "unknown argument 'lpt1'" << "";
        // Commands get suggestions as options do: swapped letters, capitals and a missing letter
        // each lead to the nearest command.
        QTest::newRow("command with swapped letters") << QStringList{"wacth"} << "unknown argument 'wacth'" << "watch";
        QTest::newRow("command in capitals") << QStringList{"GET"} << "unknown argument 'GET'" << "get";
        QTest::newRow("command one letter short") << QStringList{"st", "2=1"} << "unknown argument 'st'" << "set";
        // After "--" every word is an argument, not an option, so --trace there is an unknown
        // argument and gets no suggestion.
        QTest::newRow("after --") << QStringList{"--", "--trace"} << "unknown argument '--trace'" << "";
        // A flag that takes no value is refused when given one.
        QTest::newRow("flag with a value") << QStringList{"--trace=1"} << "--trace" << "";
        QTest::newRow("toolkit option without its value") << QStringList{"-platform"} << "platform" << "";
        // As with --access, a bad value is an error whichever side of a good one it stands.
        QTest::newRow("earlier bad value") << QStringList{"--simulate=bogus", "--simulate=378"} << "'bogus'" << "";
        QTest::newRow("later bad value") << QStringList{"--simulate=378", "--simulate=3bx"} << "'3bx'" << "";
    }
    void anythingUnknownIsAnError()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QFETCH(QString, suggestion);
        const LaunchOptions options = Parse(arguments);
        QVERIFY2(options.error.contains(error), qPrintable(options.error));
        // The error must be one line, with no line break in it.
        QVERIFY(!options.error.contains(QLatin1Char('\n')));
        // A suggestion appears exactly when the row expects one; rows with an empty suggestion
        // must not get one.
        QCOMPARE(options.error.contains(QLatin1String("did you mean")), !suggestion.isEmpty());
        if (!suggestion.isEmpty())
            QVERIFY2(options.error.contains(QStringLiteral("did you mean %1?").arg(suggestion)),
                     qPrintable(options.error));
    }

    // A path or a name ending in .vcd or .csv is a recording to show, with the decoders
    // given beside it; a stray word is still an error, and so is a decoder that is not one.
    void recordings_data()
    {
        // Rows give the arguments, the recordings and decoder specs expected, and an error
        // fragment, where empty means accepted.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("recordings");
        QTest::addColumn<QStringList>("decoders");
        QTest::addColumn<QString>("error");
        QTest::newRow("a VCD") << QStringList{"run.vcd"} << QStringList{"run.vcd"} << QStringList{} << "";
        // A path such as /tmp/run counts as a recording even without an extension, and the
        // extension check ignores case, as "b.CSV" shows.
        QTest::newRow("a path and a CSV") << QStringList{"--simulate", "/tmp/run", "b.CSV"} << QStringList{"/tmp/run", "b.CSV"}
                                          << QStringList{} << "";
        QTest::newRow("with a decoder") << QStringList{"run.vcd", "--decode=spi:clk=10:mosi=12"} << QStringList{"run.vcd"}
                                        << QStringList{"spi:clk=10:mosi=12"} << "";
        // --decode=list beside a recording is an error: the list goes only with the decode command
        // alone.
        QTest::newRow("decoder list") << QStringList{"run.vcd", "--decode=list"} << QStringList{} << QStringList{}
                                      << "--decode=list goes with decode alone";
        // A decoder spec that names a channel without a pin, as in "spi:clk", is refused with a
        // message naming --decode.
        QTest::newRow("bad decoder") << QStringList{"run.vcd", "--decode=spi:clk"} << QStringList{} << QStringList{}
                                     << "--decode";
        QTest::newRow("a stray word too") << QStringList{"run.vcd", "lpt1"} << QStringList{} << QStringList{}
                                          << "unknown argument 'lpt1'";
    }
    void recordings()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, recordings);
        QFETCH(QStringList, decoders);
        QFETCH(QString, error);
        const LaunchOptions options = Parse(arguments);
        // Error rows stop after the fragment check, since their recording and decoder columns are
        // left empty.
        if (!error.isEmpty()) {
            QVERIFY2(options.error.contains(error), qPrintable(options.error));
            return;
        }
        QVERIFY2(options.error.isEmpty(), qPrintable(options.error));
        QCOMPARE(options.recordings, recordings);
        QCOMPARE(options.recordingDecoders, decoders);
        // Showing recordings is neither a command nor a decode request.
        QVERIFY(options.command.isEmpty());
        QVERIFY(!options.decodeCommand.requested);
    }

    // The whole program: one line, status 2, and not one register access traced.
    void mistypedOptionEndsBeforeAnyPortAccess()
    {
        // Because --trace is given, any register access would add a line to standard error, so a
        // count of one shows none happened.
        const Run run = RunProgram({QStringLiteral("--simulat=378"), QStringLiteral("--trace")});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.errLines.size(), 1);
        QVERIFY2(run.errLines[0].contains(QLatin1String("did you mean --simulate?")), qPrintable(run.errLines[0]));
        QVERIFY(run.out.isEmpty());
    }

    // Root with an unclear invoking user ends before any port is touched, rather than stay root.
    void unclearInvokingUserEndsBeforeAnything()
    {
        // Only root reads the invoking user from the environment, so the check runs only as root.
        if (getuid() != 0)
            QSKIP("only root reads the invoking user from the environment");
        // SUDO_UID carries a leading '+', and the program must end with status 1, quoting that
        // value in its one line.
        const Run run = RunProgram({QStringLiteral("--simulate"), QStringLiteral("--trace")}, 20000,
                                   {QStringLiteral("SUDO_UID=+1000"), QStringLiteral("SUDO_GID=1000")});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errLines.size(), 1);
        QVERIFY2(run.errLines[0].contains(QLatin1String("SUDO_UID='+1000'")), qPrintable(run.errLines[0]));
    }

    // A hostile value cannot break the message into lines or reach the terminal raw.
    void hostileValueIsEchoedEscaped()
    {
        // The value holds a newline, a carriage return and an escape sequence, followed by 500
        // nines to force cutting.
        const QString hostile = QStringLiteral("37\n8\r\x1b[2J") + QString(500, QLatin1Char('9'));
        const Run run = RunProgram({QStringLiteral("--simulate=") + hostile});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.errLines.size(), 1);
        const QString line = run.errLines[0];
        // Control characters are echoed as the escapes \n, \r and \x1B, so the line stays whole
        // and the terminal receives no raw escape.
        QVERIFY2(line.contains(QLatin1String("'37\\n8\\r\\x1B[2J9")), qPrintable(line));
        // An ellipsis just before the closing quote shows where the value was cut.
        QVERIFY2(line.contains(QStringLiteral("\u2026'")), qPrintable(line));
        QVERIFY2(line.size() < 300, qPrintable(line));
        QVERIFY(!line.contains(QChar(0x1B)) && !line.contains(QLatin1Char('\r')));
    }

    // However long a value is, the line that echoes it is cut.
    void longValuesAreCutInEveryMessage_data()
    {
        // Each row puts a 100,000-character value into a different field, each checked on its own.
        QTest::addColumn<QStringList>("arguments");
        const QString ones(100000, QLatin1Char('1'));
        const QString word(100000, QLatin1Char('x'));
        QTest::newRow("level") << QStringList{"set", "2=" + ones};
        QTest::newRow("pin") << QStringList{"set", ones + "=1"};
        QTest::newRow("not PIN=LEVEL") << QStringList{"set", word};
        QTest::newRow("argument to get") << QStringList{"get", word};
        QTest::newRow("interval") << QStringList{"watch", "--interval=" + word};
        QTest::newRow("duration") << QStringList{"watch", "--duration=" + word};
        // The recording path lies under a directory that does not exist, so writing it fails and
        // its name is echoed.
        QTest::newRow("recording file") << QStringList{"watch", "--vcd=/nonexistent/" + word.left(3000)};
        QTest::newRow("pulse code") << QStringList{"pulse", word};
        QTest::newRow("width") << QStringList{"pulse", "1", "--width=" + word};
        QTest::newRow("count") << QStringList{"pulse", "1", "--count=" + ones, "--every=1s"};
        QTest::newRow("every") << QStringList{"pulse", "1", "--count=2", "--every=" + word};
        QTest::newRow("rest") << QStringList{"pulse", "1", "--rest=" + ones};
        QTest::newRow("trigger") << QStringList{"watch", "--trigger=" + word};
        QTest::newRow("stop trigger") << QStringList{"watch", "--stop-trigger=data=" + ones};
        QTest::newRow("set data=") << QStringList{"set", "data=" + ones};
        // The simulation's own options (codes, clock, plug) echo their values cut as well.
        QTest::newRow("codes") << QStringList{"--simulate=378+codes=" + ones + ":10ms", "get"};
        QTest::newRow("clock") << QStringList{"--simulate=378+clock=11:" + ones, "get"};
        QTest::newRow("plug") << QStringList{"--simulate=378+plug=" + word, "get"};
    }
    void longValuesAreCutInEveryMessage()
    {
        QFETCH(QStringList, arguments);
        // --simulate is added so that nothing reaches a real port even if a row were accepted.
        const Run run = RunProgram(arguments + QStringList{"--simulate"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.errLines.size(), 1);
        QVERIFY2(run.errLines[0].size() < 300, qPrintable(run.errLines[0].left(300)));
        // The ellipsis shows the value was cut, not merely short.
        QVERIFY(run.errLines[0].contains(QStringLiteral("\u2026")));
    }

    void malformedPortsEndBeforeAnything()
    {
        // "epp" is not a port kind the parser accepts (see the "bad kind" row), so the program
        // ends with status 2 before the trace records any access.
        const Run run = RunProgram({QStringLiteral("--simulate=378:epp"), QStringLiteral("--trace")});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.errLines.size(), 1);
        QVERIFY(run.errLines[0].contains(QLatin1String("'epp'")));
        QVERIFY(run.out.isEmpty());
    }

    void versionAndHelp()
    {
        // The expected version line is built at compile time from the KELVARO_VERSION macro by
        // joining string literals.
        const Run version = RunProgram({QStringLiteral("--version")});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out.trimmed(), QStringLiteral("kelvaro " KELVARO_VERSION));
        const Run help = RunProgram({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        // The help must name the simulation, trace, version and access options and the loopback
        // and ppdev words.
        for (const char* option : {"--simulate", "--trace", "--version", "loopback", "--access <MODE>", "ppdev"})
            QVERIFY2(help.out.contains(QLatin1String(option)), option);
        // --help leaves out toolkit options such as platformtheme; --help-all shows more and keeps
        // --simulate.
        QVERIFY(!help.out.contains(QLatin1String("platformtheme")));
        const Run helpAll = RunProgram({QStringLiteral("--help-all")});
        QCOMPARE(helpAll.exitCode, 0);
        QVERIFY(helpAll.out.contains(QLatin1String("--simulate")));
    }

    // One usage line per way to run the program: never the commands strung together.
    void helpHasOneUsageLinePerCommand()
    {
        // The usage block is the "Usage: " line plus the lines after it indented by seven spaces,
        // which is the width of "Usage: ".
        const Run help = RunProgram({QStringLiteral("--help")});
        QCOMPARE(help.exitCode, 0);
        QStringList usage;
        for (const QString& line : help.out.split(QLatin1Char('\n'))) {
            // mid(7) drops that prefix, and the first line after the block ends the loop.
            if (line.startsWith(QLatin1String("Usage: ")) || (!usage.isEmpty() && line.startsWith(QLatin1String("       "))))
                usage << line.mid(7);
            else if (!usage.isEmpty())
                break;
        }
        for (const char* command : {"get", "set", "watch"}) {
            // \b matches only whole words, so a command is not found inside a longer word.
            const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(QLatin1String(command)));
            // Exactly one usage line names each command, and it begins with the program and
            // "[options]" before the command.
            QCOMPARE(usage.filter(word).size(), 1);
            QVERIFY2(usage.filter(word).constFirst().startsWith(QStringLiteral("kelvaro [options] %1").arg(QLatin1String(command))),
                     qPrintable(usage.join(QLatin1Char('|'))));
        }
        // A bare "kelvaro [options]" line stands for running without a command.
        QVERIFY(usage.contains(QStringLiteral("kelvaro [options]")));
        // The value of --simulate may be left out, and the help says so.
        QVERIFY2(help.out.contains(QLatin1String("  --simulate[=PORTS]  ")), qPrintable(help.out));
        QVERIFY(!help.out.contains(QLatin1String("--simulate <PORTS>")));
    }

    // "kelvaro COMMAND --help" shows that command's options, and no other command's.
    void commandHelp_data()
    {
        // Rows give the arguments, how the usage line must begin, the options that must be listed
        // as "  OPTION ", and options that must not appear at all.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QStringList>("own");
        QTest::addColumn<QStringList>("others");
        const QStringList watchOptions{"--interval", "--duration", "--vcd", "--csv", "--force"};
        QTest::newRow("get") << QStringList{"get", "--help"} << "kelvaro [options] get [--json]"
                             << QStringList{"--json"} << watchOptions;
        // set has no options of its own to list, and neither the watch options nor --json may
        // show.
        QTest::newRow("set without pins") << QStringList{"set", "--help"} << "kelvaro [options] set PIN=LEVEL..."
                                          << QStringList{} << watchOptions + QStringList{"--json"};
        // --help before the command works as well as after it.
        QTest::newRow("watch, help first") << QStringList{"--help", "watch"} << "kelvaro [options] watch [--interval"
                                           << watchOptions << QStringList{"--json", "--selftest"};
        // -h acts like --help, even after a port option.
        QTest::newRow("-h after a port option") << QStringList{"--simulate", "watch", "-h"}
                                                << "kelvaro [options] watch" << watchOptions << QStringList{"--json"};
    }
    void commandHelp()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, usage);
        QFETCH(QStringList, own);
        QFETCH(QStringList, others);
        const Run run = RunProgram(arguments);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.errLines.isEmpty(), qPrintable(run.errLines.join(QLatin1Char('\n'))));
        QVERIFY2(run.out.startsWith(QStringLiteral("Usage: ") + usage), qPrintable(run.out));
        // Only one usage line: the command's own, never the whole list.
        QCOMPARE(run.out.count(QLatin1String("Usage:")), 1);
        for (const QString& option : own)
            QVERIFY2(run.out.contains(QStringLiteral("  %1 ").arg(option)), qPrintable(option));
        for (const QString& option : others)
            QVERIFY2(!run.out.contains(option), qPrintable(option));
        // The options every command shares are named, and no line runs past 79 columns.
        for (const char* shared : {"--simulate[=PORTS]", "--port=PORTS", "--access=MODE", "--trace", "--names=FILE"})
            QVERIFY2(run.out.contains(QLatin1String(shared)), shared);
        // Usage lines may run long; every other line must fit in 79 columns.
        for (const QString& line : run.out.split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 79 || line.startsWith(QLatin1String("Usage:")), qPrintable(line));
    }

    // --help-all names the toolkit's options with their value placeholders beside the program's
    // own.
    void helpAllNamesTheToolkitOptions()
    {
        const Run run = RunProgram({QStringLiteral("--help-all")});
        QCOMPARE(run.exitCode, 0);
        for (const char* option : {"--simulate", "-platform VALUE", "-style VALUE", "-reverse"})
            QVERIFY2(run.out.contains(QLatin1String(option)), option);
    }

    // The trace shows, before the window's first reads, that interrupts were turned
    // off on the port. Run with no display: the window waits on a headless platform.
    void displayProblem_data()
    {
        // Rows give the arguments, the platform setting, the X11 display and the Wayland display
        // passed to the check, and whether a problem is expected.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<bool>("problem");
        QTest::newRow("nothing set") << QStringList{} << "" << "" << "" << true;
        QTest::newRow("DISPLAY set") << QStringList{} << "" << ":0" << "" << false;
        QTest::newRow("Wayland only") << QStringList{} << "" << "" << "wayland-0" << false;
        // Asking for xcb without an X11 display is a problem, even though Wayland is there.
        QTest::newRow("xcb without DISPLAY") << QStringList{} << "xcb" << "" << "wayland-0" << true;
        QTest::newRow("xcb with -display") << QStringList{"-display", ":1"} << "xcb" << "" << "" << false;
        QTest::newRow("wayland without server") << QStringList{} << "wayland" << ":0" << "" << true;
        // A ';' list of platforms is a fallback: wayland fails without a Wayland display, but xcb
        // is reached through DISPLAY.
        QTest::newRow("fallback list reaches xcb") << QStringList{} << "wayland;xcb" << ":0" << "" << false;
        QTest::newRow("offscreen needs none") << QStringList{} << "offscreen" << "" << "" << false;
        // A -platform argument outranks the platform setting; the next row shows the reverse case
        // as a problem.
        QTest::newRow("-platform over the environment") << QStringList{"-platform", "offscreen"} << "xcb" << ""
                                                        << "" << false;
        QTest::newRow("--platform=xcb over offscreen") << QStringList{"--platform=xcb"} << "offscreen" << ""
                                                       << "" << true;
    }
    void displayProblem()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(bool, problem);
        // The :: reaches the free function displayProblem rather than this class's slot of the
        // same name.
        const QString line =
            ::displayProblem(QStringList{QStringLiteral("kelvaro")} + arguments, {platform, display, wayland, {}});
        QCOMPARE(!line.isEmpty(), problem);
        // Every problem line offers "-platform offscreen" as a way out.
        if (problem)
            QVERIFY2(line.startsWith(QLatin1String("no display: ")) && line.contains(QLatin1String("-platform offscreen")),
                     qPrintable(line));
    }

    // A display that is there but whose plug-in is not: the line names the package.
    void missingPlatformPlugin_data()
    {
        // Rows add the platform plug-ins installed and the package whose name the line must give,
        // where empty means no problem.
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QStringList>("plugins");
        QTest::addColumn<QString>("package"); // empty: no problem
        const QStringList base{"xcb", "offscreen", "minimal"};
        const QStringList all = base + QStringList{"wayland", "wayland-egl"};
        QTest::newRow("Wayland alone, no plug-in") << "" << "" << "wayland-0" << base << "qt6-wayland";
        QTest::newRow("Wayland alone, plug-in there") << "" << "" << "wayland-0" << all << "";
        QTest::newRow("wayland named, no plug-in") << "wayland" << ":0" << "wayland-0" << base << "qt6-wayland";
        QTest::newRow("wayland-egl named, no plug-in") << "wayland-egl" << "" << "wayland-0" << base << "qt6-wayland";
        // With xcb next in the fallback list and an X11 display present, the missing Wayland
        // plug-in does no harm.
        QTest::newRow("fallback to X11 covers it") << "wayland;xcb" << ":0" << "wayland-0" << base << "";
        // X11 with no xcb plug-in names libqt6gui6 instead of qt6-wayland.
        QTest::newRow("X11 without its plug-in") << "" << ":0" << "" << QStringList{"offscreen"} << "libqt6gui6";
        // An empty list means the installed plug-ins are not known, and then nothing is reported.
        QTest::newRow("plug-ins not known") << "" << "" << "wayland-0" << QStringList{} << "";
    }
    void missingPlatformPlugin()
    {
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QStringList, plugins);
        QFETCH(QString, package);
        const QString line = ::displayProblem({QStringLiteral("kelvaro")}, {platform, display, wayland, plugins});
        QCOMPARE(line.isEmpty(), package.isEmpty());
        if (!package.isEmpty())
            QVERIFY2(line.startsWith(QLatin1String("no display: ")) && line.contains(QStringLiteral("package %1").arg(package)),
                     qPrintable(line));
    }

    // With Wayland the only display, the toolkit is asked for it rather than its X11 default.
    void platformToChoose_data()
    {
        // Chosen is the platform to ask the toolkit for; empty means the toolkit's own choice is
        // left alone.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Wayland alone") << QStringList{} << "" << "" << "wayland-0" << "wayland";
        // With X11 there too, nothing is chosen, and the same holds whenever a display or platform
        // is named.
        QTest::newRow("X11 too: the toolkit's choice") << QStringList{} << "" << ":0" << "wayland-0" << "";
        QTest::newRow("-display named") << QStringList{"-display", ":1"} << "" << "" << "wayland-0" << "";
        QTest::newRow("platform named") << QStringList{} << "xcb" << "" << "wayland-0" << "";
        QTest::newRow("-platform named") << QStringList{"-platform", "offscreen"} << "" << "" << "wayland-0" << "";
        QTest::newRow("nothing") << QStringList{} << "" << "" << "" << "";
    }
    void platformToChoose()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, chosen);
        QCOMPARE(::platformToChoose(QStringList{QStringLiteral("kelvaro")} + arguments, {platform, display, wayland, {}}),
                 chosen);
    }

    // One line and its own status, before any register is read or written (the trace
    // would show it); never the toolkit's abort. An unreachable server is found by
    // the toolkit itself.
    void noDisplayEndsWithOneLine_data()
    {
        // Each row is a set of environment entries for the program's run.
        QTest::addColumn<QStringList>("environment");
        QTest::newRow("DISPLAY empty") << QStringList{"DISPLAY="};
        // The row assumes no X server listens at :97; the toolkit finds that out itself.
        QTest::newRow("no server at :97") << QStringList{"DISPLAY=:97"};
        QTest::newRow("-platform xcb named") << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=:97"};
    }
    void noDisplayEndsWithOneLine()
    {
        QFETCH(QStringList, environment);
        const Run run = RunProgram({QStringLiteral("--simulate"), QStringLiteral("--trace")}, 20000, environment);
        // EXIT_NO_DISPLAY is the program's own status for this case, separate from the 1 and 2
        // used elsewhere.
        QCOMPARE(run.exitCode, int(EXIT_NO_DISPLAY));
        QCOMPARE(run.errLines.size(), 1);
        // The one line carries the program's "kelvaro: " prefix and begins with "no display: ".
        QVERIFY2(run.errLines[0].startsWith(QLatin1String("kelvaro: no display: ")), qPrintable(run.errLines[0]));
    }

    // The window's trace is read live: the window runs offscreen and is killed once its first
    // reads are seen.
    void traceShowsEveryAccessAsItHappens()
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KELVARO_PROGRAM), {QStringLiteral("--simulate=3bc"), QStringLiteral("--trace")});
        QString err;
        const QString windowReads = QStringLiteral("read  0x3BC -> 0x00\nread  0x3BD -> 0x7F\nread  0x3BE -> 0x0C\n");
        // Up to 200 waits of 100 ms, about 20 seconds, for the window's three register reads to
        // appear.
        for (int i = 0; i < 200 && !err.contains(windowReads); ++i) {
            process.waitForReadyRead(100);
            err += QString::fromLocal8Bit(process.readAllStandardError());
        }
        process.kill();
        process.waitForFinished();
        // Control is read, then written back with the same 0x0C, right before the window's reads
        // start.
        QVERIFY2(err.contains(QStringLiteral("read  0x3BE -> 0x0C\nwrite 0x3BE <- 0x0C\n") + windowReads), qPrintable(err));
        // The write to control comes after the data register is set to 0x00.
        QVERIFY(err.indexOf(QLatin1String("write 0x3BE")) > err.indexOf(QLatin1String("write 0x3BC <- 0x00")));
    }

    // The register traffic of set, as --trace shows it: the reads of the port choice,
    // then one read of control (are the data lines outputs?), one read and one write of
    // data, and one write of control (pin 14 is inverted).
    void setShowsItsTrafficInTheTrace()
    {
        // With --trace, register accesses show on standard error and nothing is printed on
        // standard output.
        const Run run = RunProgram({"set", "2=1", "14=0", "--simulate", "--trace"});
        QCOMPARE(run.exitCode, 0);
        // 2=1 sets data bit 0, so 0x00 becomes 0x01; 14=0 on the inverted pin sets a control bit,
        // so 0x0C becomes 0x0E.
        QCOMPARE(run.errLines, (QStringList{"read  0x378 -> 0x00", "read  0x379 -> 0x87", "read  0x37A -> 0x0C",
                                            "kelvaro: port 0x378", "read  0x37A -> 0x0C", "read  0x378 -> 0x00",
                                            "write 0x378 <- 0x01", "write 0x37A <- 0x0E"}));
        QVERIFY(run.out.isEmpty());
    }

    // Data lines turned to input: set refuses to drive them, get calls them inputs.
    void dataLinesAsInputsAreInputs()
    {
        // Under +input, control reads 0x2C, which is 0x0C plus 0x20, and set ends with status 1.
        const Run set = RunProgram({"set", "2=1", "--simulate=378+input", "--trace"});
        QCOMPARE(set.exitCode, 1);
        // mid(3, 2) skips the three reads of the port choice; six lines in all, the last being the
        // refusal, and no write.
        QCOMPARE(set.errLines.mid(3, 2), (QStringList{"kelvaro: port 0x378", "read  0x37A -> 0x2C"}));
        QCOMPARE(set.errLines.size(), 6);
        QVERIFY2(set.errLines[5].contains(QLatin1String("turn them to output first")), qPrintable(set.errLines[5]));
        const Run get = RunProgram({"get", "--simulate=378+input"});
        QCOMPARE(get.exitCode, 0);
        QVERIFY2(get.out.contains(QLatin1String("pin 2  D0  in  ")) && get.out.contains(QLatin1String("pin 9  D7  in  "))
                     && get.out.contains(QLatin1String("pin 1  nStrobe  out  ")),
                 qPrintable(get.out));
        const Run json = RunProgram({"get", "--json", "--simulate=378+input"});
        const QJsonArray pins = QJsonDocument::fromJson(json.out.toUtf8()).object().value(QLatin1String("pins")).toArray();
        // Index 1 is pin 2 (index 0 is pin 1, as pins[10] is pin 11 below), and JSON calls it
        // "in".
        QCOMPARE(pins[1].toObject().value(QLatin1String("direction")).toString(), QStringLiteral("in"));
    }

    // A command takes the port named with --port, or a card away from the classic
    // addresses, without reading any other port first.
    void commandsTakeTheNamedPortOrACard_data()
    {
        // Rows give the arguments and the port line the command must report first.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("used");
        QTest::newRow("--port") << QStringList{"get", "--simulate=378,D000:ecp", "--port=D000", "--trace"}
                                << QStringLiteral("kelvaro: port 0xD000");
        QTest::newRow("card only") << QStringList{"get", "--simulate=D000:ecp", "--trace"}
                                   << QStringLiteral("kelvaro: port 0xD000");
    }
    void commandsTakeTheNamedPortOrACard()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, used);
        const Run run = RunProgram(arguments);
        QCOMPARE(run.exitCode, 0);
        // The whole standard error is compared, so the port line comes first and no port other
        // than 0xD000 is read.
        QCOMPARE(run.errLines, (QStringList{used, "read  0xD000 -> 0x00", "read  0xD001 -> 0x7F",
                                            "read  0xD002 -> 0x0C"}));
    }

    // What get prints agrees with the registers it read, in text and in JSON.
    void getPrintsWhatItRead()
    {
        const Run run = RunProgram({"get", "--simulate=378+loopback", "--trace"});
        QCOMPARE(run.exitCode, 0);
        // After the three reads of the port choice, get reads data, status and control once each,
        // in that order.
        QCOMPARE(run.errLines.mid(3), (QStringList{"kelvaro: port 0x378", "read  0x378 -> 0x00",
                                                   "read  0x379 -> 0x87", "read  0x37A -> 0x0C"}));
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Three register lines followed by one line for each of the 17 pins.
        QCOMPARE(lines.size(), 3 + 17);
        // Each register line gives the name, the address, then the value in hex and decimal: 0x87
        // is 135.
        QCOMPARE(lines[1], QStringLiteral("status   0x379  0x87  135"));
        // status 0x87: pin 11 (bit 7, inverted) low, the other inputs low; control 0x0C:
        // pins 1 and 14 high (bits clear, inverted), 16 high, 17 low (bit 3 set, inverted).
        const char* expected[] = {"pin 1  nStrobe  out  1", "pin 2  D0  out  0", "pin 10  nAck  in  0",
                                  "pin 11  Busy  in  0", "pin 14  nAutoFd  out  1", "pin 16  nInit  out  1",
                                  "pin 17  nSelectIn  out  0"};
        for (const char* line : expected)
            QVERIFY2(lines.contains(QLatin1String(line)), line);

        const Run json = RunProgram({"get", "--json", "--simulate=378:spp"});
        QCOMPARE(json.exitCode, 0);
        const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
        // A plain spp port with no plug gives status 0x7F, where the loopback plug gave 0x87.
        QCOMPARE(object.value(QLatin1String("status")).toInt(), 0x7F); // every input floats high
        const QJsonArray pins = object.value(QLatin1String("pins")).toArray();
        QCOMPARE(pins.size(), 17);
        // Index 10 is pin 11, Busy; its level is 1.
        QCOMPARE(pins[10].toObject().value(QLatin1String("name")).toString(), QStringLiteral("Busy"));
        QCOMPARE(pins[10].toObject().value(QLatin1String("level")).toInt(), 1);
    }

    // A mistake on the command line: one line, status 2, and not one port access.
    void commandMistakesTouchNoPort_data()
    {
        // Each row is refused with status 2: an unknown command, a pin or level the set command
        // refuses, a bad interval, a file it cannot write or read.
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown command") << QStringList{"frob"};
        QTest::newRow("bad pin") << QStringList{"set", "30=1"};
        QTest::newRow("input pin") << QStringList{"set", "2=1", "13=1"};
        QTest::newRow("bad level") << QStringList{"set", "2=on"};
        QTest::newRow("bad interval") << QStringList{"watch", "--interval=-5"};
        QTest::newRow("unwritable file") << QStringList{"watch", "--vcd=/nonexistent/dir/x.vcd"};
        QTest::newRow("unreadable names") << QStringList{"get", "--names=/nonexistent/names"};
    }
    void commandMistakesTouchNoPort()
    {
        QFETCH(QStringList, arguments);
        // --trace is added so any register access would add a line, and the single line proves
        // there was none.
        const Run run = RunProgram(arguments + QStringList{"--simulate", "--trace"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.errLines.size(), 1);
        QVERIFY2(run.errLines[0].startsWith(QLatin1String("kelvaro: ")), qPrintable(run.errLines[0]));
        QVERIFY(run.out.isEmpty());
    }

    // Without --force a recording must not replace an existing file; with it the file is replaced.
    void recordingNeverReplacesAFileUnasked()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mine.vcd"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
        file.close();
        // The refusal must leave the file's bytes exactly as written.
        const Run refused = RunProgram({"watch", "--vcd=" + path, "--duration=0.01", "--simulate", "--trace"});
        QCOMPARE(refused.exitCode, 2);
        QCOMPARE(refused.errLines.size(), 1);
        QVERIFY(refused.errLines[0].contains(QLatin1String("already exists")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me\n"));
        file.close();
        const Run forced = RunProgram({"watch", "--vcd=" + path, "--duration=0.01", "--force", "--simulate"});
        QCOMPARE(forced.exitCode, 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // After the forced run the file is a recording: it begins with the VCD "$date" header.
        QVERIFY(file.readAll().startsWith("$date"));
    }

    // A reader that goes away ends the watch without a word.
    void watchIntoAClosedPipeEndsQuietly()
    {
        // head -1 closes the pipe after one line; PIPESTATUS[0] gives the program's status, not
        // head's.
        QProcess shell;
        shell.start(QStringLiteral("/bin/bash"),
                    {"-c", QStringLiteral("'%1' watch --simulate=378+clock=11:1ms --interval=0 --names= | "
                                          "head -1; echo status ${PIPESTATUS[0]}")
                               .arg(QStringLiteral(KELVARO_PROGRAM))});
        QVERIFY(shell.waitForFinished(20000));
        const QStringList out = QString::fromLocal8Bit(shell.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(out.size(), 2);
        // The one line read is a pin 11 change: seconds with six decimals, then the old and new
        // level and the pin's name.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d{6} pin 11 [01]->[01] Busy$")).match(out[0]).hasMatch(),
                 qPrintable(out[0]));
        QCOMPARE(out[1], QStringLiteral("status 0"));
        // Standard error holds only the port line, with nothing about the closed pipe.
        QCOMPARE(QString::fromLocal8Bit(shell.readAllStandardError()), QStringLiteral("kelvaro: port 0x378\n"));
    }

    // SIGTERM (as Ctrl-C) ends the watch with a whole file and the summary.
    void watchEndsWholeOnTerminate()
    {
        // QProcess::terminate sends SIGTERM; the test waits until three lines are printed so that
        // some changes are recorded.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.vcd"));
        QProcess process;
        process.start(QStringLiteral(KELVARO_PROGRAM), {"watch", "--simulate=378+clock=11:2ms", "--vcd=" + path});
        QString out;
        for (int i = 0; i < 200 && out.count(QLatin1Char('\n')) < 3; ++i) {
            process.waitForReadyRead(100);
            out += QString::fromLocal8Bit(process.readAllStandardOutput());
        }
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        // A normal exit with status 0, not a death by the signal.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        // The summary on standard error gives pin 11's edge count and the number of samples.
        QVERIFY2(QRegularExpression(QStringLiteral("pin 11 Busy: \\d+ edges\n\\d+ samples in ")).match(err).hasMatch(),
                 qPrintable(err));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray vcd = file.readAll();
        // The header closes and the dump of initial values starts at time 0.
        QVERIFY(vcd.contains("$enddefinitions $end\n#0\n$dumpvars\n"));
        QVERIFY(vcd.endsWith('\n'));
        const QList<QByteArray> lines = vcd.split('\n');
        // The last element is empty after the final newline, so the one before it is the end time.
        QVERIFY(lines[lines.size() - 2].startsWith('#')); // the end time
        // "1+" and "0+" are value changes for the signal named '+', and at least three are
        // expected.
        QVERIFY(vcd.count("\n1+\n") + vcd.count("\n0+\n") >= 3);
    }

    // Headless (-platform offscreen or minimal) a refusal at start-up is a line and
    // status 1: a box there would wait for someone who cannot see it.
    void headlessRefusalEndsWithALine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        // Each headless platform gets two rows: no port to use, and ppdev access with nothing
        // listed.
        for (const char* platform : {"offscreen", "minimal"}) {
            QTest::addRow("%s, no port", platform) << QStringList{"-platform", platform, "--simulate=none"}
                                                   << "no parallel port was found";
            QTest::addRow("%s, no access", platform) << QStringList{"-platform", platform, "--access=ppdev"}
                                                     << "The kernel lists no parallel port";
        }
    }
    void headlessRefusalEndsWithALine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        // The ppdev row is skipped where the machine has parport devices or the kernel's parport
        // directory.
        if (arguments.contains(QLatin1String("--access=ppdev"))
            && (!QDir(QStringLiteral("/dev")).entryList({QStringLiteral("parport*")}, QDir::System).isEmpty()
                || QFileInfo::exists(QStringLiteral("/proc/sys/dev/parport"))))
            QSKIP("this machine has parallel ports: the program would use them");
        // Each run gets 10 seconds to end.
        const Run run = RunProgram(arguments, 10000);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errLines.join('\n').contains(line), qPrintable(run.errLines.join('\n')));
    }

    // Without a port permission the program explains how to get it, or that there is
    // no port access here at all, and ends before probing.
    void refusedOrMissingPortAccessEndsCleanly()
    {
        // If direct access to 0x378 is granted, the test gives it back and skips, since the
        // program would use real ports.
        if (ioperm(0x378, 3, 1) == 0) {
            ioperm(0x378, 3, 0);
            QSKIP("this machine grants port access: the program would drive real ports");
        }
        // The test also skips if any /dev/parport device opens for reading and writing.
        for (const QString& device : QDir(QStringLiteral("/dev")).entryList({QStringLiteral("parport*")}, QDir::System)) {
            if (QFile(QStringLiteral("/dev/") + device).open(QIODevice::ReadWrite))
                QSKIP("this machine lets us open a /dev/parport device: the program would drive it");
        }
        // ENOSYS from the calls above is taken as no direct port access on this machine at all.
        const bool unavailable = errno == ENOSYS;
        // With no arguments the program goes to real ports (see noArgumentsMeansRealPorts) and
        // must end with one line.
        const Run run = RunProgram({});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.errLines.size(), 1);
        const QString message = run.errLines.first();
        if (unavailable)
            QVERIFY2(message.contains(QLatin1String("no direct access")), qPrintable(message));
        else
            QVERIFY2(message.contains(QLatin1String("setcap")) && message.contains(QLatin1String("sudo")),
                     qPrintable(message));
        // Either way the line points to --simulate as a way to run.
        QVERIFY(message.contains(QLatin1String("--simulate")));
    }
};

// No GUI application object is built here; the window runs only inside the separate program
// processes.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
