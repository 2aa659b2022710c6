// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// "kelvaro pulse" with the direct backend on QEMU's chip: a series of 8 ms pulses, one
// every 10 ms, as an ordinary process and with --realtime. Checks that each run ended
// well and printed its widths; prints the width errors as FIGURE lines for the benchmark.

#include "port/PortAccess.h"

void PulseWidthsInGuest(PortAddress base, int pulses);
