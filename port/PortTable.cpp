#include "port/PortTable.h"

#include "port/PortDiscovery.h"

#include <array>
#include <cstdio>

PortAddress* g_portList = nullptr;
std::uint8_t g_portCount = 0;
PortAddress g_portBase = 0;

namespace {

// Room for every port a run may keep; lives as long as the process.
std::array<PortAddress, MAX_PORTS> s_bases{};
std::array<PortEntry, MAX_PORTS> s_entries{};
int s_entryCount = 0;

} // namespace

PortAddress DefaultEcpBlock(PortAddress base)
{
    const unsigned long block = base + 0x400ul;
    return block + 2 <= 0xFFFF ? static_cast<PortAddress>(block) : PortAddress{0};
}

int PortEntryCount()
{
    return s_entryCount;
}

PortEntry& PortEntryAt(int index)
{
    return s_entries[static_cast<std::size_t>(index)];
}

PortEntry* FindPortEntry(PortAddress base)
{
    for (int i = 0; i < s_entryCount; ++i) {
        if (s_entries[static_cast<std::size_t>(i)].base == base)
            return &s_entries[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

std::string DescribePort(const PortEntry& entry)
{
    char text[64];
    switch (entry.origin) {
    case PortOrigin::Probe:
        std::snprintf(text, sizeof text, "%X (found by probing)", unsigned(entry.base));
        break;
    case PortOrigin::KernelList:
        std::snprintf(text, sizeof text, "%X (kernel's parport%d)", unsigned(entry.base), entry.kernelIndex);
        break;
    case PortOrigin::CommandLine:
        std::snprintf(text, sizeof text, "%X (from --port)", unsigned(entry.base));
        break;
    case PortOrigin::Simulation:
        std::snprintf(text, sizeof text, "%X (simulated)", unsigned(entry.base));
        break;
    }
    return text;
}

// Table storage is shared with discovery, which fills it.
PortAddress* PortTableBases()
{
    return s_bases.data();
}

void ClearPortEntries()
{
    s_entries.fill(PortEntry{});
    s_entryCount = 0;
}

bool AppendPortEntry(const PortEntry& entry)
{
    if (s_entryCount >= MAX_PORTS)
        return false;
    s_bases[static_cast<std::size_t>(s_entryCount)] = entry.base;
    s_entries[static_cast<std::size_t>(s_entryCount)] = entry;
    ++s_entryCount;
    return true;
}
