#include "pins/PinMap.h"

namespace {

constexpr PinInfo DataPin(int pin)
{
    return {pin, PinKind::Data, pin - 2, false};
}
constexpr PinInfo StatusPin(int pin, int bit, bool inverted)
{
    return {pin, PinKind::Status, bit, inverted};
}
constexpr PinInfo ControlPin(int pin, int bit, bool inverted)
{
    return {pin, PinKind::Control, bit, inverted};
}
constexpr PinInfo GroundPin(int pin)
{
    return {pin, PinKind::Ground, -1, false};
}

} // namespace

const std::array<PinInfo, PIN_COUNT> PIN_TABLE = {{
    ControlPin(1, 0, true),
    DataPin(2), DataPin(3), DataPin(4), DataPin(5), DataPin(6), DataPin(7), DataPin(8), DataPin(9),
    StatusPin(10, 6, false),
    StatusPin(11, 7, true),
    StatusPin(12, 5, false),
    StatusPin(13, 4, false),
    ControlPin(14, 1, true),
    StatusPin(15, 3, false),
    ControlPin(16, 2, false),
    ControlPin(17, 3, true),
    GroundPin(18), GroundPin(19), GroundPin(20), GroundPin(21), GroundPin(22), GroundPin(23), GroundPin(24), GroundPin(25),
}};

const PinInfo& PinAt(int pin)
{
    return PIN_TABLE[static_cast<std::size_t>(pin - 1)];
}

int IsDataPin(int pin)
{
    return pin >= 2 && pin <= 9 ? 1 : 0;
}

int IsStatusPin(int pin)
{
    return (pin >= 10 && pin <= 13) || pin == 15 ? 1 : 0;
}

int ShownLevel(const PinInfo& info, std::uint8_t registerValue)
{
    const bool bit = TestBit(registerValue, info.bit);
    return (bit != info.inverted) ? 1 : 0;
}

PortAddress PinRegister(const PinInfo& info)
{
    switch (info.kind) {
    case PinKind::Data:
        return DATA_REGISTER;
    case PinKind::Status:
        return STATUS_REGISTER;
    default:
        return CONTROL_REGISTER;
    }
}

PinLevels SignalLevels(std::uint8_t data, std::uint8_t status, std::uint8_t control)
{
    const std::uint8_t registers[3] = {data, status, control};
    PinLevels levels = 0;
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
        const PinInfo& info = PinAt(pin);
        if (ShownLevel(info, registers[PinRegister(info)]))
            levels |= PinBit(pin);
    }
    return levels;
}
