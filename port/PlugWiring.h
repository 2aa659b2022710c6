// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// One wire of a loopback plug: the output pin that drives it and the input pin that
// reads it, as connector pin numbers.
struct PlugWire {
    int out = 0;
    int in = 0;

    bool operator==(const PlugWire&) const = default;
};

// "3-13"
std::string wireName(const PlugWire& wire);

// A plug wired in a known way, chosen by name.
struct PlugProfile {
    std::string_view name;
    std::span<const PlugWire> wires;
    std::string_view description;
};

// standard, extended and data, in that order.
std::span<const PlugProfile> plugProfiles();
const PlugProfile* findPlugProfile(std::string_view name);
std::vector<PlugWire> standardPlugWires();
