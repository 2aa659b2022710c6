// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortSession.h"

#include <cstdint>
#include <functional>
#include <vector>

// Asked again and again while waiting: non-zero (a signal's number) ends the wait.
using StopCheck = std::function<int()>;
// Sleeps until the monotonic clock reads the time given, or less: whoever asks for a
// stop from another thread may wake it early. Empty: clock_nanosleep, which only a
// signal ends early.
using SleepUntil = std::function<void(std::int64_t)>;

// Waits until the monotonic clock reads deadline: a sleep that wakes a little early,
// then a busy wait for the rest, so the wake-up's own lateness stays out of the
// time. False, at once, when stop says so.
bool waitUntilNs(std::int64_t deadline, const StopCheck& stop = {}, const SleepUntil& sleep = {});

// Lets the sleeps above end as close to their time as the kernel allows.
void narrowTimerSlack();

struct PulseResult {
    bool started = false;
    bool complete = false;   // false: stopped early (or not on the lines), the rest value written back at once
    bool onLines = true;     // false: the code, read back, was not on the data register (inputs)
    std::uint8_t readBack = 0; // what the data register read after the code, when asked
    std::int64_t startNs = 0; // just after the write that put the code on the lines
    std::int64_t widthNs = 0; // from there to just after the write of the rest value
    // The wall clock (CLOCK_REALTIME) read just after each of the two writes.
    std::int64_t startWallNs = 0;
    std::int64_t endWallNs = 0;
};

// Puts a code on the data lines of one port for a time and then the rest value back:
// one write to start and one to end, nothing else. The caller learns the rest value
// and checks the direction beforehand.
class PulseTimer {
public:
    PulseTimer(PortSession& session, PortAddress base, std::uint8_t rest, StopCheck stop = {}, SleepUntil sleep = {});

    // One pulse starting at the time given (at once if it has passed). With readBack
    // the data register is read once after the code goes out: a code that does not
    // read back never reached the lines, and the rest value goes back at once.
    PulseResult pulse(std::uint8_t code, std::int64_t widthNs, std::int64_t atNs, bool readBack = false);
    // The same in two halves, for a caller that puts the code on the lines at once
    // and leaves the wait to another thread: the write of the code (and its read-back),
    // then the wait from its time and the write of the rest value.
    PulseResult start(std::uint8_t code, bool readBack = false);
    void finish(PulseResult& result, std::int64_t widthNs);

private:
    PortSession& m_session;
    PortAddress m_data;
    std::uint8_t m_rest;
    StopCheck m_stop;
    SleepUntil m_sleep;
};

// Smallest, middle, 99th percentile and largest of a set of times.
struct TimeSpread {
    std::int64_t min = 0;
    std::int64_t median = 0;
    std::int64_t p99 = 0;
    std::int64_t max = 0;
};
TimeSpread spreadOf(std::vector<std::int64_t> values);
