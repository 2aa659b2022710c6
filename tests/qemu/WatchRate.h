// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "kelvaro watch --interval=0" with the direct backend on QEMU's chip, beside a bare
// loop of the same three reads: prints the two rates and their ratio as FIGURE lines
// for the benchmark, and checks only that the command ran and sampled.

#include "port/PortAccess.h"

void WatchAgainstBareLoop(PortAddress base, double seconds, int rounds);
