// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/Realtime.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>

std::string requestRealtimeScheduling()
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

namespace {

const char* const WHAT_TO_DO =
    "run kelvaro with sudo, or give it the capabilities once: "
    "sudo setcap cap_sys_nice,cap_ipc_lock,cap_sys_resource+ep kelvaro (see the README)";

std::string refused(const char* what, int why)
{
    return std::string("--realtime: ") + what + " was refused (" + std::strerror(why) + "); " + WHAT_TO_DO;
}

} // namespace

bool enterRealtime(bool thisThread, std::string& error)
{
    rlimit oldMemlock{};
    rlimit oldRtprio{};
    getrlimit(RLIMIT_MEMLOCK, &oldMemlock);
    getrlimit(RLIMIT_RTPRIO, &oldRtprio);
    // Without the privilege, the limit is what keeps later pages locked; where it
    // cannot be raised, what the process has now is locked and later pages are not.
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    const bool lockLater = setrlimit(RLIMIT_MEMLOCK, &unlimited) == 0;
    if (mlockall(MCL_CURRENT | (lockLater ? MCL_FUTURE : 0)) != 0) {
        error = refused("locking memory", errno);
        setrlimit(RLIMIT_MEMLOCK, &oldMemlock);
        return false;
    }
    auto undo = [&] {
        munlockall();
        setrlimit(RLIMIT_MEMLOCK, &oldMemlock);
        setrlimit(RLIMIT_RTPRIO, &oldRtprio);
    };
    if (thisThread) {
        // Kept when the privileges go.
        if (!useRealtimePriority(error)) {
            undo();
            return false;
        }
        return true;
    }
    // A thread started later takes the priority without the privilege, as the limit allows.
    const rlimit rtprio{REALTIME_PRIORITY, std::max<rlim_t>(oldRtprio.rlim_max, REALTIME_PRIORITY)};
    if (oldRtprio.rlim_cur != RLIM_INFINITY && oldRtprio.rlim_cur < REALTIME_PRIORITY
        && setrlimit(RLIMIT_RTPRIO, &rtprio) != 0) {
        error = refused("raising the real-time priority limit", errno);
        undo();
        return false;
    }
    return true;
}

bool useRealtimePriority(std::string& error)
{
    sched_param param{};
    param.sched_priority = REALTIME_PRIORITY;
    const int why = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (why == 0)
        return true;
    error = refused("real-time scheduling (SCHED_FIFO)", why);
    return false;
}

bool runsRealtime()
{
    const int policy = sched_getscheduler(0);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}
