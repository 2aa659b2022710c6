// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PinLevels.h"
#include "port/PortAccess.h"

#include <cstdint>
#include <string>

// What starts a capture: a signal pin that rises or falls at the connector, or a
// register (as read, before the port's inversions) that holds a value under a mask.
struct Trigger {
    enum class Kind { Rise, Fall, Value };
    Kind kind = Kind::Rise;
    int pin = 0;                          // Rise, Fall
    PortAddress offset = 0;               // Value: DATA_REGISTER, STATUS_REGISTER or CONTROL_REGISTER
    std::uint8_t value = 0;
    std::uint8_t mask = 0xFF;

    // The three registers as read at one sample.
    struct Registers {
        std::uint8_t data = 0;
        std::uint8_t status = 0;
        std::uint8_t control = 0;
    };
    // An edge needs the sample before; a value holds or not at one sample.
    bool fires(const Registers& before, const Registers& now) const;
    // "pin 11 rises", "data = 0x2A under 0xFF".
    std::string describe() const;
    // The form parseTrigger reads: "11:rise", "data=0x2A/0xFF".
    std::string text() const;

    bool operator==(const Trigger&) const = default;
};

// "11:rise", "14:fall", "data=0x2A/0xFF", "status=0x80/0x80", "control=4". The mask
// may cover only bits that carry a pin, and is all of them when not given (data 0xFF,
// status 0xF8, control 0x0F). Values and masks are bytes as text/ValueText reads them
// (42, 0x2A, 0b101010). False with one line.
bool parseTrigger(const std::string& text, Trigger& trigger, std::string& error);
