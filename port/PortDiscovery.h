// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortSession.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The standard parallel-port bases, in the order they are probed.
constexpr std::array<PortAddress, 3> PORT_CANDIDATES = {0x378, 0x278, 0x3BC};

// With ports named: reads the three registers of each (never writes) and lists them.
// Otherwise probes the data register of every candidate (write 0x00 and 0xFF, read
// each back; an accepted port gets its data back; where a read-back fails, one read
// of the control register tells a port whose data lines are inputs from an empty
// address), then adds the listed ports, all from the session's sources. At most
// MAX_PORTS are kept; the session's discovery notes say what was left out.
void discoverPorts(PortSession& session);

// A port for a command that only looks: from --port, else the kernel's list, else the
// first classic address whose three registers do not all read 0xFF. Reads only, never
// a write. how says which one was taken and why; found is false when none was.
struct ReadOnlyPortChoice {
    bool found = false;
    PortEntry entry;
    std::string how;
};
ReadOnlyPortChoice choosePortReadOnly(PortSession& session, const PortSources& sources);

// The I/O windows the ports of these sources need: three registers each, and one
// for the ECR of each ECP block. Nothing else.
struct IoWindow {
    PortAddress first;
    unsigned count;
    bool operator==(const IoWindow&) const = default;
};
std::vector<IoWindow> portWindows(const PortSources& sources);
