// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/Privileges.h"

#include <QFile>
#include <QMap>
#include <QTest>
#include <algorithm>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Capability words of /proc/self/status, e.g. "CapBnd" -> "0000000000000000".
QMap<QByteArray, QByteArray> CapabilityLines()
{
    // An unreadable status file gives an empty map rather than a failure, so every lookup then
    // yields an empty value.
    QFile status(QStringLiteral("/proc/self/status"));
    QMap<QByteArray, QByteArray> lines;
    if (!status.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Cap"))
            lines.insert(line.left(line.indexOf(':')), line.mid(line.indexOf(':') + 1).trimmed());
    }
    return lines;
}

// What a child process, which may give up privileges without touching this one,
// reports in one piece of text.
QByteArray reportFromChild(const std::function<QByteArray()>& report)
{
    int channel[2];
    // Without a pipe nothing can be reported, and the returned text matches no expected report.
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        const QByteArray text = report();
        (void)!write(channel[1], text.constData(), text.size());
        // _exit ends the child without running the atexit handlers and static destructors that
        // belong to the test process.
        _exit(0);
    }
    // Closing the parent's copy of the write end lets read return 0 once the child has written and
    // exited; with it left open the loop below would block forever.
    close(channel[1]);
    QByteArray text;
    char buffer[256];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return text;
}

} // namespace

