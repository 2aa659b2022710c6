#pragma once

#include "port/PortAccess.h"
#include "port/PortTable.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The standard parallel-port bases, in the order they are probed.
constexpr std::array<PortAddress, 3> PORT_CANDIDATES = {0x378, 0x278, 0x3BC};

// The ports found, in table order; entries past g_portCount mean nothing.
extern PortAddress* g_portList;
extern std::uint8_t g_portCount;
// The current port: every register access of the pin board goes to it.
extern PortAddress g_portBase;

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

// Set once before DiscoverPorts; without it discovery is the probe alone.
void SetPortSources(PortSources sources);
const PortSources& CurrentPortSources();

// With ports named: reads the three registers of each (never writes) and lists them.
// Otherwise probes the data register of every candidate (write 0x00 and 0xFF, read
// each back; an accepted port gets its data back; where a read-back fails, one read
// of the control register tells a port whose data lines are inputs from an empty
// address), then adds the listed ports. At most MAX_PORTS are kept.
void DiscoverPorts();

// Lines for standard error that the last discovery left (ports that did not answer,
// ports left out). Discovery itself prints nothing.
const std::vector<std::string>& DiscoveryNotes();

// Back to the state before discovery, shadows and sources included. For tests and benchmarks.
void ResetPortState();

// A port for a command that only looks: from --port, else the kernel's list, else the
// first classic address whose three registers do not all read 0xFF. Reads only, never
// a write. how says which one was taken and why; found is false when none was.
struct ReadOnlyPortChoice {
    bool found = false;
    PortEntry entry;
    std::string how;
};
ReadOnlyPortChoice ChoosePortReadOnly(const PortSources& sources);

// The I/O windows the ports of these sources need: three registers each, and one
// for the ECR of each ECP block. Nothing else.
struct IoWindow {
    PortAddress first;
    unsigned count;
    bool operator==(const IoWindow&) const = default;
};
std::vector<IoWindow> PortWindows(const PortSources& sources);
