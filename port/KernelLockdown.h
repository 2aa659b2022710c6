// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The kernel's lockdown mode. Under integrity or confidentiality the kernel refuses
// direct I/O port access (ioperm, iopl, /dev/port) to every process, root included.
enum class KernelLockdown {
    Unknown, // no lockdown file (kernel without it, securityfs not mounted) or unreadable
    None,
    Integrity,
    Confidentiality,
};

inline constexpr const char* LOCKDOWN_FILE = "/sys/kernel/security/lockdown";

// Reads the mode the kernel marks with brackets, e.g. "none [integrity] confidentiality".
// Anything missing or malformed is Unknown, never locked.
KernelLockdown readKernelLockdown(const std::string& path = LOCKDOWN_FILE);

// True only when the kernel is known to forbid direct port access.
bool lockdownForbidsPortAccess(KernelLockdown mode);

// "integrity", "confidentiality", "none" or "unknown".
const char* lockdownName(KernelLockdown mode);

// One sentence for the user: the kernel forbids direct port access, so privileges cannot
// help, and what works instead.
std::string lockdownAdvice(KernelLockdown mode);
