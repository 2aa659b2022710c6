// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Report.h"

#include <vector>

// The window with the timeline open on the simulated 20 us SPI device and two decoders
// reading it: how long a click waits for the window's thread (the event loop reaching
// a click posted to the timeline, and the click handled), worst and median.
std::vector<ReportRow> WindowDecoderRows(double seconds);
