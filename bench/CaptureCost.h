// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Report.h"

#include <vector>

struct CaptureSettings {
    double seconds = 3;      // per side of the window figure
    double vcdSeconds = 60;  // the recording opened in sigrok-cli
    double memorySeconds = 600; // the window's recording with the timeline open; 0 skips it
};

// The window's sampler with the timeline open and redrawing, against a bare loop of
// the same reads; and how long sigrok-cli (what PulseView imports with) takes to
// read a VCD of a 5 ms and a 1 ms clock, with its default options; and the memory of
// the window recording those two clocks for ten minutes with the timeline open.
std::vector<ReportRow> CaptureRows(const CaptureSettings& settings);
