// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/Result.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// What each pin of the connector is called: the standard signal names unless the
// user's names file says otherwise.
class PinNames {
public:
    PinNames();

    // Pin 1 to 25.
    const std::string& name(int pin) const { return m_names[static_cast<std::size_t>(pin)]; }
    void setName(int pin, std::string name) { m_names[static_cast<std::size_t>(pin)] = std::move(name); }
    bool isDefault(int pin) const;

    static const std::string& defaultName(int pin);

private:
    std::array<std::string, 26> m_names; // index 0 unused
};

struct PinNamesParse {
    PinNames names;
    std::vector<std::string> problems; // one line each: "line 4: ..."
};

// Lines of "PIN NAME" ("2 X step"); '#' starts a comment, blank lines are skipped.
// A bad line is reported and skipped; the good lines are kept.
PinNamesParse parsePinNames(std::string_view text);

// Reads and parses a names file; fails when it cannot be read.
Result<PinNamesParse> loadPinNames(const std::string& path);
