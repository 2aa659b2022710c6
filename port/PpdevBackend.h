// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/ParportDriver.h"
#include "port/PortBackend.h"

#include <string>
#include <vector>

// How taking one /dev/parportN went.
enum class PpdevOutcome {
    Claimed,
    Missing, // no such device file, or no port behind it
    Denied,  // the file exists but this user may not open it
    Busy,    // another driver or program holds the port
    Failed,  // anything else the system said
};

struct PpdevClaim {
    PpdevOutcome outcome;
    int error; // errno of the failing call, 0 when claimed
};

// The kernel's parallel-port driver through /dev/parportN: no privilege needed.
// Each port is opened and claimed once (PPEXCL, PPCLAIM) and then answers for the
// three register addresses of its base; a register access is one ioctl, except a
// control write that also turns the data lines around.
//
// What the driver does not let through: a status write (dropped here, no call),
// control bits 4-7 on write (bit 5 becomes PPDATADIR, bits 4, 6 and 7 go nowhere),
// and on read the driver's copy of bits 0-3 instead of the chip's register; bit 5
// is reported as this backend last set the direction.
class PpdevBackend final : public PortBackend {
public:
    explicit PpdevBackend(ParportDriver& driver);
    ~PpdevBackend() override;

    PpdevBackend(const PpdevBackend&) = delete;
    PpdevBackend& operator=(const PpdevBackend&) = delete;

    // Opens the device, asks for exclusive use and claims the port at base.
    PpdevClaim attach(const std::string& device, PortAddress base);
    // PPRELEASE and close for every port, once; nothing is written to the port.
    void releaseAll();
    bool empty() const { return m_ports.empty(); }

    std::uint8_t in(PortAddress address) override;
    void out(PortAddress address, std::uint8_t value) override;
    PortCapabilities capabilities() const override;
    std::string devicePath(PortAddress base) const override;
    std::string accessPath(PortAddress base) const override;

private:
    struct Port {
        PortAddress base;
        std::string device;
        int fd;
        bool reverse; // data lines turned to input through PPDATADIR
    };
    Port* portOf(PortAddress address, PortAddress& offset);

    ParportDriver& m_driver;
    std::vector<Port> m_ports;
};
