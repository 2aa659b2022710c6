// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortAccess.h"
#include "port/PortBackend.h"

class PortSession;

// How a port turns its data lines into inputs: 0 not known, 1 by control bit 5,
// 2 by control bit 6 with bit 5 clear.
using BidirMode = int;

constexpr BidirMode BIDIR_NONE = 0;
constexpr BidirMode BIDIR_BIT5 = 1;
constexpr BidirMode BIDIR_BIT6 = 2;

constexpr bool isBidirMode(int value)
{
    return value == BIDIR_BIT5 || value == BIDIR_BIT6;
}

// Whether a control register value holds the data lines as inputs in a mode.
constexpr bool controlHoldsInput(BidirMode mode, std::uint8_t control)
{
    return (mode == BIDIR_BIT5 && (control & 0x20) != 0) || (mode == BIDIR_BIT6 && (control & 0x60) == 0x40);
}

// What the control register says of a port's data lines before anything is written.
// Bit 5 set holds them as inputs (mode 1). Bit 6 set with bit 5 clear does so on a chip
// that turns them with bit 6 (mode 2), but other chips may read that unused bit as 1
// whatever it holds: only a write read back tells, as the window's probe does. A
// register that reads 0xFF is an empty address; behind a backend that cannot set bit 6,
// or read it as the chip holds it, bit 6 never holds them.
enum class DataLinesSeen { Outputs, Inputs, InputsIfBit6Chip };
DataLinesSeen dataLinesFromControl(std::uint8_t control, const PortCapabilities& can);

// For a port whose control register reads InputsIfBit6Chip: flips data bit 0 for one
// write and reads it back, then writes the register back. True when the write did not
// show, so the lines are inputs; where they drive, only pin 2 moves, for a moment.
bool dataLinesHeldByBit6(PortSession& session, PortAddress base);

// On a port with an ECR, both first put the chip into byte (PS/2) mode (Ecr.h).
// Tries bit 5, then bit 6, by reading the data lines back after writing 0xFF and 0x00
// with the direction bit set. Works on the registers only: the shadows stay as they
// are. Leaves the data register as it was and the direction bits clear (bit 6 is
// left alone when bit 5 worked). Bit 6 is not tried on a backend that cannot set it.
// Returns the mode found.
BidirMode runBidirTest(PortSession& session, PortAddress base);

// Switch the data lines of a port with a known mode, composing each control write
// from the session's control shadow; the register is never read first. Other modes do nothing.
void enterInputDirection(PortSession& session, PortAddress base, BidirMode mode);
void leaveInputDirection(PortSession& session, PortAddress base, BidirMode mode);

// Turns the data lines of the session's current port to input, or back to output,
// in the mode the session knows for it, and notes the direction.
void setInputDirection(PortSession& session, bool input);
