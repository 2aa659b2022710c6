// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Report.h"

#include <vector>

struct ServeSettings {
    int codes = 1000;       // through the socket and through ppdev
    int processCodes = 100; // one kelvaro pulse process each
};

// Event codes of 8 ms from a Python script, side by side: port.pulse() of the module
// kelvaro through kelvaro serve on the simulated port (as an ordinary process and with
// --realtime), a Python loop writing /dev/parport0 through ppdev ioctls itself (where
// there is one), and one `kelvaro pulse` process per code. For each: the latency from
// the request to the write (median, p99; goals for the socket: under 100 us and 1 ms)
// and the pulse width error (goals with --realtime: median under 20 us, p99 under 100 us).
std::vector<ReportRow> ServeRows(const char* program, const ServeSettings& settings);
