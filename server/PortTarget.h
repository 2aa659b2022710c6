// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinSettings.h"
#include "pins/PinWriter.h"
#include "port/PortAccess.h"
#include "port/PulseTimer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The three registers of a port as read.
struct RegisterValues {
    std::uint8_t data = 0;
    std::uint8_t status = 0;
    std::uint8_t control = 0;

    bool operator==(const RegisterValues&) const = default;
};

struct PortReading {
    std::string error; // why the port was not read now; the rest is empty then
    RegisterValues registers;
    bool dataLinesIn = false; // the control register holds the data lines as inputs (or may: bit 6)
    std::int64_t monoNs = 0; // just after the last read
    std::int64_t wallNs = 0;
};

// What set did: one line saying why nothing was written, or the writes in order.
struct TargetWrite {
    std::string error;
    std::vector<RegisterWrite> writes;
};

// What a pulse did: one line saying why nothing was written, or the rest value and
// the times of its two writes. A pulse stopped early has complete false; its rest
// value is back on the lines all the same.
struct TargetPulse {
    std::string error;
    std::uint8_t rest = 0;
    PulseResult result;
};

// How a pulse is told to end at once (stop() non-zero) and sleeps so that it can be
// woken for that.
struct PulseControl {
    StopCheck stop;
    SleepUntil sleep;
};

// What a target's sampler saw, handed on from the sampler's own thread.
struct PortEvent {
    enum class Kind { Start, Change, Gap };
    Kind kind = Kind::Change;
    std::int64_t monoNs = 0;  // the sample that saw it; a gap: where it ended
    std::int64_t fromNs = 0;  // a gap: where it began
    RegisterValues registers; // Start and Change: as read
};
using PortEventListener = std::function<void(const PortEvent&)>;

// The port the requests of the line protocol act on. kelvaro serve gives the port
// session of the command (SessionTarget); the window may give its own, so that what
// a program sends shows and records there. Every call but finishPulse() and the
// listener comes from the thread that handles the requests; finishPulse() comes from
// a thread of its own while the others go on, so the target must let accesses of
// two threads take turns.
class PortTarget {
public:
    virtual ~PortTarget() = default;

    virtual PortAddress base() const = 0;
    // How the port is reached, one word: "ppdev", "direct" or "simulated".
    virtual std::string access() const = 0;

    virtual PortReading read() = 0;
    // The pins and whole registers as set takes them (pins/PinWriter.h).
    virtual TargetWrite set(const PinRequest& request) = 0;
    // A pulse in two halves. The first puts the code on the data lines at once, on the
    // requests' thread, so that nothing stands between a request and its write: it
    // reads the byte the data register holds (the rest value), or refuses without a
    // write while the data lines are inputs.
    virtual TargetPulse startPulse(std::uint8_t code) = 0;
    // The second, on a thread of its own: waits until the width has passed since the
    // start (or a stop is asked for), then writes the rest value back.
    virtual void finishPulse(TargetPulse& pulse, std::int64_t widthNs, const PulseControl& control) = 0;

    // Hands every change of a register's pins to the listener from a thread of the
    // target's, sampling every interval (0: as fast as the port allows), starting
    // with a Start event of the registers as first read. Called again while it runs,
    // it starts afresh at the new interval. Returns "" or one line saying why not.
    virtual std::string watch(std::int64_t intervalNs, PortEventListener listener) = 0;
    // Ends the watch; no event comes after it returns.
    virtual void unwatch() = 0;
};
