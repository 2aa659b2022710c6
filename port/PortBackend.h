// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortAccess.h"

#include <string>

// What a backend can do with the control register. The direct and simulated ones
// reach the chip itself; a kernel driver in between may keep some bits to itself.
struct PortCapabilities {
    bool setsControlBit6 = true;       // a write can raise bit 6
    bool drivesInterruptBit = true;    // bit 4 (interrupt enable) is ours to clear
    bool readsControlHighBits = true;  // a read returns bits 4-7 as the chip holds them
};

// Where the port session's reads and writes go: the real I/O space, a simulated bus, or a
// recorder around either. Chosen once at start-up; tests swap it freely.
class PortBackend {
public:
    virtual ~PortBackend() = default;
    virtual std::uint8_t in(PortAddress address) = 0;
    virtual void out(PortAddress address, std::uint8_t value) = 0;
    virtual PortCapabilities capabilities() const { return {}; }
    // The device file a port is reached through ("/dev/parport0"), empty for none.
    virtual std::string devicePath(PortAddress) const { return {}; }
    // How a port is reached, for a person: "through /dev/parport0", "by direct I/O".
    virtual std::string accessPath(PortAddress) const { return {}; }
};

// No port at all: every address reads 0xFF and writes go nowhere.
class EmptyPortBus final : public PortBackend {
public:
    std::uint8_t in(PortAddress) override { return 0xFF; }
    void out(PortAddress, std::uint8_t) override {}
};
