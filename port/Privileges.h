// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/Result.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Who the program should run as once the port permission is held.
struct UnprivilegedIdentity {
    uid_t uid;
    gid_t gid;
    // The user's supplementary groups (a lab's group is often not the primary one);
    // empty: gid alone.
    std::vector<gid_t> groups = {};
};

struct InvokingUser {
    bool known = false; // the user is known: not root, or root started by sudo, pkexec or doas
    UnprivilegedIdentity identity{0, 0};
};

using EnvironmentLookup = std::function<const char*(const char* name)>;

// The user database: a user's ids by uid or by name; false when there is no such user.
struct UserDatabase {
    std::function<bool(uid_t uid, UnprivilegedIdentity& ids)> byUid;
    std::function<bool(const char* name, UnprivilegedIdentity& ids)> byName;
};

// For a program whose real user is root, the user who started it through sudo (SUDO_UID
// and SUDO_GID), pkexec (PKEXEC_UID, the group from the user database) or doas
// (DOAS_USER, a user name), in that order; for any other real user, that user. Ids are
// read strictly: decimal digits only, below 2^32 - 1, a uid only with its gid. A variable
// that is set but not clear is an error, never a reason to stay root.
Result<InvokingUser> findInvokingUser(uid_t realUid, gid_t realGid, const EnvironmentLookup& environment,
                                      const UserDatabase& users);

// The same, for this process, its environment and the system's user database.
Result<InvokingUser> findInvokingUser();
// who with the supplementary groups the user database gives its user, as a login would.
UnprivilegedIdentity withUsersGroups(UnprivilegedIdentity who);

// When the port was opened with root's privilege and nobody is known to become, the
// windows keep running as root: one line saying so and how to avoid it; empty otherwise.
std::string windowsAsRootNote(const InvokingUser& user, bool usedRootForThePort);

// Whether giving up the privileges makes this process another user than it was started
// as: root started through sudo, pkexec or doas becomes the invoking user. Only then does
// HOME (root's, as those programs leave it) name someone else's home.
bool becomesAnotherUser(uid_t realUidAtStart, const InvokingUser& user);

// Gives up every privilege for good: the supplementary groups become the user's own
// (those the group database gives; root keeps only its group), group and user ids
// (when they differ from the target), the capability bounding set (when the process may
// change it), and all capabilities, with no way back through exec. Fails with the step
// and the system's reason.
Result<void> dropPrivileges(const UnprivilegedIdentity& who);