// Checks how the invoking user is found from the real uid and the sudo, pkexec and doas variables,
// when a note about running as root is given, and that dropping privileges clears capabilities and
// keeps supplementary groups.
class TestPrivileges : public QObject {
    Q_OBJECT
private slots:
    void findInvokingUser_data()
    {
        QTest::addColumn<uint>("realUid");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<bool>("known");
        QTest::addColumn<uint>("uid"); // and the gid, when known
        QTest::addColumn<uint>("gid");
        QTest::addColumn<QString>("error"); // empty: none

        QTest::newRow("root alone") << 0u << QStringList{} << false << 0u << 0u << "";
        // A real uid other than 0 is taken as it is: the SUDO_UID here would be refused if it were
        // read.
        QTest::newRow("not root: the real user") << 1000u << QStringList{"SUDO_UID=+1"} << true << 1000u << 1000u << "";
        QTest::newRow("sudo") << 0u << QStringList{"SUDO_UID=1000", "SUDO_GID=1001"} << true << 1000u << 1001u << "";
        // 4294967294 is 2^32 - 2, the largest uid accepted; 2^32 - 1 is refused further down.
        QTest::newRow("sudo, largest id") << 0u << QStringList{"SUDO_UID=4294967294", "SUDO_GID=0"} << true
                                          << 4294967294u << 0u << "";
        // With several variables set, SUDO_* wins over PKEXEC_UID, and PKEXEC_UID wins over
        // DOAS_USER two rows on.
        QTest::newRow("sudo before pkexec") << 0u << QStringList{"SUDO_UID=7", "SUDO_GID=8", "PKEXEC_UID=65534"}
                                            << true << 7u << 8u << "";
        // pkexec gives only a uid; the gid 65533 comes from the user database built in the test.
        QTest::newRow("pkexec") << 0u << QStringList{"PKEXEC_UID=65534"} << true << 65534u << 65533u << "";
        // doas gives a name, looked up in the same database: nobody is uid 65534 in group 65533.
        QTest::newRow("doas") << 0u << QStringList{"DOAS_USER=nobody"} << true << 65534u << 65533u << "";
        QTest::newRow("pkexec before doas") << 0u << QStringList{"PKEXEC_UID=1", "DOAS_USER=nobody"} << true
                                            << 1u << 1u << "";

        // Environments that must be refused; error is a piece of the expected message, which shows
        // the offending value quoted as given.
        const struct {
            const char* row;
            QStringList environment;
            const char* error;
        } unclear[] = {
            {"plus sign", {"SUDO_UID=+1000", "SUDO_GID=1000"}, "SUDO_UID='+1000'"},
            {"leading blank", {"SUDO_UID= 1000", "SUDO_GID=1000"}, "SUDO_UID=' 1000'"},
            {"trailing letter", {"SUDO_UID=1000x", "SUDO_GID=1000"}, "SUDO_UID='1000x'"},
            {"2^32", {"SUDO_UID=4294967296", "SUDO_GID=1000"}, "SUDO_UID='4294967296'"},
            {"2^32 - 1, the 'no change' id", {"SUDO_UID=4294967295", "SUDO_GID=1000"}, "SUDO_UID"},
            {"far too big", {"SUDO_UID=1000", "SUDO_GID=99999999999999999999999"}, "SUDO_GID='9999"},
            {"empty", {"SUDO_UID=", "SUDO_GID=1000"}, "SUDO_UID=''"},
            {"negative gid", {"SUDO_UID=1000", "SUDO_GID=-1"}, "SUDO_GID='-1'"},
            {"uid without gid", {"SUDO_UID=1000"}, "without SUDO_GID"},
            {"gid without uid", {"SUDO_GID=1000"}, "without SUDO_UID"},
            {"hexadecimal", {"SUDO_UID=0x10", "SUDO_GID=1000"}, "SUDO_UID='0x10'"},
            {"hostile text escaped", {"SUDO_UID=1\n\x1b[2J", "SUDO_GID=1"}, "SUDO_UID='1\\n\\x1B[2J'"},
            {"pkexec, bad id", {"PKEXEC_UID=65534 "}, "PKEXEC_UID='65534 '"},
            {"pkexec, no such user", {"PKEXEC_UID=1000"}, "names no user"},
            {"doas, no such user", {"DOAS_USER=no-such-user-here"}, "DOAS_USER='no-such-user-here'"},
            {"doas, empty", {"DOAS_USER="}, "DOAS_USER=''"},
        };
        // Each refused row runs as root; known and the ids go unchecked, since the test returns
        // once the error is seen.
        for (const auto& row : unclear)
            QTest::newRow(row.row) << 0u << row.environment << false << 0u << 0u << row.error;
    }
    void findInvokingUser()
    {
        QFETCH(uint, realUid);
        QFETCH(QStringList, environment);
        QFETCH(bool, known);
        QFETCH(uint, uid);
        QFETCH(uint, gid);
        QFETCH(QString, error);

        std::map<std::string, std::string> variables;
        // Each entry splits at its first '=': the name before it and everything after it as the
        // value, so an empty value stays an empty string.
        for (const QString& entry : environment)
            variables[entry.section(QLatin1Char('='), 0, 0).toStdString()] =
                entry.section(QLatin1Char('='), 1).toStdString();
        // Two users: 65534 "nobody" in group 65533, and 1 "daemon" in group 1.
        const UserDatabase users{
            [](uid_t uid, UnprivilegedIdentity& ids) {
                // Fills ids even for an unknown uid; only the return value tells 65534 and 1 from
                // the rest.
                ids = {uid, uid == 65534 ? 65533u : uid};
                return uid == 65534 || uid == 1;
            },
            [](const char* name, UnprivilegedIdentity& ids) {
                // Any name other than daemon gets nobody's ids, but only nobody and daemon report
                // success.
                ids = std::string(name) == "daemon" ? UnprivilegedIdentity{1, 1} : UnprivilegedIdentity{65534, 65533};
                return std::string(name) == "nobody" || std::string(name) == "daemon";
            },
        };
        // The real uid fills both of the first two arguments, which is why the non-root row
        // expects 1000 for the gid as well.
        const Result<InvokingUser> found = ::findInvokingUser(
            realUid, realUid,
            [&](const char* name) -> const char* {
                const auto found = variables.find(name);
                // An unset variable is a null pointer, apart from one set to the empty string; the
                // pointer stays valid as long as the map lives.
                return found == variables.end() ? nullptr : found->second.c_str();
            },
            users);

        QCOMPARE(found.ok(), error.isEmpty());
        // An empty expected text is contained in any message, so this check only bites on the
        // refused rows.
        QVERIFY2(QString::fromStdString(found.error()).contains(error), found.error().c_str());
        // Even the row with a newline and an escape sequence in SUDO_UID must yield a one-line
        // message.
        QVERIFY(found.error().find('\n') == std::string::npos);
        if (!found)
            return;
        const InvokingUser& user = found.value();
        QCOMPARE(user.known, known);
        QCOMPARE(uint(user.identity.uid), uid);
        QCOMPARE(uint(user.identity.gid), gid);
    }

    void windowsAsRootNote_data()
    {
        QTest::addColumn<bool>("known");
        QTest::addColumn<uint>("uid");
        QTest::addColumn<bool>("usedRoot");
        QTest::addColumn<bool>("said");
        // Root that used its rights for the port, with nobody to become, gets the note; under
        // sudo, or as root on a simulated port, there is none.
        QTest::newRow("root for the port, nobody to become") << false << 0u << true << true;
        QTest::newRow("sudo") << true << 1000u << true << false;
        QTest::newRow("root, simulated port") << false << 0u << false << false;
    }
    void windowsAsRootNote()
    {
        QFETCH(bool, known);
        QFETCH(uint, uid);
        QFETCH(bool, usedRoot);
        QFETCH(bool, said);
        InvokingUser user;
        user.known = known;
        user.identity = {uid, uid};
        const QString note = QString::fromStdString(::windowsAsRootNote(user, usedRoot));
        QCOMPARE(!note.isEmpty(), said);
        // The note must name every way out listed here; when no note is expected the check passes
        // at once.
        for (const char* way : {"run as root", "sudo", "pkexec", "setcap", "driver"})
            QVERIFY2(!said || note.contains(QLatin1String(way)), way);
    }

