// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The kernel's driver in the emulated PC: parport, parport_pc and ppdev loaded from
// /modules, the chips driven through /dev/parportN by a user in group lp.

#include "port/AccessChoice.h"
#include "port/PortAccess.h"

#include <vector>

// finit_module of /modules/NAME.ko, reported as a check.
bool LoadModule(const char* name);
// devtmpfs on /dev, sysfs, and securityfs (where the lockdown file lives).
void MountKernelFilesystems();

// The kernel filesystems mounted, parport and parport_pc loaded (they find the chips
// through ACPI PnP) and the kernel's list checked against the chips; false when a
// module would not load.
bool KernelListsChips(const std::vector<PortAddress>& chips, std::vector<KernelPort>& listed);
// ppdev loaded and its device files given to group lp, as udev does; false when the
// module would not load.
bool LoadPpdev(const std::vector<KernelPort>& listed);

// The chips through ppdev; with lockdown, first that direct I/O is refused even to
// root; with app, the program itself instead of the library.
void PpdevChecks(const std::vector<PortAddress>& chips, bool lockdown, bool app);
