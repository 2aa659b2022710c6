// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/IoPortBackend.h"
#include "port/KernelLockdown.h"

#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

// Lets QTest data columns hold KernelLockdown values, which QFETCH then reads back by type.
Q_DECLARE_METATYPE(KernelLockdown)

class TestLockdown : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Writes the given text over a single file named lockdown in the temporary directory and hands
    // back its path; every call truncates, so one data row never sees another row's text. A file
    // that cannot be opened ends the run at once, so the read under test cannot fail for an
    // unrelated reason.
    std::string WriteLockdownFile(const QByteArray& text)
    {
        const QString path = m_dir.filePath(QStringLiteral("lockdown"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(text);
        return path.toStdString();
    }

private slots:
    void readsTheMarkedMode_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<KernelLockdown>("expected");
        // Exactly one bracketed word that names a known mode gives that mode, and the trailing
        // newline is optional.
        QTest::newRow("none") << QByteArray("[none] integrity confidentiality\n") << KernelLockdown::None;
        QTest::newRow("integrity") << QByteArray("none [integrity] confidentiality\n") << KernelLockdown::Integrity;
        QTest::newRow("confidentiality") << QByteArray("none integrity [confidentiality]\n")
                                         << KernelLockdown::Confidentiality;
        QTest::newRow("no newline") << QByteArray("none [integrity] confidentiality") << KernelLockdown::Integrity;
        // An empty file, no mark, two marks, an unknown word and an unclosed bracket all give
        // Unknown rather than a guess.
        QTest::newRow("empty") << QByteArray() << KernelLockdown::Unknown;
        QTest::newRow("nothing marked") << QByteArray("none integrity confidentiality\n") << KernelLockdown::Unknown;
        QTest::newRow("two marked") << QByteArray("[none] [integrity]\n") << KernelLockdown::Unknown;
        QTest::newRow("unknown mode") << QByteArray("none [lockdown]\n") << KernelLockdown::Unknown;
        QTest::newRow("unclosed") << QByteArray("none [integrity\n") << KernelLockdown::Unknown;
        // The marked word here is valid, so only the length of the line can turn this row to
        // Unknown.
        QTest::newRow("too long") << QByteArray("none [integrity] ") + QByteArray(300, 'x')
                                  << KernelLockdown::Unknown;
    }
    void readsTheMarkedMode()
    {
        QFETCH(QByteArray, text);
        QFETCH(KernelLockdown, expected);
        QCOMPARE(readKernelLockdown(WriteLockdownFile(text)), expected);
    }

    void missingFileIsUnknownNotLocked()
    {
        // A path that does not exist reads as Unknown, and Unknown must not count as a lockdown
        // that forbids port access, or every machine without the file would be refused.
        const KernelLockdown mode = readKernelLockdown(m_dir.filePath(QStringLiteral("absent")).toStdString());
        QCOMPARE(mode, KernelLockdown::Unknown);
        QVERIFY(!lockdownForbidsPortAccess(mode));
        QCOMPARE(readKernelLockdown(m_dir.path().toStdString()), KernelLockdown::Unknown); // a directory
    }

    // A refusal under lockdown must not send the user to sudo or setcap, which cannot help.
    void refusalAdviceFollowsTheLockdown_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QByteArray>("lockdown"); // empty: no lockdown file
        QTest::addColumn<PortPermission>("outcome");
        QTest::addColumn<QString>("mustSay");
        QTest::addColumn<QString>("mustNotSay");
        // Refused advice may name setcap; Locked advice names the lockdown mode and never setcap
        // cap_; ENOSYS gives Unavailable whatever the file says.
        QTest::newRow("no file") << EPERM << QByteArray() << PortPermission::Refused << "setcap" << "lockdown";
        QTest::newRow("none") << EPERM << QByteArray("[none] integrity confidentiality\n")
                              << PortPermission::Refused << "setcap" << "lockdown";
        QTest::newRow("integrity") << EPERM << QByteArray("none [integrity] confidentiality\n")
                                   << PortPermission::Locked << "lockdown mode (integrity)" << "setcap cap_";
        QTest::newRow("confidentiality") << EACCES << QByteArray("none integrity [confidentiality]\n")
                                         << PortPermission::Locked << "Secure Boot" << "setcap cap_";
        QTest::newRow("no port I/O at all") << ENOSYS << QByteArray("none [integrity] confidentiality\n")
                                            << PortPermission::Unavailable << "no direct access" << "setcap";
    }
    void refusalAdviceFollowsTheLockdown()
    {
        QFETCH(int, error);
        QFETCH(QByteArray, lockdown);
        QFETCH(PortPermission, outcome);
        QFETCH(QString, mustSay);
        QFETCH(QString, mustNotSay);
        // An empty lockdown column maps to a path that is never created, the same as the "no file"
        // row.
        const std::string path = lockdown.isEmpty() ? m_dir.filePath(QStringLiteral("absent")).toStdString()
                                                    : WriteLockdownFile(lockdown);
        const PortPermissionResult result = explainPortRefusal(error, path);
        QCOMPARE(result.outcome, outcome);
        // The errno given is carried through unchanged into the result.
        QCOMPARE(result.error, error);
        const QString message = QString::fromStdString(result.message);
        QVERIFY2(message.contains(mustSay), qPrintable(message));
        QVERIFY2(!message.contains(mustNotSay), qPrintable(message));
        // Whatever the outcome, the message offers --simulate as a way to go on.
        QVERIFY2(message.contains(QLatin1String("--simulate")), qPrintable(message));
    }
};

QTEST_GUILESS_MAIN(TestLockdown)
#include "tst_lockdown.moc"
