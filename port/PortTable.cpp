// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/PortTable.h"

#include <array>
#include <cstdio>

PortAddress defaultEcpBlock(PortAddress base)
{
    // Computed in unsigned long so that a high base does not wrap. For example, 0x378 gives 0x778,
    // but 0xFC00 gives 0x10000, whose ECR at +2 cannot fit, so 0 (no ECP block) comes back.
    const unsigned long block = base + 0x400ul;
    return block + 2 <= 0xFFFF ? static_cast<PortAddress>(block) : PortAddress{0};
}

std::string describePort(const PortEntry& entry)
{
    // Four hex digits, the longest suffix and an int index fit well within 64 bytes, and snprintf
    // would cut rather than overrun.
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
