// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/PortSession.h"

// A null backend is replaced by the session's own empty bus, so reads and writes always have
// somewhere to go.
PortSession::PortSession(PortBackend* backend)
    : m_backend(backend ? backend : &m_emptyBus)
{
    // Because addPort never lets the count pass MAX_PORTS, this reserve means push_back never
    // reallocates, and pointers from findPort stay valid until clearPorts.
    m_ports.reserve(MAX_PORTS);
}

void PortSession::setBackend(PortBackend* backend)
{
    m_backend = backend ? backend : &m_emptyBus;
}

PortEntry* PortSession::findPort(PortAddress base)
{
    for (PortEntry& entry : m_ports) {
        if (entry.base == base)
            return &entry;
    }
    return nullptr;
}

bool PortSession::addPort(const PortEntry& entry)
{
    // A full session refuses the entry and returns false; the caller decides whether to note it.
    if (portCount() >= MAX_PORTS)
        return false;
    m_ports.push_back(entry);
    return true;
}

void PortSession::clearPorts()
{
    m_ports.clear();
    // Notes go with the ports, so they only ever describe the current port list.
    m_notes.clear();
}

void PortSession::disableInterrupt(PortAddress base)
{
    // A kernel driver that owns the bit would drop the write anyway.
    if (!capabilities().drivesInterruptBit)
        return;
    const PortAddress control = static_cast<PortAddress>(base + CONTROL_REGISTER);
    const std::uint8_t now = read(control);
    // Only bit 4 is cleared and the other control bits are kept, e.g. 0x1C becomes 0x0C.
    write(control, static_cast<std::uint8_t>(now & ~CONTROL_INTERRUPT_ENABLE));
}
