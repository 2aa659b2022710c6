// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Report.h"

#include <vector>

struct CaptureSettings {
    double seconds = 3;      // per side of the window figure
    double vcdSeconds = 60;  // the recording opened in sigrok-cli
};

// The window's sampler with the timeline open and redrawing, against a bare loop of
// the same reads; and how long sigrok-cli (what PulseView imports with) takes to
// read a VCD of a 5 ms and a 1 ms clock, with its default options.
std::vector<ReportRow> CaptureRows(const CaptureSettings& settings);
