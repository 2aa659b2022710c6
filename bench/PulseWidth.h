// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Report.h"

#include <vector>

// How exact the pulse command's widths are: pulses of 8 ms, one every 10 ms, on the
// simulated port with the program's own pulse timer, first as an ordinary process
// and then with real-time scheduling (when the machine grants it). The error is
// |measured - asked|; goals: median under 20 us, p99 under 100 us. First, the memory a
// series' figures hold after 10^5 and 10^7 pulses: at most 2 MiB.
std::vector<ReportRow> PulseRows(int pulses);
