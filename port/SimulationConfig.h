// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/Result.h"

#include "port/PortTable.h"
#include "port/SimulatedPort.h"

#include <string>
#include <string_view>
#include <vector>

// A line that a simulated clock flips every period: "+clock=11:5ms".
struct SimulatedClockSetup {
    int pin;
    std::int64_t periodNs;

    bool operator==(const SimulatedClockSetup&) const = default;
};

// A stimulus computer sending codes on the data lines: "+codes=1,2,3:10ms".
struct SimulatedCodesSetup {
    std::vector<std::uint8_t> codes;
    std::int64_t periodNs = 0;

    bool operator==(const SimulatedCodesSetup&) const = default;
};

// One simulated port as the user names it: "378", "0x3bc:spp", "278:bit6+loopback",
// "378+plug=extended:cut=16-10", "D000/D008:ecp+input".
struct SimulatedPortSetup {
    PortAddress base;
    SimChipKind kind;
    bool loopback; // a plug is in, wired as below
    std::vector<SimulatedClockSetup> clocks = {};
    std::vector<PlugWire> plugWires = standardPlugWires();
    std::vector<PlugFault> plugFaults = {};
    PortAddress ecpBlock = 0; // 0: base + 0x400
    bool input = false;       // powers on with its data lines as inputs, as an earlier run left them
    SimulatedCodesSetup codes = {}; // no codes: no sender

    bool operator==(const SimulatedPortSetup&) const = default;
};

// What a bare --simulate means: one bidirectional port with a loopback plug.
constexpr std::string_view DEFAULT_SIMULATION = "378:ps2+loopback";

// The ports of a simulated machine, or one line naming the part that is wrong.
using SimulatedPortList = Result<std::vector<SimulatedPortSetup>>;

// A comma-separated list of ADDRESS[/ECPBLOCK][:KIND][+DEVICE[=VALUE]]..., or "none" for
// a machine without a parallel port.
SimulatedPortList parseSimulatedPorts(std::string_view text);

// The clocks of the set-up all read the time from clock.
void buildSimulatedBus(SimulatedBus& bus, const std::vector<SimulatedPortSetup>& ports,
                       const ClockDevice::Clock& clock = steadyNowNs);

// The simulated machine's ports as its kernel would list them, for discovery.
std::vector<PortEntry> simulatedPortEntries(const std::vector<SimulatedPortSetup>& ports);
