// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/PpdevBackend.h"

#include <cerrno>
#include <linux/ioctl.h>
#include <linux/ppdev.h>

namespace {

// These are the four lines PPWCONTROL and PPRCONTROL carry. Bit 5 of the control register goes
// through PPDATADIR instead.
constexpr std::uint8_t CONTROL_LINES = 0x0F;
constexpr std::uint8_t CONTROL_DIRECTION = 0x20;

// Maps the errno of a failed open to an outcome. Any value not listed counts as Failed.
PpdevOutcome outcomeOfOpen(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return PpdevOutcome::Missing;
    case EACCES:
    case EPERM:
        return PpdevOutcome::Denied;
    case EBUSY:
        return PpdevOutcome::Busy;
    default:
        return PpdevOutcome::Failed;
    }
}

// The driver refuses an exclusive registration on a port that another device (lp,
// another program) has registered with ENXIO, and a second claimer with EBUSY.
PpdevOutcome outcomeOfClaim(int error)
{
    switch (error) {
    case EBUSY:
    case ENXIO:
        return PpdevOutcome::Busy;
    case EACCES:
    case EPERM:
        return PpdevOutcome::Denied;
    default:
        return PpdevOutcome::Failed;
    }
}

} // namespace

PpdevBackend::PpdevBackend(ParportDriver& driver)
    : m_driver(driver)
{
}

PpdevBackend::~PpdevBackend()
{
    releaseAll();
}

PpdevClaim PpdevBackend::attach(const std::string& device, PortAddress base)
{
    // The driver returns a negative errno on failure, so it is negated both for the outcome and
    // for the error kept in the claim.
    const int fd = m_driver.open(device);
    if (fd < 0)
        return {outcomeOfOpen(-fd), -fd};
    // PPCLAIM is tried only after PPEXCL succeeded. Either failure closes the descriptor, so no
    // port that was not claimed is kept.
    int result = m_driver.ioctl(fd, PPEXCL, nullptr);
    if (result == 0)
        result = m_driver.ioctl(fd, PPCLAIM, nullptr);
    if (result < 0) {
        m_driver.close(fd);
        return {outcomeOfClaim(-result), -result};
    }
    // The claim leaves the data lines driven, whatever they were before.
    m_ports.push_back({base, device, fd, false});
    return {PpdevOutcome::Claimed, 0};
}

void PpdevBackend::releaseAll()
{
    // Each descriptor is released and closed once, because the list is emptied afterwards. The
    // destructor's call after an explicit one finds nothing.
    for (const Port& port : m_ports) {
        m_driver.ioctl(port.fd, PPRELEASE, nullptr);
        m_driver.close(port.fd);
    }
    m_ports.clear();
}

PpdevBackend::Port* PpdevBackend::portOf(PortAddress address, PortAddress& offset)
{
    for (Port& port : m_ports) {
        // An address below base wraps to a large unsigned offset, so this one comparison keeps
        // only offsets up to CONTROL_REGISTER. The first port whose range holds the address wins.
        offset = static_cast<PortAddress>(address - port.base);
        if (offset <= CONTROL_REGISTER)
            return &port;
    }
    return nullptr;
}

std::uint8_t PpdevBackend::in(PortAddress address)
{
    PortAddress offset = 0;
    Port* port = portOf(address, offset);
    if (!port)
        return 0xFF; // like an address where nothing answers
    // Indexed by the offset, which portOf has already bounded to the three registers.
    static constexpr unsigned long READS[] = {PPRDATA, PPRSTATUS, PPRCONTROL};
    unsigned char value = 0xFF;
    if (m_driver.ioctl(port->fd, READS[offset], &value) < 0)
        return 0xFF;
    // Only bits 0-3 come from the driver. Bit 5 is the direction this backend last set, and bits
    // 4, 6 and 7 read 0. For example, 0xCB read while reversed is reported as 0x2B.
    if (offset == CONTROL_REGISTER)
        value = (value & CONTROL_LINES) | (port->reverse ? CONTROL_DIRECTION : 0);
    return value;
}

void PpdevBackend::out(PortAddress address, std::uint8_t value)
{
    PortAddress offset = 0;
    Port* port = portOf(address, offset);
    if (!port)
        return;
    if (offset == DATA_REGISTER) {
        unsigned char data = value;
        m_driver.ioctl(port->fd, PPWDATA, &data);
    } else if (offset == CONTROL_REGISTER) {
        unsigned char lines = value & CONTROL_LINES;
        m_driver.ioctl(port->fd, PPWCONTROL, &lines);
        // PPDATADIR is asked for only on a change of bit 5. The flag follows only when the call
        // succeeds, so after a refused turn the reads keep reporting the old direction.
        const bool reverse = (value & CONTROL_DIRECTION) != 0;
        if (reverse != port->reverse) {
            int direction = reverse ? 1 : 0;
            if (m_driver.ioctl(port->fd, PPDATADIR, &direction) == 0)
                port->reverse = reverse;
        }
    }
    // The status register takes no writes; the driver has no request for one.
}

PortCapabilities PpdevBackend::capabilities() const
{
    PortCapabilities can;
    // None of these hold here: out keeps only bits 0-3 plus the direction bit, so bit 6 and the
    // interrupt bit never reach the chip, and in does not return the high bits.
    can.setsControlBit6 = false;
    can.drivesInterruptBit = false;
    can.readsControlHighBits = false;
    return can;
}

std::string PpdevBackend::devicePath(PortAddress base) const
{
    for (const Port& port : m_ports) {
        if (port.base == base)
            return port.device;
    }
    return {};
}

std::string PpdevBackend::accessPath(PortAddress base) const
{
    const std::string device = devicePath(base);
    // Empty for a base not attached here. Otherwise it is the device behind the words "through",
    // as in "through /dev/parport0".
    return device.empty() ? std::string() : "through " + device;
}