    // Only a process that turns from root into the invoking user takes that user's
    // home: anyone else's HOME is theirs to choose (a scratch folder, a test's own).
    void becomesAnotherUser_data()
    {
        QTest::addColumn<uint>("realUid");
        QTest::addColumn<bool>("known");
        QTest::addColumn<uint>("uid");
        QTest::addColumn<bool>("becomes");
        QTest::newRow("root alone") << 0u << false << 0u << false;
        QTest::newRow("root through sudo") << 0u << true << 1000u << true;
        // sudo from root hands back uid 0, so there is no one else to become and HOME is left
        // alone.
        QTest::newRow("root through sudo from root") << 0u << true << 0u << false;
        QTest::newRow("a user, as themselves") << 1000u << true << 1000u << false;
        QTest::newRow("a user with the port capability") << 1000u << true << 1000u << false;
    }
    void becomesAnotherUser()
    {
        QFETCH(uint, realUid);
        QFETCH(bool, known);
        QFETCH(uint, uid);
        QFETCH(bool, becomes);
        InvokingUser user;
        user.known = known;
        user.identity = {uid, uid};
        QCOMPARE(::becomesAnotherUser(realUid, user), becomes);
    }

    // Staying root (nobody to become) still gives up every capability, and the bounding
    // set too, so not even a program run later can hold one.
    void dropClearsCapabilitiesAndTheBoundingSet()
    {
        // Runs only as root with some effective capability, since otherwise there is nothing to
        // drop and the test would prove nothing.
        if (geteuid() != 0 || CapabilityLines().value("CapEff") == "0000000000000000")
            QSKIP("needs root with capabilities");
        // The drop happens in a child, so this process keeps its privileges for the tests after
        // it.
        const QByteArray report = reportFromChild([] {
            // Dropping to the process's own ids keeps it root, so only the capability part of the
            // drop is under test.
            const Result<void> dropped = dropPrivileges({getuid(), getgid()});
            const auto caps = CapabilityLines();
            return (dropped ? QByteArray("dropped") : QByteArray(dropped.error().c_str())) + " CapEff "
                   + caps.value("CapEff") + " CapPrm " + caps.value("CapPrm") + " CapBnd " + caps.value("CapBnd");
        });
        const QByteArray none = "0000000000000000";
        // All three sets, effective, permitted and bounding, must read as zero after the drop.
        QCOMPARE(report, "dropped CapEff " + none + " CapPrm " + none + " CapBnd " + none);
    }

    // Root started through sudo becomes the user with the user's supplementary groups,
    // as runuser does, so that a socket may be given to a lab's group (--socket-group).
    void dropKeepsTheUsersGroups()
    {
        if (geteuid() != 0)
            QSKIP("needs root");
        // A user that is a member of a group other than its own.
        const passwd* member = nullptr;
        gid_t second = 0;
        // Walks the group database for the first non-root user named as a member of a group that
        // is not that user's primary group.
        setgrent();
        while (const group* entry = getgrent()) {
            for (char** name = entry->gr_mem; *name && !member; ++name) {
                const passwd* user = getpwnam(*name);
                if (user && user->pw_uid != 0 && user->pw_gid != entry->gr_gid) {
                    member = user;
                    second = entry->gr_gid;
                }
            }
            if (member)
                break;
        }
        endgrent();
        if (!member)
            QSKIP("no user of this system is a member of a second group");
        // The identity with the user's groups is worked out in the parent before the fork and
        // taken into the child by reference.
        const UnprivilegedIdentity who = withUsersGroups({member->pw_uid, member->pw_gid});
        const QByteArray report = reportFromChild([&] {
            const Result<void> dropped = dropPrivileges(who);
            gid_t groups[256];
            const int count = getgroups(256, groups);
            // getgroups returns -1 on failure; clamping the count to 0 then searches an empty
            // range, so the report says not in the second group.
            const bool inSecond = std::find(groups, groups + std::max(count, 0), second) != groups + std::max(count, 0);
            return (dropped ? QByteArray("dropped") : QByteArray(dropped.error().c_str()))
                   + (inSecond ? " in the second group" : " not in the second group");
        });
        QCOMPARE(report, QByteArray("dropped in the second group"));
    }
};

QTEST_GUILESS_MAIN(TestPrivileges)
#include "tst_privileges.moc"
