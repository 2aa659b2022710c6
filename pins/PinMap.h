// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PinLevels.h"
#include "port/PortAccess.h"

#include <array>
#include <cstdint>

enum class PinKind { Data, Status, Control, Ground };

// One pin of the DB-25 connector: where its level comes from.
struct PinInfo {
    int pin;
    PinKind kind;
    int bit;       // in the register of its kind; -1 for ground
    bool inverted; // the port inverts the line: the disc shows the complement
};

constexpr int PIN_COUNT = 25;
constexpr int OUTPUT_PIN_COUNT = 12;
constexpr int STATUS_PIN_COUNT = 5;
constexpr int GROUND_PIN_COUNT = 8;
constexpr int LAST_SIGNAL_PIN = 17;
// Every pin that carries a signal, 1 to 17, as levels.
constexpr PinLevels SIGNAL_PINS = 0x3FFFE;

// Indexed by pin - 1.
extern const std::array<PinInfo, PIN_COUNT> PIN_TABLE;

const PinInfo& pinAt(int pin); // pin 1 to 25

int isDataPin(int pin);
int isStatusPin(int pin);

// The order in which each register's pins are redrawn.
constexpr std::array<int, 8> DATA_PINS = {2, 3, 4, 5, 6, 7, 8, 9};
constexpr std::array<int, STATUS_PIN_COUNT> STATUS_PINS = {10, 11, 12, 13, 15};
constexpr std::array<int, 4> CONTROL_PINS = {1, 14, 16, 17};

// The register bits that carry a pin (all eight of data's do); the others never
// count as a pin's change.
constexpr std::uint8_t STATUS_PIN_BITS = 0xF8;
constexpr std::uint8_t CONTROL_PIN_BITS = 0x0F;

// The level a pin shows for a register value: its bit, or the complement.
int shownLevel(const PinInfo& info, std::uint8_t registerValue);

// The register offset that carries a signal pin's bit.
PortAddress pinRegister(const PinInfo& info);

// The levels of the 17 signal pins for three register values: bit p is pin p.
PinLevels signalLevels(std::uint8_t data, std::uint8_t status, std::uint8_t control);
