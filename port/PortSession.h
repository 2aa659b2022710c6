// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/Bidirectional.h"
#include "port/PortBackend.h"
#include "port/PortTable.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// What the program last took over from, or wrote to, each register of the current port.
struct RegisterShadows {
    std::uint8_t data = 0;
    std::uint8_t status = 0;
    std::uint8_t control = 0;
};

// How the data lines of the current port are used: the way found to turn them to
// input (BIDIR_NONE until known) and whether they are inputs now.
struct DataDirection {
    BidirMode mode = BIDIR_NONE;
    bool input = false;
};

// Where the ports of this run come from, beyond the probe of the classic addresses.
struct PortSources {
    // Named by the user (--port): used as given, in this order, instead of discovery.
    std::vector<PortEntry> named;
    // Known without probing (the kernel's list, a simulated machine's ports): added after
    // the probe, in this order, unless the probe found them already.
    std::vector<PortEntry> listed;
    // How the registers of a port found by the probe are reached.
    PortPath probePath = PortPath::Direct;
};

// One run's hold on the parallel ports: the backend every access goes through, the
// ports found and the current one, the register shadows and the data lines'
// direction. The application makes one and hands it to the window, the dialogs and
// the commands; tests make their own on a simulated or recording backend.
class PortSession {
public:
    // The backend is not owned; nullptr is the empty bus, where every address reads
    // 0xFF and writes go nowhere, so a stray access can never crash.
    explicit PortSession(PortBackend* backend = nullptr);
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    void setBackend(PortBackend* backend);
    PortBackend& backend() const { return *m_backend; }
    PortCapabilities capabilities() const { return m_backend->capabilities(); }

    // One input or output instruction each, issued at once and in program order.
    std::uint8_t read(PortAddress address) { return m_backend->in(address); }
    void write(PortAddress address, std::uint8_t value) { m_backend->out(address, value); }

    void setSources(PortSources sources) { m_sources = std::move(sources); }
    const PortSources& sources() const { return m_sources; }

    // The ports found, in table order.
    int portCount() const { return static_cast<int>(m_ports.size()); }
    PortEntry& portAt(int index) { return m_ports[static_cast<std::size_t>(index)]; }
    const PortEntry& portAt(int index) const { return m_ports[static_cast<std::size_t>(index)]; }
    PortEntry* findPort(PortAddress base);
    // False, and nothing added, once MAX_PORTS are kept.
    bool addPort(const PortEntry& entry);
    void clearPorts();
    // Lines for standard error that the last discovery left.
    std::vector<std::string>& discoveryNotes() { return m_notes; }

    // Every register access of the window goes to the current port.
    PortAddress currentPort() const { return m_current; }
    void setCurrentPort(PortAddress base) { m_current = base; }
    PortAddress registerAddress(PortAddress offset) const { return static_cast<PortAddress>(m_current + offset); }
    std::uint8_t readRegister(PortAddress offset) { return read(registerAddress(offset)); }
    void writeRegister(PortAddress offset, std::uint8_t value) { write(registerAddress(offset), value); }

    RegisterShadows& shadows() { return m_shadows; }
    const RegisterShadows& shadows() const { return m_shadows; }
    DataDirection& direction() { return m_direction; }
    const DataDirection& direction() const { return m_direction; }

    // Clears the interrupt-enable bit on the hardware, from what the register holds now.
    // Does nothing where a kernel driver keeps that bit.
    void disableInterrupt(PortAddress base);

private:
    EmptyPortBus m_emptyBus;
    PortBackend* m_backend;
    PortSources m_sources;
    std::vector<PortEntry> m_ports;
    std::vector<std::string> m_notes;
    PortAddress m_current = 0;
    RegisterShadows m_shadows;
    DataDirection m_direction;
};
