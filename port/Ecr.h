// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortSession.h"

#include <cstdint>
#include <string>
#include <vector>

// The extended control register of an ECP chip: bits 7-5 select the chip's mode.
// In mode 000 (standard) the chip ignores the direction bit; mode 001 (byte, PS/2)
// is the one where control bit 5 turns the data lines to input.
constexpr std::uint8_t ECR_MODE_MASK = 0xE0;
constexpr std::uint8_t ECR_MODE_SPP = 0x00;
constexpr std::uint8_t ECR_MODE_PS2 = 0x20;

constexpr int ecrMode(std::uint8_t ecr)
{
    return ecr >> 5;
}

struct EcrDetection {
    bool present = false;
    std::uint8_t value = 0; // the ECR as first read, when present
};

// Whether an ECR answers at ecr (the third register of the ECP block of the port at
// base). An empty address reads 0xFF and a register that only mirrors the control
// register follows its bits; neither passes. A write test (mode 001, read back with
// an empty FIFO) confirms, and the ECR and control register get their values back.
EcrDetection detectEcr(PortSession& session, PortAddress base, PortAddress ecr);

// Before the data lines of a port in the table turn for the first time: find its
// ECR (once), keep the value it had, and put a chip in any other mode into PS/2
// mode. Ports outside the table, and those without an ECR, are left alone.
void prepareDataLinesToTurn(PortSession& session, PortAddress base);

// Writes the kept ECR of a port back if the program changed it; the next turn of
// the lines looks at it afresh. Not while the data lines of the current port are
// inputs (bit 5 in the control shadow) and the old mode would make them drive: a device
// may be driving them. Returns a line for standard error when it keeps it, else "".
std::string restoreEcr(PortSession& session, PortAddress base);
// The same for every port of the table: the one way out of the program.
std::vector<std::string> restoreEveryEcr(PortSession& session);
