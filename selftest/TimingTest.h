// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PlugWiring.h"
#include "port/PortSession.h"
#include "port/PulseTimer.h"
#include "selftest/SelfTest.h"

#include <string>
#include <vector>

struct TimingSettings {
    int roundTrips = 2000;
    int pulses = 200;
    std::int64_t widthNs = 8'000'000;
};

// What the timing test measured through one wire of a loopback plug: how long a write
// to the data register takes to show on the status input, and how far the width of a
// pulse, as the input sees it, is from the width asked.
struct TimingReport {
    bool ok = false;
    bool stopped = false; // ended early by the stop request, the register written back
    std::string problem; // why there are no figures
    PlugWire wire;
    TimeSpread latency;   // ns, from before the write to the read that saw it
    TimeSpread widthError; // ns, |seen - asked|
    TimingSettings settings;
};

// Drives data pin 2, which the standard plug wires to status pin 15. Writes only the
// data register, only that pin's bit, and writes the register back as it was found;
// data lines that are inputs are refused without a write. stop is asked before every
// round trip and every pulse: it ends the test with the register written back.
TimingReport runTimingTest(PortSession& session, PortAddress base, const TimingSettings& settings = {},
                           const StopRequest& stop = {});

// The report as lines for a person: the pins used, the figures in microseconds, and
// that the port was restored.
std::vector<std::string> formatTimingReport(const TimingReport& report);
