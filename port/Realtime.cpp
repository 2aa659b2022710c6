// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/Realtime.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>

std::string RequestRealtimeScheduling()
{
    sched_param parameter{};
    // Below the kernel's own threaded interrupt handlers (50), above everything ordinary.
    parameter.sched_priority = 40;
    if (sched_setscheduler(0, SCHED_FIFO, &parameter) != 0)
        return std::string("--realtime: real-time scheduling refused (") + std::strerror(errno)
               + "); needs root or CAP_SYS_NICE. Going on without it.";
    // Best effort: a page fault in the middle of a pulse would lengthen it. Not
    // MCL_FUTURE: without privileges later allocations would then fail.
    mlockall(MCL_CURRENT);
    return {};
}
