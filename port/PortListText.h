// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortTable.h"
#include "port/Result.h"

#include <string>
#include <string_view>
#include <vector>

// "D000" or "0xd000/D008": a port base and, after '/', its ECP block (the kernel's
// second number: the ECR is its third register; "/0": no ECP block). Hexadecimal,
// any case, 0x optional. Without a block the default one (base + 0x400) is taken.
// The error names the wrong part.
struct PortAddressText {
    PortAddress base = 0;
    PortAddress ecpBlock = 0;
};
Result<PortAddressText> parsePortAddressText(std::string_view text);

// Two entries whose registers overlap, as one line; "" when none do.
std::string overlapError(const std::vector<PortEntry>& entries, const PortEntry& added);

// --port=ADDRESS[/ECPBLOCK][,...]: the ports in the order given.
Result<std::vector<PortEntry>> parsePortList(std::string_view text);
