// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/Bidirectional.h"
#include "port/PortSession.h"
#include "port/PlugWiring.h"

#include <functional>
#include <span>
#include <string>
#include <vector>

enum class WireVerdict {
    Ok,
    StuckAt0,
    StuckAt1,
    Inverted,
    Open,     // the input stays at the level of an unconnected line
    Shorted,  // the input follows another wire's output too
    Unsteady, // the input changes, but with no output
    Untested, // the data lines of this port cannot be turned to input
};

struct WireResult {
    PlugWire wire;
    WireVerdict verdict = WireVerdict::Untested;
    std::vector<PlugWire> shortedTo;

    bool passed() const { return verdict == WireVerdict::Ok; }
    // "OK", "open", "shorted to 4-12", ...
    std::string reason() const;
};

struct SelfTestReport {
    std::vector<WireResult> wires;
    bool stopped = false; // asked to stop before the end: wires not judged stay Untested

    int passedCount() const;
    bool allPassed() const { return passedCount() == static_cast<int>(wires.size()); }
    // "5 of 5 wires OK"
    std::string summary() const;
};

// Said after every run: the test puts back what it changed.
constexpr const char* SELF_TEST_RESTORED = "Data, control and direction restored as they were.";

// Drives the plug's outputs, walking a one and then a zero across them, and reads its
// inputs after each step; decides per wire. Only the plug's output bits change; data,
// control and the data direction are written back as they were found. A plug that reads
// on data pins needs the data lines as inputs: with mode unknown, the bidirectional test
// finds it first.
// stop, asked before every step, ends the test early (a signal); the port is put back
// all the same.
using StopRequest = std::function<bool()>;
SelfTestReport runSelfTest(PortSession& session, PortAddress base, std::span<const PlugWire> wires, BidirMode mode,
                           const StopRequest& stop = {});

// Drives each output alone, low and high, and returns the wires whose input follows it;
// notes names the inputs that follow no output, or several.
struct WiringDiscovery {
    std::vector<PlugWire> wires;
    std::vector<std::string> notes;
    bool stopped = false;
};
WiringDiscovery discoverWiring(PortSession& session, PortAddress base, BidirMode mode, const StopRequest& stop = {});
