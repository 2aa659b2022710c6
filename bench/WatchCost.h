// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Report.h"

#include <vector>

struct WatchSettings {
    int rounds = 3;              // each: a bare loop, then the watch command
    double seconds = 3;          // per round and side
    double memorySeconds = 600;  // the recording run; 0 skips it
};

// "kelvaro watch --interval=0" against a bare loop of the same three reads on the
// same simulated port, and its resident memory over a long recording.
std::vector<ReportRow> WatchRows(const char* program, const WatchSettings& settings);

// A process's resident memory now (VmRSS); -1 when it cannot be read.
long ResidentKiB(long long pid);

// Samples a second of a bare loop of status, control and data on a simulated port.
double BareLoopRate(double seconds);
