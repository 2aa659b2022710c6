// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/Privileges.h"

#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

// Apart from Privileges.cpp, so that a statically linked program that brings its own
// answers does not pull in the name service.
Result<InvokingUser> findInvokingUser()
{
    // Copies a password entry's uid and gid into ids and tells whether there was an entry; on a
    // miss ids stays as it was.
    const auto fill = [](const passwd* entry, UnprivilegedIdentity& ids) {
        if (entry)
            ids = {entry->pw_uid, entry->pw_gid};
        return entry != nullptr;
    };
    const UserDatabase system{
        [&](uid_t uid, UnprivilegedIdentity& ids) { return fill(getpwuid(uid), ids); },
        [&](const char* name, UnprivilegedIdentity& ids) { return fill(getpwnam(name), ids); },
    };
    Result<InvokingUser> found = findInvokingUser(getuid(), getgid(), [](const char* name) { return std::getenv(name); }, system);
    // Groups are added only to a known user; a failure or an unknown user is returned as found.
    if (found && found->known)
        found->identity = withUsersGroups(found->identity);
    return found;
}

UnprivilegedIdentity withUsersGroups(UnprivilegedIdentity who)
{
    // Root and a uid with no password entry keep their identity without supplementary groups.
    const passwd* entry = who.uid != 0 ? getpwuid(who.uid) : nullptr;
    if (!entry)
        return who;
    int count = 32;
    std::vector<gid_t> groups(std::size_t(count), 0);
    // On failure getgrouplist sets count to the number needed, so a user in more than 32 groups
    // gets a second call with room for all; if that fails too, no groups are added.
    if (getgrouplist(entry->pw_name, who.gid, groups.data(), &count) < 0) {
        groups.resize(std::size_t(count));
        if (getgrouplist(entry->pw_name, who.gid, groups.data(), &count) < 0)
            return who;
    }
    // count now holds how many were filled in.
    groups.resize(std::size_t(count));
    who.groups = std::move(groups);
    return who;
}
