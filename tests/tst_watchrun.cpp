// SPDX-License-Identifier: GPL-3.0-or-later
// watch as it runs in the shell: a slow reader, a file-size limit, an ignored hang-up.
#include "ProgramRun.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The time stamps of a VCD, in ns, whatever its unit.
QList<qint64> Times(const QByteArray& vcd)
{
    QList<qint64> times;
    qint64 unit = 0;
    for (const QByteArray& line : vcd.split('\n')) {
        if (line == "$timescale 1us $end")
            unit = 1000;
        else if (line == "$timescale 1ns $end")
            unit = 1;
        else if (line.startsWith('#') && unit > 0)
            times << line.mid(1).toLongLong() * unit;
    }
    return times;
}

struct ShellRun {
    QString out;
    QString err;
};

// Runs a bash command line; {kelvaro} stands for the program, {dir} for a folder.
ShellRun Shell(QString script, const QTemporaryDir& dir)
{
    script.replace(QLatin1String("{kelvaro}"), QStringLiteral("'" KELVARO_PROGRAM "'"))
        .replace(QLatin1String("{dir}"), dir.path());
    QProcess shell;
    shell.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), script});
    if (!shell.waitForFinished(60000)) {
        shell.kill();
        shell.waitForFinished();
    }
    return {QString::fromLocal8Bit(shell.readAllStandardOutput()), QString::fromLocal8Bit(shell.readAllStandardError())};
}

} // namespace

class TestWatchRun : public QObject {
    Q_OBJECT
private slots:
    // A reader that stops reading for a while: lines that find no room are dropped and
    // counted, and the recording goes on with every edge, to its end.
    void slowReaderNeverStopsTheRecording()
    {
        QTemporaryDir dir;
        const ShellRun run = Shell(QStringLiteral("{kelvaro} watch --simulate=378+clock=11:20us --interval=0 "
                                                  "--duration=3 --vcd={dir}/run.vcd 2>{dir}/err | (sleep 6; cat >/dev/null); "
                                                  "echo status ${PIPESTATUS[0]}"),
                                   dir);
        QCOMPARE(run.out, QStringLiteral("status 0\n"));
        const QString err = QString::fromLocal8Bit(ReadFile(dir.filePath(QStringLiteral("err"))));
        const QRegularExpressionMatch dropped =
            QRegularExpression(QStringLiteral("\n(\\d+) lines not printed: standard output was not read fast enough "
                                              "\\(the recording has every change\\)\n$"))
                .match(err);
        QVERIFY2(dropped.hasMatch(), qPrintable(err));
        const QList<qint64> times = Times(ReadFile(dir.filePath(QStringLiteral("run.vcd"))));
        QVERIFY(times.size() > 100);
        QCOMPARE(times.last(), qint64(3'000'000'000));
        // The edges run on to the end: no stretch of a second without one, where the
        // waiting reader had held the sampling before.
        for (qsizetype i = 1; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 1] < 1'000'000'000, qPrintable(QString::number(times[i - 1])));
    }

    // Past a file-size limit the recording ends as on a full disk: a message, whole
    // lines, status 1; not a kill by SIGXFSZ with a torn last line.
    void fileSizeLimitEndsLikeAFullDisk()
    {
        QTemporaryDir dir;
        const ShellRun run = Shell(QStringLiteral("ulimit -f 16; {kelvaro} watch --simulate=378+clock=11:1ms "
                                                  "--interval=0 --duration=30 --vcd={dir}/run.vcd >/dev/null; "
                                                  "echo status $?"),
                                   dir);
        QCOMPARE(run.out, QStringLiteral("status 1\n"));
        QVERIFY2(run.err.contains(QLatin1String("File too large; everything recorded before is kept")), qPrintable(run.err));
        const QByteArray vcd = ReadFile(dir.filePath(QStringLiteral("run.vcd")));
        QVERIFY(vcd.size() > 1000 && vcd.size() <= 16 * 1024);
        QVERIFY(vcd.endsWith('\n'));
    }

    // Started with SIGHUP ignored (nohup, a script's background job), a hang-up does
    // not end the watch: it runs to its --duration.
    void ignoredHangUpStaysIgnored()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.vcd"));
        QProcess process;
        process.start(QStringLiteral("/bin/bash"),
                      {QStringLiteral("-c"), QStringLiteral("trap '' HUP; exec '" KELVARO_PROGRAM
                                                            "' watch --simulate=378+clock=11:2ms --duration=2 --vcd=")
                                                 + path});
        QString out;
        for (int i = 0; i < 200 && !out.contains(QLatin1Char('\n')); ++i) {
            process.waitForReadyRead(100);
            out += QString::fromLocal8Bit(process.readAllStandardOutput());
        }
        QVERIFY(!out.isEmpty());
        ::kill(pid_t(process.processId()), SIGHUP);
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(Times(ReadFile(path)).last(), qint64(2'000'000'000));
    }

    // A bad trigger, time or unit: one line, status 2, no register touched (the trace
    // shows none) and no file left behind.
    void badCaptureInputTouchesNothing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("trigger pin") << QStringList{"--trigger=25:rise"} << "kelvaro: --trigger: '25' is not a signal pin (1-17)";
        QTest::newRow("trigger mask") << QStringList{"--trigger=data=1/0x1FF"} << "kelvaro: --trigger: '0x1FF' is not a mask";
        QTest::newRow("pre") << QStringList{"--trigger=11:rise", "--pre=-5ms"} << "kelvaro: --pre: '-5ms' is not a time";
        QTest::newRow("timescale") << QStringList{"--timescale=1fs"} << "kelvaro: --timescale: '1fs' is not one of";
    }
    void badCaptureInputTouchesNothing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.vcd"));
        const ProgramRun run = RunKelvaro(QStringList{"watch", "--simulate=378+clock=11:1ms", "--trace", "--vcd=" + path}
                                          + arguments);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.errLines.size(), 1);
        QVERIFY2(run.errLines.first().startsWith(message), qPrintable(run.errLines.first()));
        QVERIFY(!QFile::exists(path));
    }

