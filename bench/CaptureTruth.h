// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Report.h"

#include <vector>

struct CaptureTruthSettings {
    double seconds = 2; // of each watch --decode run
};

// Whether what the decoders read is true: the worst single hand-off from the sampler's
// thread to the timeline's store and a live decoder, a reader busy beside them (at
// real-time priority when allowed); and the bytes watch --decode prints from the
// simulated SPI and UART devices beside two busy loops, with and without --realtime:
// every byte outside a marked gap is one the device sent.
std::vector<ReportRow> CaptureTruthRows(const char* program, const CaptureTruthSettings& settings);
