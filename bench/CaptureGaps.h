// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Report.h"

#include <vector>

struct CaptureGapSettings {
    double seconds = 20;          // each window recording and the watch beside them
    double realtimeSeconds = 60;  // watch --realtime --interval=0; 0 skips it
};

// How much a capture can be trusted with: the worst cost of one add to the timeline's
// store at every fill level with a reader busy beside it; the sampler that gives the
// processor back now and then, flat out on the real clock; the window's recording of a
// 2 us clock with the timeline closed and open against watch recording the same clock
// (longest gap, gaps, gap time, rate); and a real-time watch flat out for a minute,
// which the kernel's throttling must never stop.
std::vector<ReportRow> CaptureGapRows(const char* program, const CaptureGapSettings& settings);
