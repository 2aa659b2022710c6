// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/KernelLockdown.h"

#include <fstream>
#include <string_view>

namespace {

struct ModeName {
    std::string_view name;
    KernelLockdown mode;
};
// Shared by parsing and naming. Unknown has no row, so parsing never yields it from a match and
// lockdownName falls through to "unknown" for it.
constexpr ModeName MODE_NAMES[] = {
    {"none", KernelLockdown::None},
    {"integrity", KernelLockdown::Integrity},
    {"confidentiality", KernelLockdown::Confidentiality},
};

// The file is one short line; a longer one is not the kernel's.
constexpr std::streamsize MAX_LOCKDOWN_TEXT = 256;

} // namespace

KernelLockdown readKernelLockdown(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return KernelLockdown::Unknown;
    // One byte more than the limit is requested, so a file of exactly 256 bytes passes but a
    // longer one comes back with 257 and is rejected.
    std::string text(MAX_LOCKDOWN_TEXT + 1, '\0');
    file.read(text.data(), MAX_LOCKDOWN_TEXT + 1);
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (text.empty() || text.size() > static_cast<std::size_t>(MAX_LOCKDOWN_TEXT))
        return KernelLockdown::Unknown;

    // If there is no '[', open is npos and find(']', npos) is npos too, so the single check below
    // covers both.
    const std::size_t open = text.find('[');
    const std::size_t close = text.find(']', open);
    // Exactly one bracketed word is accepted: a second '[' before the ']' ("[[x]") or anywhere
    // after it is malformed.
    if (open == std::string::npos || close == std::string::npos || text.find('[', open + 1) < close
        || text.find('[', close) != std::string::npos)
        return KernelLockdown::Unknown;
    // For "none [integrity] confidentiality", open is 5 and close is 15, so the substring starts
    // at 6 with length 9 and gives "integrity".
    const std::string_view marked = std::string_view(text).substr(open + 1, close - open - 1);
    for (const ModeName& entry : MODE_NAMES) {
        if (entry.name == marked)
            return entry.mode;
    }
    return KernelLockdown::Unknown;
}

bool lockdownForbidsPortAccess(KernelLockdown mode)
{
    // Unknown counts as not locked, the same as None, so a missing or unreadable file never blocks
    // port access.
    return mode == KernelLockdown::Integrity || mode == KernelLockdown::Confidentiality;
}

const char* lockdownName(KernelLockdown mode)
{
    for (const ModeName& entry : MODE_NAMES) {
        if (entry.mode == mode)
            return entry.name.data();
    }
    return "unknown";
}

std::string lockdownAdvice(KernelLockdown mode)
{
    return std::string("The kernel is in lockdown mode (") + lockdownName(mode)
           + "), which forbids direct I/O port access to every program, root included, so neither sudo "
             "nor setcap can help. Direct access works only after booting without lockdown (for most "
             "machines: Secure Boot turned off in the firmware settings). To try kelvaro without a port, "
             "use --simulate.";
}
