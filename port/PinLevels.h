// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Levels on the 25 pins of the connector: bit p is pin p (bit 0 unused).
using PinLevels = std::uint32_t;

constexpr PinLevels pinBit(int pin)
{
    return PinLevels{1} << pin;
}
