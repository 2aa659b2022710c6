// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortDiscovery.h"
#include "port/RecordingPort.h"
#include "sim/SimulationConfig.h"

#include <string_view>
#include <vector>

// A machine with simulated ports, every access recorded, and a fresh port session on it.
struct PortFixture {
    SimulatedBus bus;
    RecordingPort recorder{bus};
    PortSession session{&recorder};

    // The simulated machine's ports are its kernel's list, as with --simulate.
    explicit PortFixture(std::string_view ports = "none")
    {
        const auto parsed = parseSimulatedPorts(ports);
        buildSimulatedBus(bus, parsed.value());
        session.setSources({{}, simulatedPortEntries(parsed.value()), PortPath::Simulated});
    }

    PortFixture(const PortFixture&) = delete;
    PortFixture& operator=(const PortFixture&) = delete;

    SimulatedChip& Chip(PortAddress base) { return *bus.chipAt(base); }
    const std::vector<PortAccess>& Log() const { return recorder.accesses(); }
    void ClearLog() { recorder.clear(); }

    // Discovery as start-up does it: the first port becomes current.
    void Discover()
    {
        discoverPorts(session);
        if (session.portCount() > 0)
            session.setCurrentPort(session.portAt(0).base);
    }
    PortAddress Current() const { return session.currentPort(); }
    RegisterShadows& Shadows() { return session.shadows(); }
};

inline PortAccess R(PortAddress address, std::uint8_t value)
{
    return {PortAccess::Read, address, value};
}

inline PortAccess W(PortAddress address, std::uint8_t value)
{
    return {PortAccess::Write, address, value};
}
