// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "kelvaro watch --interval=0" on QEMU's chip, beside a bare loop of the same three
// reads through the same backend: prints the two rates and their ratio as FIGURE lines
// for the benchmark, and checks only that the command ran and sampled.

#include "port/PortAccess.h"

// Direct: as root with ioperm. Ppdev: parport, parport_pc and ppdev loaded from
// /modules, the chip claimed through /dev/parportN.
enum class WatchAccess { Direct, Ppdev };

void WatchAgainstBareLoop(PortAddress base, WatchAccess access, double seconds, int rounds);
