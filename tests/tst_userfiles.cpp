// SPDX-License-Identifier: GPL-3.0-or-later
// The files a user names (names, plug, recording) as a careless or hostile user names them.
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read)");
}

// A settings folder of its own, so that the test never sees or changes the user's.
QStringList ConfigIn(const QTemporaryDir& dir)
{
    return {QStringLiteral("XDG_CONFIG_HOME=") + dir.path(), QStringLiteral("HOME=") + dir.path()};
}

QString SettingsFile(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("Kelvaro/kelvaro.conf"));
}

void Remember(const QTemporaryDir& dir, const QString& namesFile)
{
    QDir(dir.path()).mkpath(QStringLiteral("Kelvaro"));
    WriteFile(SettingsFile(dir), "[pins]\nnamesFile=" + namesFile.toUtf8() + "\n");
}

} // namespace

class TestUserFiles : public QObject {
    Q_OBJECT
private slots:
    // Started through sudo, the names file is opened as the invoking user: a file only
    // root may read is refused, and not one of its lines is shown.
    void namesFileIsReadAsTheInvokingUser()
    {
        if (geteuid() != 0)
            QSKIP("needs root, as under sudo");
        QTemporaryDir dir; // 0700, root's
        const QString secret = dir.filePath(QStringLiteral("secret"));
        WriteFile(secret, "2 hidden-name\nroot-only-line\n");
        QVERIFY(::chmod(QFile::encodeName(secret).constData(), 0600) == 0);
        const ProgramRun run = RunKelvaro({"--simulate", "--names=" + secret, "get"}, 20000,
                                          {"SUDO_UID=65534", "SUDO_GID=65534"});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.errLines.size(), 1);
        QVERIFY2(run.errLines[0].contains(QLatin1String("Permission denied")), qPrintable(run.errLines[0]));
        QVERIFY(!run.out.contains(QLatin1String("hidden")) && !run.errLines.join(' ').contains(QLatin1String("root-only")));
    }

    // decode as root through sudo reads the recording as the user, and says so when
    // the user may not read it: root's "Permission denied" alone would be a puzzle.
    void decodeSaysItReadsAsTheInvokingUser()
    {
        if (geteuid() != 0)
            QSKIP("needs root, as under sudo");
        QTemporaryDir dir; // 0700, root's
        const QString recording = dir.filePath(QStringLiteral("trial.vcd"));
        WriteFile(recording, "$timescale 1us $end\n");
        const ProgramRun run = RunKelvaro({"decode", recording, "--decode=uart:rx=15"}, 20000,
                                          {"SUDO_UID=65534", "SUDO_GID=65534"});
        QCOMPARE(run.errLines.size(), 1);
        QVERIFY2(run.errLines[0].contains(QLatin1String("Permission denied (read as nobody: kelvaro gave up root's "
                                                        "privileges before opening it)")),
                 qPrintable(run.errLines[0]));
        QVERIFY(run.exitCode != 0);
    }

    // Something that is not a regular file is refused at once, whether it would block
    // (a FIFO without a writer), never end (/dev/zero) or is a folder.
    void namesFileMustBeARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("endless device") << "/dev/zero";
        QTest::newRow("folder") << "folder";
    }
    void namesFileMustBeARegularFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = kind;
        if (kind == QLatin1String("fifo")) {
            path = dir.filePath(QStringLiteral("names"));
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        } else if (kind == QLatin1String("folder")) {
            path = dir.path();
        }
        const ProgramRun run = RunKelvaro({"--simulate", "--names=" + path, "get"}, 10000);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.errLines.size(), 1);
        QVERIFY2(run.errLines[0].contains(QLatin1String("not a regular file"))
                     || run.errLines[0].contains(QLatin1String("a folder")),
                 qPrintable(run.errLines[0]));
    }

    // A remembered names file that has gone bad is said once, forgotten, and the
    // command runs; "--names=" uses no names, not the remembered ones.
    void badRememberedNamesFileIsForgotten()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("names"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        Remember(dir, fifo);
        const ProgramRun first = RunKelvaro({"--simulate", "get"}, 10000, ConfigIn(dir));
        QCOMPARE(first.exitCode, 0);
        QVERIFY2(first.errLines.join('\n').contains(QLatin1String("not a regular file")), qPrintable(first.errLines.join('\n')));
        QVERIFY(!ReadFile(SettingsFile(dir)).contains("namesFile"));
        const ProgramRun second = RunKelvaro({"--simulate", "get"}, 10000, ConfigIn(dir));
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(second.errLines, QStringList{QStringLiteral("kelvaro: port 0x378")});

        const QString good = dir.filePath(QStringLiteral("good.txt"));
        WriteFile(good, "2 X step\n");
        Remember(dir, good);
        QVERIFY(RunKelvaro({"--simulate", "get"}, 10000, ConfigIn(dir)).out.contains(QLatin1String("pin 2  X step")));
        const ProgramRun none = RunKelvaro({"--simulate", "--names=", "get"}, 10000, ConfigIn(dir));
        QCOMPARE(none.exitCode, 0);
        QVERIFY2(none.out.contains(QLatin1String("pin 2  D0  ")), qPrintable(none.out));
    }

    // HOME is the user's to choose: a run that stays who it was started as finds its
    // settings where HOME says. Only root turned into the sudo user takes that user's
    // home (root's HOME is no place for them).
    void settingsFolderFollowsHomeUnlessTheUserChanges()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral(".config/Kelvaro"));
        const QString names = dir.filePath(QStringLiteral("names.txt"));
        WriteFile(names, "2 scratch-home\n");
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(names).constData(), 0644) == 0);
        WriteFile(dir.filePath(QStringLiteral(".config/Kelvaro/kelvaro.conf")), "[pins]\nnamesFile=" + names.toUtf8() + "\n");
        const QStringList home{QStringLiteral("HOME=") + dir.path(), QStringLiteral("XDG_CONFIG_HOME=")};
        const ProgramRun run = RunKelvaro({"--simulate", "get"}, 10000, home);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains(QLatin1String("pin 2  scratch-home  ")), qPrintable(run.out));
        if (geteuid() != 0)
            return;
        // As root through sudo, to nobody: the scratch HOME is root's, not the user's.
        const ProgramRun sudo = RunKelvaro({"--simulate", "get"}, 10000,
                                           home + QStringList{"SUDO_UID=65534", "SUDO_GID=65534"});
        QCOMPARE(sudo.exitCode, 0);
        QVERIFY2(sudo.out.contains(QLatin1String("pin 2  D0  ")), qPrintable(sudo.out));
    }

    // With no port the recording never begins: --force leaves what was there as it
    // was, and refuses outright what is not a regular file. Only a file the program
    // created itself is removed again.
    void forceRemovesNothingItDidNotCreate_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("forced");   // exit status and a part of the message, with --force
        QTest::addColumn<QString>("unforced"); // and without
        QTest::newRow("data file") << "file" << "1 no parallel port" << "2 already exists";
        QTest::newRow("link to a data file") << "link" << "1 no parallel port" << "2 already exists";
        QTest::newRow("link to standard output") << "stdout link" << "2 not a regular file" << "2 not a regular file";
        QTest::newRow("fifo") << "fifo" << "2 not a regular file" << "2 not a regular file";
        QTest::newRow("device node") << "device" << "2 not a regular file" << "2 not a regular file";
        QTest::newRow("folder") << "folder" << "2 is a folder" << "2 is a folder";
        QTest::newRow("new file") << "new" << "1 no parallel port" << "1 no parallel port";
    }
    void forceRemovesNothingItDidNotCreate()
    {
        QFETCH(QString, kind);
        QFETCH(QString, forced);
        QFETCH(QString, unforced);
        QTemporaryDir dir;
        const QString data = dir.filePath(QStringLiteral("data.vcd"));
        WriteFile(data, "my recording\n");
        QString target = dir.filePath(QStringLiteral("target"));
        const QByteArray name = QFile::encodeName(target);
        if (kind == QLatin1String("file"))
            target = data;
        else if (kind == QLatin1String("link"))
            QVERIFY(::symlink(QFile::encodeName(data).constData(), name.constData()) == 0);
        else if (kind == QLatin1String("stdout link"))
            QVERIFY(::symlink("/proc/self/fd/1", name.constData()) == 0);
        else if (kind == QLatin1String("fifo"))
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        else if (kind == QLatin1String("device") && ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            QSKIP("cannot make a device node here");
        else if (kind == QLatin1String("folder"))
            target = dir.path();

        for (const bool force : {true, false}) {
            const QString& expected = force ? forced : unforced;
            QStringList arguments{"--simulate=none", "watch", "--duration=1", "--vcd=" + target};
            if (force)
                arguments << QStringLiteral("--force");
            const ProgramRun run = RunKelvaro(arguments, 10000);
            QCOMPARE(run.exitCode, expected.section(' ', 0, 0).toInt());
            QCOMPARE(run.errLines.size(), 1);
            QVERIFY2(run.errLines[0].contains(expected.section(' ', 1)), qPrintable(run.errLines[0]));
            QCOMPARE(ReadFile(data), QByteArray("my recording\n"));
            QCOMPARE(QFileInfo(target).exists() || QFileInfo(target).isSymLink(), kind != QLatin1String("new"));
        }
    }
};

QTEST_GUILESS_MAIN(TestUserFiles)
#include "tst_userfiles.moc"