    // --realtime that the system refuses (here: no capability to raise the limits or
    // lock memory) is one line saying what to do, and status 1 before any port access.
    void refusedRealtimeIsSaidPlainly()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to take the capabilities away");
        QProcess process;
        process.start(QStringLiteral("setpriv"),
                      {QStringLiteral("--bounding-set=-sys_nice,-ipc_lock,-sys_resource"),
                       QStringLiteral("--inh-caps=-sys_nice,-ipc_lock,-sys_resource"), QStringLiteral(KELVARO_PROGRAM),
                       QStringLiteral("--realtime"), QStringLiteral("--trace"), QStringLiteral("--simulate"),
                       QStringLiteral("watch"), QStringLiteral("--duration=0.1")});
        QVERIFY(process.waitForFinished(20000));
        const QStringList err = QString::fromLocal8Bit(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(err.size(), 1);
        QVERIFY2(err.first().startsWith(QLatin1String("kelvaro: --realtime: ")) && err.first().contains(QLatin1String("sudo")),
                 qPrintable(err.first()));
    }

    // A triggered capture: the file starts at the trigger less --pre and the summary
    // tells where the trigger fell.
    void triggeredCaptureRecordsAroundTheTrigger()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trig.vcd"));
        const ProgramRun run = RunKelvaro({"watch", "--simulate=378+clock=11:2ms", "--interval=0", "--trigger=11:fall",
                                           "--pre=3ms", "--duration=20ms", "--vcd=" + path});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.errLines.join('\n').contains(QLatin1String("waiting for the trigger: pin 11 falls")),
                 qPrintable(run.errLines.join('\n')));
        QVERIFY2(run.errLines.join('\n').contains(QLatin1String("trigger (pin 11 falls) at ")),
                 qPrintable(run.errLines.join('\n')));
        const QByteArray vcd = ReadFile(path);
        QVERIFY(vcd.contains("$timescale 1us $end"));
        const QList<qint64> times = Times(vcd);
        QVERIFY(times.size() >= 5);
        QVERIFY(times.last() <= 23'001'000); // --pre and --duration, in ns
    }
};

QTEST_GUILESS_MAIN(TestWatchRun)
#include "tst_watchrun.moc"
