// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PortSession;

// --selftest=timing: the timing test on the first port found, its report on standard
// output. Returns the exit status: 0 with figures, 1 without (no port, no plug).
int runTimingCommand(PortSession& session);
