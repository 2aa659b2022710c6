// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The kernel's driver in the emulated PC: parport, parport_pc and ppdev loaded from
// /modules, the chips driven through /dev/parportN by a user in group lp.

#include "port/PortAccess.h"

#include <vector>

// finit_module of /modules/NAME.ko, reported as a check.
bool LoadModule(const char* name);
// devtmpfs on /dev, sysfs, and securityfs (where the lockdown file lives).
void MountKernelFilesystems();

// The chips through ppdev; with lockdown, first that direct I/O is refused even to
// root; with app, the program itself instead of the library.
void PpdevChecks(const std::vector<PortAddress>& chips, bool lockdown, bool app);
