// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/Privileges.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

// Apart from Privileges.cpp, so that a statically linked program that brings its own
// answers does not pull in the name service.
Result<InvokingUser> findInvokingUser()
{
    const auto fill = [](const passwd* entry, UnprivilegedIdentity& ids) {
        if (entry)
            ids = {entry->pw_uid, entry->pw_gid};
        return entry != nullptr;
    };
    const UserDatabase system{
        [&](uid_t uid, UnprivilegedIdentity& ids) { return fill(getpwuid(uid), ids); },
        [&](const char* name, UnprivilegedIdentity& ids) { return fill(getpwnam(name), ids); },
    };
    return findInvokingUser(getuid(), getgid(), [](const char* name) { return std::getenv(name); }, system);
}
