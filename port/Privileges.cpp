// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/Privileges.h"

#include "text/PrintableText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <limits>
#include <pwd.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Decimal digits only: no sign, no blanks, no base prefix. (uid_t)-1 means "unchanged"
// to setresuid, so it is no user either.
bool parseId(const char* text, unsigned long long& value)
{
    // Null and empty text are both rejected.
    if (!text || !*text)
        return false;
    value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(*c - '0');
        // Checked after every digit, so the value stays far from overflowing unsigned long long.
        // With a 32-bit uid_t, "4294967294" is accepted and "4294967295" refused.
        if (value >= std::numeric_limits<uid_t>::max())
            return false;
    }
    return true;
}

Result<InvokingUser> unclear(const std::string& what)
{
    // Every unclear case fails with its reason and a way out, instead of letting the program carry
    // on as root.
    return Result<InvokingUser>::failure(what + "; unset it, or start kelvaro through sudo, pkexec or doas again");
}

Result<InvokingUser> known(uid_t uid, gid_t gid)
{
    return InvokingUser{true, {uid, gid}};
}

std::string shown(const char* name, const char* value)
{
    return std::string(name) + "=" + QuotedText(value);
}

Result<InvokingUser> fromSudo(const EnvironmentLookup& environment)
{
    const char* uidText = environment("SUDO_UID");
    const char* gidText = environment("SUDO_GID");
    // Both sudo variables are required. When one is set alone, the message names the missing one.
    if (!uidText || !gidText)
        return unclear(std::string(uidText ? "SUDO_UID is set without SUDO_GID" : "SUDO_GID is set without SUDO_UID"));
    unsigned long long uid = 0;
    unsigned long long gid = 0;
    if (!parseId(uidText, uid))
        return unclear("SUDO_UID is not a user id: " + shown("SUDO_UID", uidText));
    if (!parseId(gidText, gid))
        return unclear("SUDO_GID is not a group id: " + shown("SUDO_GID", gidText));
    // parseId kept both values below uid_t's maximum before these casts.
    return known(static_cast<uid_t>(uid), static_cast<gid_t>(gid));
}

Result<InvokingUser> fromPkexec(const char* uidText, const UserDatabase& users)
{
    unsigned long long uid = 0;
    if (!parseId(uidText, uid))
        return unclear("PKEXEC_UID is not a user id: " + shown("PKEXEC_UID", uidText));
    UnprivilegedIdentity ids{};
    // The group comes from the user database, not from the environment. A missing byUid lookup
    // counts as no such user.
    if (!users.byUid || !users.byUid(static_cast<uid_t>(uid), ids))
        return unclear("PKEXEC_UID names no user of this system: " + shown("PKEXEC_UID", uidText));
    return known(ids.uid, ids.gid);
}

Result<InvokingUser> fromDoas(const char* name, const UserDatabase& users)
{
    UnprivilegedIdentity ids{};
    // An empty name, a missing byName lookup and an unknown name all fail with the same message.
    if (!*name || !users.byName || !users.byName(name, ids))
        return unclear("DOAS_USER names no user of this system: " + shown("DOAS_USER", name));
    return known(ids.uid, ids.gid);
}

Result<void> fail(const char* step)
{
    // errno is read here, so fail must be called right after the step that failed.
    return Result<void>::failure(std::string(step) + ": " + std::strerror(errno));
}

bool hasEffective(cap_value_t capability)
{
    // A process whose capabilities cannot be read is treated as not holding the capability. An
    // unread flag also stays CAP_CLEAR.
    cap_t now = cap_get_proc();
    if (!now)
        return false;
    cap_flag_value_t value = CAP_CLEAR;
    cap_get_flag(now, capability, CAP_EFFECTIVE, &value);
    cap_free(now);
    return value == CAP_SET;
}

// Nothing this process or a program it runs may ever hold again. Needs CAP_SETPCAP,
// which a program given only cap_sys_rawio lacks; no-new-privs covers that case.
Result<void> clearBoundingSet()
{
    // Without CAP_SETPCAP the set is left as it is and the result is success, so dropPrivileges
    // goes on to the id change.
    if (!hasEffective(CAP_SETPCAP))
        return {};
    // The kernel answers EINVAL past its last capability, however many it knows.
    for (int capability = 0;; ++capability) {
        // Counting up from 0 until the read fails visits every capability the running kernel
        // knows. Only those still in the set are dropped.
        const int held = prctl(PR_CAPBSET_READ, capability, 0, 0, 0);
        if (held < 0)
            break;
        if (held == 1 && prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            return fail("prctl(PR_CAPBSET_DROP)");
    }
    return {};
}

} // namespace

