// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortTable.h"

#include <string>
#include <vector>

// Where the kernel's parallel-port driver lists the ports it found.
constexpr const char* KERNEL_PORT_LIST_DIR = "/proc/sys/dev/parport";

struct KernelPortList {
    std::vector<PortEntry> ports; // in the kernel's order (parport0, parport1, ...)
    std::vector<std::string> notes; // one line per entry that was skipped
};

// Reads dir/parportN/base-addr ("888\t1912": base and ECP block, 0 for none) and
// dir/parportN/modes. A missing or unreadable dir is an empty list; an entry with
// garbage is skipped with a note; a port listed twice is kept once.
KernelPortList readKernelPortList(const std::string& dir = KERNEL_PORT_LIST_DIR);
