// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Report.h"

#include <vector>

struct EmulatedWatchSettings {
    int rounds = 5;     // each: the bare loop, then the watch command
    double seconds = 3; // per round and side
};

// "kelvaro watch --interval=0" on the chip of an emulated PC, against a bare loop of the
// same three reads in the same PC: with direct I/O (the boot of tests/qemu in its "watch"
// mode), then through ppdev (its "watch-ppdev" mode). Empty when this build has no
// emulated-PC guest.
std::vector<ReportRow> EmulatedWatchRows(const EmulatedWatchSettings& settings);
