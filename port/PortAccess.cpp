/*
 * Sends the program's port reads and writes through one process-wide backend pointer. Until a
 * backend is set, the pointer refers to a local bus on which every address reads 0xFF and writes
 * are dropped. ReadPortByte, WritePortByte and the capability query forward straight to that
 * backend. DisablePortInterrupt is built on them as a read-modify-write of the control register.
 */
#include "port/PortAccess.h"

#include "port/PortBackend.h"

std::uint8_t g_dataShadow = 0;
std::uint8_t g_statusShadow = 0;
std::uint8_t g_controlShadow = 0;

namespace {

class EmptyBus final : public PortBackend {
public:
    std::uint8_t In(PortAddress) override { return 0xFF; }
    void Out(PortAddress, std::uint8_t) override {}
};

EmptyBus s_emptyBus;
PortBackend* s_backend = &s_emptyBus;

} // namespace

// A null backend restores the empty bus, so s_backend is never null and the forwarding functions
// need no check.
void SetPortBackend(PortBackend* backend)
{
    s_backend = backend ? backend : &s_emptyBus;
}

PortBackend& CurrentPortBackend()
{
    return *s_backend;
}

PortCapabilities CurrentPortCapabilities()
{
    return s_backend->Capabilities();
}

std::uint8_t ReadPortByte(PortAddress address)
{
    return s_backend->In(address);
}

void WritePortByte(PortAddress address, std::uint8_t value)
{
    s_backend->Out(address, value);
}

void DisablePortInterrupt(PortAddress base)
{
    // A kernel driver that owns the bit would drop the write anyway.
    if (!CurrentPortCapabilities().drivesInterruptBit)
        return;
    // Only bit 4 is cleared and the other control bits are written back as read, e.g. 0x1C becomes
    // 0x0C.
    const PortAddress control = static_cast<PortAddress>(base + CONTROL_REGISTER);
    const std::uint8_t now = ReadPortByte(control);
    WritePortByte(control, static_cast<std::uint8_t>(now & ~CONTROL_INTERRUPT_ENABLE));
}
