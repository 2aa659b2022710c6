// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortSession.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct PinSetting;

// Whole registers for set: "data=0x2A" writes the data register in one write;
// "control=0x0C" sets the four control bits that carry pins (0-3) and keeps the others.
struct ByteSettings {
    std::optional<std::uint8_t> data;
    std::optional<std::uint8_t> control;

    bool any() const { return data || control; }
    bool operator==(const ByteSettings&) const = default;
};

// True for words of the form data=... or control=...
bool isByteSetting(const QString& text);
// Notes one such word; returns one line saying what is wrong, or nothing.
QString parseByteSetting(const QString& text, ByteSettings& bytes);
// A pin whose register is also given whole is a contradiction.
QString checkByteSettings(const ByteSettings& bytes, const std::vector<PinSetting>& pins);

// Whether any of the pins is a control line.
bool controlPinsIn(const std::vector<PinSetting>& pins);
// A control register value with bits 0-3 (the pins) replaced and the others kept.
std::uint8_t withControlBits(std::uint8_t control, std::uint8_t bits);
