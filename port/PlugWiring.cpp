// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/PlugWiring.h"

#include <algorithm>

namespace {

// The plug sold with the common port diagnostic programs.
constexpr PlugWire STANDARD[] = {{2, 15}, {3, 13}, {4, 12}, {5, 10}, {6, 11}};
// The other common diagnostic plug: four control lines and one data line.
constexpr PlugWire EXTENDED[] = {{2, 15}, {16, 10}, {17, 11}, {14, 12}, {1, 13}};
// Every data line: the standard plug's five, plus three control lines driving data pins
// 7, 8 and 9, read with the data lines turned to input. A standard plug with three
// more wires is one.
constexpr PlugWire DATA[] = {{2, 15}, {3, 13}, {4, 12}, {5, 10}, {6, 11}, {1, 7}, {14, 8}, {16, 9}};

constexpr PlugProfile PROFILES[] = {
    {"standard", STANDARD, "2-15 3-13 4-12 5-10 6-11"},
    {"extended", EXTENDED, "2-15 16-10 17-11 14-12 1-13"},
    {"data", DATA, "the standard wires plus 1-7 14-8 16-9; needs a bidirectional port"},
};

} // namespace

std::string wireName(const PlugWire& wire)
{
    return std::to_string(wire.out) + "-" + std::to_string(wire.in);
}

std::span<const PlugProfile> plugProfiles()
{
    return PROFILES;
}

const PlugProfile* findPlugProfile(std::string_view name)
{
    const auto found = std::find_if(std::begin(PROFILES), std::end(PROFILES),
                                    [&](const PlugProfile& profile) { return profile.name == name; });
    return found == std::end(PROFILES) ? nullptr : found;
}

std::vector<PlugWire> standardPlugWires()
{
    return {std::begin(STANDARD), std::end(STANDARD)};
}
