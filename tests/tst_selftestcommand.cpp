// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramRun.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstring>
#include <sys/stat.h>

class TestSelfTestCommand : public QObject {
    Q_OBJECT
private:
    // Holds every plug file and the FIFO for the whole test case. QTemporaryDir removes it when it
    // is destroyed.
    QTemporaryDir m_dir;

    // Returns the file's full path, or an empty string if it cannot be opened or not all bytes
    // were written. initTestCase checks that the result is not empty.
    QString WriteFile(const QString& name, const QByteArray& text)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return {};
        return file.fileName();
    }

    // Puts the temporary directory's path in place of {dir}, then splits on each single space, so
    // every token in a row becomes one argument.
    QStringList Arguments(QString arguments)
    {
        return arguments.replace(QLatin1String("{dir}"), m_dir.path()).split(QLatin1Char(' '));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // good.plug has a comment, a reversed pair and pairs on two lines, which gives three
        // wires.
        QVERIFY(!WriteFile("good.plug", "# three wires\n15-2 3-13\n4-12\n").isEmpty());
        QVERIFY(!WriteFile("bad.plug", "2-15 3-26\n10-15 2-13\n").isEmpty());
        // The file starts with a UTF-8 byte order mark, which must be skipped before the first
        // pair.
        QVERIFY(!WriteFile("marked.plug", "\xEF\xBB\xBF" "2-15 3-13\n").isEmpty());
        // Holds 1000 words that are not pairs, to test how many errors are printed.
        QVERIFY(!WriteFile("words.plug", QByteArray("x ").repeated(1000)).isEmpty());
        // Cut at 64 KiB, the last pair would read "2-1": a wire the file never names.
        const QByteArray tail = "\n3-13 2-15\n";
        // Size: 1 + (65536 - 1 - 11 + 2) + 11 = 65538 bytes, two over 64 KiB. Cutting at 65536
        // drops "5\n" and leaves "2-1", so only a refusal of the whole file keeps that wrong wire
        // out.
        QVERIFY(!WriteFile("big.plug", "#" + QByteArray(64 * 1024 - 1 - tail.size() + 2, 'x') + tail).isEmpty());
        // A named pipe, used to check that a plug path that is not a regular file is refused.
        QVERIFY(::mkfifo(QFile::encodeName(m_dir.filePath("fifo.plug")).constData(), 0600) == 0);
    }

    void exitStatusAndLines_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");         // all of standard output, or a part of it
        QTest::addColumn<QStringList>("errLines"); // a part of each line of standard error
        QTest::newRow("all pass") << "--selftest=standard --simulate=378+plug=standard" << 0
                                  << "Port 378, the standard plug:\n2-15 OK\n3-13 OK\n4-12 OK\n5-10 OK\n6-11 OK\n"
                                     "5 of 5 wires OK\nData, control and direction restored as they were.\n"
                                  << QStringList{};
        // The options work in either order. A failed wire prints FAILED and gives exit code 1, not
        // 2.
        QTest::newRow("a cut wire") << "--simulate=378+plug=standard:cut=3-13 --selftest=standard" << 1
                                    << "2-15 OK\n3-13 FAILED: open\n4-12 OK\n5-10 OK\n6-11 OK\n4 of 5 wires OK\n"
                                    << QStringList{};
        QTest::newRow("plug file") << "--selftest={dir}/good.plug --simulate" << 0
                                   << "2-15 OK\n3-13 OK\n4-12 OK\n3 of 3 wires OK\n" << QStringList{};
        // A bad plug file gives exit code 2 with nothing on standard output and one error line per
        // bad pair. 3-26 is dropped, so 2-15 is what claims pin 2.
        QTest::newRow("bad plug file, one line per bad pair")
            << "--selftest={dir}/bad.plug --simulate" << 2 << ""
            << QStringList{"bad.plug', line 1: '3-26': pin 26 is not on the connector",
                           "bad.plug', line 2: '10-15': pins 10 and 15 are both inputs",
                           "bad.plug', line 2: '2-13': pin 2 is already used by 2-15"};
        QTest::newRow("byte order mark") << "--selftest={dir}/marked.plug --simulate" << 0 << "2 of 2 wires OK\n"
                                         << QStringList{};
        // Only the first five errors are printed, then the rest are counted: 1000 - 5 = 995.
        QTest::newRow("a few bad words, then how many more")
            << "--selftest={dir}/words.plug --simulate" << 2 << ""
            << QStringList{"line 1: 'x': not a pair", "line 1: 'x'", "line 1: 'x'", "line 1: 'x'", "line 1: 'x'",
                           "and 995 more"};
        QTest::newRow("over 64 KiB") << "--selftest={dir}/big.plug --simulate" << 2 << ""
                                     << QStringList{"larger than 64 KiB"};
        QTest::newRow("a FIFO") << "--selftest={dir}/fifo.plug --simulate" << 2 << ""
                                << QStringList{"not a regular file"};
        QTest::newRow("no such plug") << "--selftest=fancy --simulate" << 2 << ""
                                      << QStringList{"'fancy' is neither standard, extended, data, discover nor"};
        QTest::newRow("empty plug") << "--selftest= --simulate" << 2 << ""
                                    << QStringList{"--selftest needs a plug"};
        QTest::newRow("bad fault") << "--selftest=standard --simulate=378+plug=standard:cut=3-12" << 2 << ""
                                   << QStringList{"'3-12' is not a wire of this plug"};
        // Finding no port gives exit code 1, unlike the usage errors, which give 2.
        QTest::newRow("no port") << "--selftest=standard --simulate=none" << 1 << ""
                                 << QStringList{"no parallel port"};
        // The discovery output is a plug file: '#' lines for the heading, the notes and the
        // restore message, then one wire per line, in the order this row expects.
        QTest::newRow("discover") << "--selftest=discover --simulate=278:bit6+plug=data:cut=5-10" << 0
                                  << "# wires found on port 278\n# pin 10 follows no output\n"
                                     "# Data, control and direction restored as they were.\n"
                                     "1-7\n2-15\n3-13\n4-12\n6-11\n14-8\n16-9\n"
                                  << QStringList{};
    }
    void exitStatusAndLines()
    {
        QFETCH(QString, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QStringList, errLines);
        // RunKelvaro is given 10000 as its second argument here.
        const ProgramRun run = RunKelvaro(Arguments(arguments), 10000);
        QCOMPARE(run.exitCode, exitCode);
        // out is matched as a substring, so an empty expected out matches any output.
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
        // The number of error lines must match exactly, and each line must contain its expected
        // part.
        QCOMPARE(run.errLines.size(), errLines.size());
        for (int i = 0; i < errLines.size(); ++i)
            QVERIFY2(run.errLines[i].contains(errLines[i]), qPrintable(run.errLines[i]));
    }

    // The capture check samples a port without a plug and says what it found.
    void captureCheck()
    {
        // Only the heading and the presence of the "longest hole" and "advice" lines are checked,
        // not their values.
        const ProgramRun run = RunKelvaro({"--selftest=capture", "--simulate"}, 30000);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(QLatin1String("Port 378, the capture check:\n")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QLatin1String("\nlongest hole ")), qPrintable(run.out));
        QVERIFY2(run.out.contains(QLatin1String("\nadvice: ")), qPrintable(run.out));
        QVERIFY2(run.errLines.isEmpty(), qPrintable(run.errLines.join('\n')));
    }

    // Every kind of test --help names, the manual page, the help file and the README name too.
    void everyKindDescribed()
    {
        const ProgramRun help = RunKelvaro({"--help"});
        QCOMPARE(help.exitCode, 0);
        QStringList kinds;
        // Collects every kind named in --help as "--selftest=" followed by lowercase letters.
        for (const QRegularExpressionMatch& match : QRegularExpression("--selftest=([a-z]+)").globalMatch(help.out))
            kinds.append(match.captured(1));
        kinds.removeDuplicates();
        // capture and timing must be among the kinds found, so these two are always checked
        // against the files.
        QVERIFY(kinds.contains("capture") && kinds.contains("timing"));
        for (const char* path : {KELVARO_SOURCE "/packaging/kelvaro.1.in", KELVARO_SOURCE "/res/help/kelvaro.HLP",
                                 KELVARO_SOURCE "/README.md"}) {
            QFile file(QString::fromLatin1(path));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // In the manual page source a hyphen is written as "\-", so it is turned back into "-"
            // before searching.
            const QString text = QString::fromUtf8(file.readAll()).replace(QLatin1String("\\-"), QLatin1String("-"));
            // A file passes if it names the kind either as "selftest=kind" or as "<tt>kind</tt>".
            for (const QString& kind : kinds)
                QVERIFY2(text.contains("selftest=" + kind) || text.contains("<tt>" + kind + "</tt>"),
                         qPrintable(QString("%1 does not name %2").arg(path, kind)));
        }
    }

    // The port is found by reading only: nothing is written to ports that are not
    // tested, and no data pin the plug does not wire is pulsed. An ECP chip's mode,
    // changed to turn the data lines, is put back.
    void findsItsPortByReadingOnly_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("plug");
        QTest::addColumn<QStringList>("dataWrites"); // every value written to 0x378
        // Ports 278 and 3BC are present too, but only writes to 0x378 are collected, and pin 2 is
        // pulsed three times.
        QTest::newRow("extended") << "378+plug=extended,278,3BC" << "extended"
                                  << QString("0x01 0x00 0x01 0x00 0x01 0x00").split(' ');
        // The plug is on 278, so the written list is not compared, but every write must still go
        // to 0x278, 0x27A or 0x77A.
        QTest::newRow("second address") << "278+plug=standard,3BC" << "standard" << QStringList{};
        QTest::newRow("ecp, data plug") << "378:ecp+plug=data" << "data"
                                        << QString("0x01 0x02 0x04 0x08 0x10 0x1F 0x1E 0x1D 0x1B 0x17 0x0F 0xFF 0x00 "
                                                   "0x0F 0x00").split(' ');
    }
    void findsItsPortByReadingOnly()
    {
        QFETCH(QString, ports);
        QFETCH(QString, plug);
        QFETCH(QStringList, dataWrites);
        const ProgramRun run = RunKelvaro({"--selftest=" + plug, "--simulate=" + ports, "--trace"});
        QCOMPARE(run.exitCode, 0);
        // The base address is read from the first three hex digits of the ports string.
        const int base = ports.left(3).toInt(nullptr, 16);
        const QStringList registers{QString::asprintf("0x%X", base), QString::asprintf("0x%X", base + 2),
                                    QStringLiteral("0x77A")};
        QStringList written;
        QString ecr;
        for (const QString& line : run.errLines) {
            if (!line.startsWith(QLatin1String("write ")))
                continue;
            // Any write to a register outside the allowed three fails at once.
            QVERIFY2(registers.contains(line.section(' ', 1, 1)), qPrintable(line));
            if (line.section(' ', 1, 1) == registers[0])
                written << line.section(' ', 3);
            // Keeps the last value written to 0x77A, which must be the ECR value the chip started
            // with.
            if (line.startsWith(QLatin1String("write 0x77A")))
                ecr = line.section(' ', 3);
        }
        if (base == 0x378)
            QCOMPARE(written, dataWrites);
        if (plug == QLatin1String("data"))
            QCOMPARE(ecr, QStringLiteral("0x15")); // standard mode, as the chip started
    }

    // A short between a data pin's wire and a status pin's wire of the data plug: the
    // two are read with the data lines turned different ways, and still found.
    void dataPlugCrossShortsAreFound_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("dataWire");
        QTest::addColumn<QString>("statusWire");
        for (const char* kind : {"ps2", "bit6", "ecp"}) {
            for (const char* dataWire : {"1-7", "14-8", "16-9"}) {
                // 3 chip kinds × 3 data wires × 5 status wires give 45 rows.
                for (const char* statusWire : {"2-15", "3-13", "4-12", "5-10", "6-11"})
                    QTest::addRow("%s %s/%s", kind, dataWire, statusWire) << kind << dataWire << statusWire;
            }
        }
    }
    void dataPlugCrossShortsAreFound()
    {
        QFETCH(QString, kind);
        QFETCH(QString, dataWire);
        QFETCH(QString, statusWire);
        const ProgramRun run = RunKelvaro(
            {"--selftest=data", QStringLiteral("--simulate=378:%1+plug=data:short=%2/%3").arg(kind, dataWire, statusWire)});
        // A short makes two of the eight wires fail, so the exit code is 1 and both ends name each
        // other.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.contains(dataWire + " FAILED: shorted to " + statusWire + "\n")
                     && run.out.contains(statusWire + " FAILED: shorted to " + dataWire + "\n")
                     && run.out.contains(QLatin1String("6 of 8 wires OK")),
                 qPrintable(run.out));
    }

    // A command beside --selftest would be dropped unseen: it is a bad command line,
    // refused before any port is touched and before any file is made.
    void aCommandBesideSelfTestIsABadCommandLine_data()
    {
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("command");
        QTest::newRow("timing and pulse") << "--selftest=timing --simulate=378+loopback pulse 0x2A" << "pulse";
        QTest::newRow("standard and watch") << "--selftest=standard --simulate watch --vcd={dir}/x.vcd" << "watch";
        QTest::newRow("command first") << "get --simulate --selftest=data" << "get";
        QTest::newRow("discover and set") << "--selftest=discover set 2=1 --simulate" << "set";
    }
    void aCommandBesideSelfTestIsABadCommandLine()
    {
        QFETCH(QString, arguments);
        QFETCH(QString, command);
        // --trace is added so that any port access would print a line on standard error. Exactly
        // one error line proves none happened.
        const ProgramRun run = RunKelvaro(Arguments(arguments + " --trace"));
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.out.isEmpty());
        QCOMPARE(run.errLines.size(), 1);
        QVERIFY2(run.errLines[0].startsWith("kelvaro: --selftest runs on its own, not with the command " + command),
                 qPrintable(run.errLines[0]));
        QVERIFY(!QFile::exists(m_dir.filePath("x.vcd")));
    }

    // Ctrl-C, SIGTERM or SIGHUP in the middle of the timing test: pin 2 goes back to
    // its level from before, the ECR is as it was, what was printed is all there, and
    // the status is 128 + the signal's number.
    void timingTestStopsInOrder_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void timingTestStopsInOrder()
    {
        QFETCH(int, signal);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The display variables are removed so the program starts with no display in its
        // environment.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KELVARO_PROGRAM), {"--simulate=378:ecp+loopback", "--trace", "--selftest=timing"});
        QVERIFY(process.waitForStarted(20000));
        process.setReadChannel(QProcess::StandardError);
        QByteArray err;
        // A few hundred of pin 2's rises in: the test is under way (it runs for about
        // two seconds, 200 pulses of 8 ms after the round trips).
        const QByteArray rise = "write 0x378 <- 0x01\n";
        // Counts rises across separate reads. The last rise.size() bytes read so far are joined to
        // the new bytes, and the matches that lie wholly in that tail are subtracted. If the tail
        // is "write 0x3" and the new bytes start "78 <- 0x01\n", the joined count is 1 and the
        // tail count is 0.
        qsizetype rises = 0;
        while (rises < 300 && process.state() == QProcess::Running && process.waitForReadyRead(20000)) {
            const QByteArray more = process.readAllStandardError();
            rises += (err.right(rise.size()) + more).count(rise) - err.right(rise.size()).count(rise);
            err += more;
        }
        // At least 300 rises show the test is under way before the signal is sent.
        QVERIFY2(rises >= 300, err.right(400).constData());
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(process.processId() > 0);
        ::kill(static_cast<pid_t>(process.processId()), signal);
        // The signal is sent straight to the process id, the same way a shell or terminal would
        // send it.
        QVERIFY(process.waitForFinished(20000));
        err += process.readAllStandardError();
        const QByteArray out = process.readAllStandardOutput();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // The program must exit normally with status 128 + the signal's number: 130 for SIGINT,
        // which is 2 on POSIX.
        QCOMPARE(process.exitCode(), 128 + signal);
        QList<QByteArray> writes;
        for (const QByteArray& line : err.split('\n')) {
            if (line.startsWith("write"))
                writes << line;
        }
        QVERIFY(!writes.isEmpty());
        // The last write puts pin 2 back low on the data register, its level before the test.
        QCOMPARE(writes.last(), QByteArray("write 0x378 <- 0x00"));
        for (const QByteArray& write : writes)
            QVERIFY2(write.startsWith("write 0x378 "), write.constData()); // the ECR is never written
        // Standard output holds only the heading, because the test was stopped before any verdict.
        QCOMPARE(out, QByteArray("Port 378, the standard plug:\n"));
        // sigabbrev_np gives the name without its "SIG" prefix, for example "INT", and the message
        // adds "SIG" back.
        const QByteArray stopped = "kelvaro: stopped by SIG" + QByteArray(sigabbrev_np(signal))
                                   + " before the end; data register restored as it was";
        QVERIFY2(err.contains(stopped), err.right(400).constData());
    }

    // A person checks a home-made cable by discovery and keeps what it prints.
    void discoveredWiringIsAPlugFile()
    {
        const ProgramRun found = RunKelvaro({"--selftest=discover", "--simulate=378+plug=extended"});
        QCOMPARE(found.exitCode, 0);
        // The discovery output is saved unchanged and used as a plug file, with the same simulated
        // plug.
        const QString file = WriteFile("found.plug", found.out.toUtf8());
        const ProgramRun run = RunKelvaro({"--selftest=" + file, "--simulate=378+plug=extended"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("5 of 5 wires OK"), qPrintable(run.out));
    }
};

// Creates a QCoreApplication without a GUI.
QTEST_GUILESS_MAIN(TestSelfTestCommand)
#include "tst_selftestcommand.moc"
