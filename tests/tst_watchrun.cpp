// SPDX-License-Identifier: GPL-3.0-or-later
// watch as it runs in the shell: a slow reader, a file-size limit, an ignored hang-up.
#include "ProgramRun.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The time stamps of a VCD, in ns.
QList<qint64> Times(const QByteArray& vcd)
{
    QList<qint64> times;
    for (const QByteArray& line : vcd.split('\n')) {
        if (line.startsWith('#'))
            times << line.mid(1).toLongLong();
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
};

QTEST_GUILESS_MAIN(TestWatchRun)
#include "tst_watchrun.moc"
