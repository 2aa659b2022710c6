// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PlugWiring.h"

#include <string>
#include <string_view>
#include <vector>

// A plug described as text: pairs like "2-15 3-13", separated by spaces or lines;
// '#' starts a comment. Either end of a pair may come first.
struct PlugFileParse {
    std::vector<PlugWire> wires;  // output first
    std::vector<std::string> errors; // one line per bad pair

    bool ok() const { return errors.empty() && !wires.empty(); }
};

PlugFileParse parsePlugText(std::string_view text);

// Checks one pair and puts its output first; an empty string when it is a wire a
// port can drive and read.
std::string checkWire(PlugWire& wire);

// One wire per line, comments first: text that ParsePlugText takes back.
std::string formatPlugText(const std::vector<PlugWire>& wires, const std::vector<std::string>& comments);
