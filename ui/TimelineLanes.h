// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinNames.h"
#include "port/PinLevels.h"

#include <QString>
#include <vector>

// The rows of the timeline: the pins' traces, the byte lanes (the data lines as one
// byte, the status and control pins as their register's bits), and decoder rows.
enum class ByteLanes { Off, Beside, InPlace };

struct TimelineLane {
    enum class Kind { Pin, Bus, Decoder };
    Kind kind = Kind::Pin;
    int pin = 0;      // Pin
    int bus = 0;      // Bus: an index of BUSES
    int decoder = -1; // Decoder: the decoder's index
    std::string row;  // Decoder: the annotation row's id
    QString label;
};

struct TimelineBus {
    const char* name;  // "Data"
    int pins[8];       // bit 0 first
    int count;
};
// The three registers' pins, at the connector's levels: data D0-D7 (pins 2-9), the
// status bits S3-S7 (pins 15, 13, 12, 10, 11) and the control bits C0-C3 (1, 14, 16, 17).
extern const TimelineBus BUSES[3];

// A bus's value from the pins' levels, bit 0 from its first pin.
unsigned busValue(int bus, PinLevels levels);
PinLevels busMask(int bus);
// "0x2A" for the data lines, "0x1F" for five status bits, "0x5" for control.
QString busText(int bus, unsigned value);

// The lanes for a choice of byte lanes, then one row per decoder row given.
struct DecoderRowName {
    int decoder;
    std::string row;
    QString label;
};
std::vector<TimelineLane> buildLanes(ByteLanes mode, const PinNames& names, const std::vector<DecoderRowName>& decoderRows);
// What the lane moves with: a pin's bit, a bus's pins, nothing for a decoder row.
PinLevels laneMask(const TimelineLane& lane);
