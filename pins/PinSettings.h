// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What set is asked to drive, read from words such as "2=1", "data=0x2A" or
// "control=0x04": by the set command and by the requests of kelvaro serve alike.
struct PinSetting {
    int pin;
    bool high; // the electrical level wanted at the connector

    bool operator==(const PinSetting&) const = default;
};

// Whole registers: "data=0x2A" writes the data register in one write;
// "control=0x0C" sets the four control bits that carry pins (0-3) and keeps the others.
struct ByteSettings {
    std::optional<std::uint8_t> data;
    std::optional<std::uint8_t> control;

    bool any() const { return data || control; }
    bool operator==(const ByteSettings&) const = default;
};

struct PinRequest {
    std::vector<PinSetting> pins; // in the order given
    ByteSettings bytes;

    bool empty() const { return pins.empty() && !bytes.any(); }
};

// True for words of the form data=... or control=... (any case).
bool isByteSettingWord(std::string_view word);
// Adds one word (PIN=LEVEL, data=BYTE or control=BITS) to the request. Returns one
// line saying what is wrong ("set: ..."), or "" when the word was taken.
std::string addSettingWord(std::string_view word, PinRequest& request);
// A pin whose register is also given whole is a contradiction: one line, or "".
std::string checkPinRequest(const PinRequest& request);

// Whether any of the pins is a control line.
bool controlPinsIn(const std::vector<PinSetting>& pins);
// A control register value with bits 0-3 (the pins) replaced and the others kept.
std::uint8_t withControlBits(std::uint8_t control, std::uint8_t bits);