Result<InvokingUser> findInvokingUser(uid_t realUid, gid_t realGid, const EnvironmentLookup& environment,
                                      const UserDatabase& users)
{
    // A non-root real user is the answer, and the environment is not consulted.
    if (realUid != 0)
        return known(realUid, realGid);
    // Either sudo variable alone selects sudo, so fromSudo reports the missing one instead of
    // falling through to pkexec or doas.
    if (environment("SUDO_UID") || environment("SUDO_GID"))
        return fromSudo(environment);
    if (const char* pkexecUid = environment("PKEXEC_UID"))
        return fromPkexec(pkexecUid, users);
    if (const char* doasUser = environment("DOAS_USER"))
        return fromDoas(doasUser, users);
    // Root with none of the variables is returned as not known, with root's own ids.
    return InvokingUser{false, {realUid, realGid}};
}

std::string windowsAsRootNote(const InvokingUser& user, bool usedRootForThePort)
{
    // The note is given only for an unknown root user when root's privilege was used for the port.
    if (user.known || user.identity.uid != 0 || !usedRootForThePort)
        return {};
    return "the windows run as root, as no invoking user is known (no SUDO_UID, PKEXEC_UID or DOAS_USER). "
           "To avoid it, start kelvaro with sudo or pkexec, or grant the program file the capability once "
           "(sudo setcap cap_sys_rawio+ep $(command -v kelvaro)) and start it as yourself, or use the kernel's "
           "parallel-port driver, which needs no privilege.";
}

bool becomesAnotherUser(uid_t realUidAtStart, const InvokingUser& user)
{
    // A start as a non-root user keeps its own uid, so only a root start can become another user.
    return realUidAtStart == 0 && user.known && user.identity.uid != 0;
}

Result<void> dropPrivileges(const UnprivilegedIdentity& who)
{
    // The bounding set is cleared first, while the process may still hold CAP_SETPCAP, which
    // leaving uid 0 takes away.
    if (Result<void> cleared = clearBoundingSet(); !cleared)
        return cleared;

    // The ids are changed only when one of the four differs. A process already running as who
    // skips setgroups, setresgid and setresuid.
    const bool changeIds = geteuid() != who.uid || getuid() != who.uid || getegid() != who.gid
                           || getgid() != who.gid;
    if (changeIds) {
        // The user's supplementary groups too, as runuser sets them: a lab's group
        // (--socket-group) is often not the primary one.
        if (geteuid() == 0) {
            // With no supplementary groups given, the list becomes just who.gid, so root's own
            // groups are not kept.
            const bool own = who.groups.empty();
            if (setgroups(own ? 1 : who.groups.size(), own ? &who.gid : who.groups.data()) != 0)
                return fail("setgroups");
        }
        // The group ids go before the user id, because once the uid leaves root, setresgid would
        // be refused.
        if (setresgid(who.gid, who.gid, who.gid) != 0)
            return fail("setresgid");
        if (setresuid(who.uid, who.uid, who.uid) != 0)
            return fail("setresuid");
    }

    // Applying an empty set clears the permitted, effective and inheritable capabilities, which a
    // program given file capabilities still holds after any id change.
    cap_t none = cap_init(); // an empty set
    if (!none)
        return fail("cap_init");
    const int applied = cap_set_proc(none);
    cap_free(none);
    if (applied != 0)
        return fail("cap_set_proc");
    // Clears the ambient capabilities, which would otherwise pass to programs started through
    // exec.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    // After this, exec of a setuid program or one with file capabilities grants nothing back.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return fail("prctl(PR_SET_NO_NEW_PRIVS)");

    // A final check: for a non-root target, any successful attempt to become root again turns the
    // whole drop into a failure.
    if (who.uid != 0 && (setuid(0) == 0 || seteuid(0) == 0))
        return Result<void>::failure("root privileges could be regained after the drop");
    return {};
}
