// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Asks for the real-time scheduling class (SCHED_FIFO) and keeps the program's memory
// in RAM, so that timed writes are not held up by other programs or by paging. Must
// come before the privileges are dropped: an ordinary user may not ask for it. Returns
// "" when granted, else a line saying what was refused (the run goes on without).
std::string RequestRealtimeScheduling();
