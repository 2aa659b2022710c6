// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// A 16-bit x86 I/O address. A parallel port has three byte registers from its base.
using PortAddress = std::uint16_t;

enum : PortAddress {
    DATA_REGISTER = 0,
    STATUS_REGISTER = 1,
    CONTROL_REGISTER = 2,
};

// Bit 4 of the control register enables the port's interrupt; this program never wants it.
constexpr std::uint8_t CONTROL_INTERRUPT_ENABLE = 0x10;

// Bit n of a byte as 0 or 1.
constexpr bool testBit(std::uint8_t value, int bit)
{
    return ((value >> bit) & 1) != 0;
}
