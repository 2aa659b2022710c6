// SPDX-License-Identifier: GPL-3.0-or-later
#include "pins/PinMap.h"

namespace {

constexpr PinInfo dataPin(int pin)
{
    // Data pins 2 to 9 carry data bits 0 to 7.
    return {pin, PinKind::Data, pin - 2, false};
}
constexpr PinInfo statusPin(int pin, int bit, bool inverted)
{
    return {pin, PinKind::Status, bit, inverted};
}
constexpr PinInfo controlPin(int pin, int bit, bool inverted)
{
    return {pin, PinKind::Control, bit, inverted};
}
constexpr PinInfo groundPin(int pin)
{
    return {pin, PinKind::Ground, -1, false};
}

} // namespace

const std::array<PinInfo, PIN_COUNT> PIN_TABLE = {{
    controlPin(1, 0, true),
    dataPin(2), dataPin(3), dataPin(4), dataPin(5), dataPin(6), dataPin(7), dataPin(8), dataPin(9),
    statusPin(10, 6, false),
    statusPin(11, 7, true),
    statusPin(12, 5, false),
    statusPin(13, 4, false),
    controlPin(14, 1, true),
    statusPin(15, 3, false),
    controlPin(16, 2, false),
    controlPin(17, 3, true),
    groundPin(18), groundPin(19), groundPin(20), groundPin(21), groundPin(22), groundPin(23), groundPin(24), groundPin(25),
}};

const PinInfo& pinAt(int pin)
{
    // Pin 1 is slot 0; the caller keeps pin within 1 to 25.
    return PIN_TABLE[static_cast<std::size_t>(pin - 1)];
}

int isDataPin(int pin)
{
    return pin >= 2 && pin <= 9 ? 1 : 0;
}

int isStatusPin(int pin)
{
    return (pin >= 10 && pin <= 13) || pin == 15 ? 1 : 0;
}

int shownLevel(const PinInfo& info, std::uint8_t registerValue)
{
    // For example, pin 11 (status bit 7, inverted) shows 0 for a value of 0x80, and pin 10 (bit 6,
    // plain) shows 1 for 0x40.
    const bool bit = testBit(registerValue, info.bit);
    return (bit != info.inverted) ? 1 : 0;
}

PortAddress pinRegister(const PinInfo& info)
{
    switch (info.kind) {
    case PinKind::Data:
        return DATA_REGISTER;
    case PinKind::Status:
        return STATUS_REGISTER;
    // Control and ground pins both map to the control register here.
    default:
        return CONTROL_REGISTER;
    }
}

PinLevels signalLevels(std::uint8_t data, std::uint8_t status, std::uint8_t control)
{
    // Indexed by pinRegister's result, so the data, status and control offsets must be 0, 1 and 2
    // in that order.
    const std::uint8_t registers[3] = {data, status, control};
    PinLevels levels = 0;
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
        const PinInfo& info = pinAt(pin);
        // For example, data 0x01 with status and control 0 sets pins 1, 2, 11, 14 and 17 (the
        // inverted ones are high at bit 0), giving 0x24806.
        if (shownLevel(info, registers[pinRegister(info)]))
            levels |= pinBit(pin);
    }
    return levels;
}
