// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/Result.h"

#include "port/PortTable.h"
#include "sim/SimulatedPort.h"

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

// A device that talks a protocol on input pins: "+spi=0xAC,0x53:10us" (clock on pin 10,
// data on 12, chip select on 13) or "+uart=72,105:9600" (pin 15), over and over.
struct SimulatedStreamSetup {
    enum class Kind { Spi, Uart };
    Kind kind = Kind::Spi;
    std::vector<std::uint8_t> bytes;
    std::int64_t bitNs = 0; // Spi
    int baud = 0;           // Uart

    bool operator==(const SimulatedStreamSetup&) const = default;
};
constexpr int SIMULATED_SPI_CLK_PIN = 10;
constexpr int SIMULATED_SPI_MOSI_PIN = 12;
constexpr int SIMULATED_SPI_CS_PIN = 13;
constexpr int SIMULATED_UART_PIN = 15;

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
    std::vector<SimulatedStreamSetup> streams = {};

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
