#include "pins/PinMap.h"

namespace {

constexpr PinInfo Data(int pin)
{
    return {pin, PinKind::Data, pin - 2, false};
}
constexpr PinInfo Status(int pin, int bit, bool inverted)
{
    return {pin, PinKind::Status, bit, inverted};
}
constexpr PinInfo Control(int pin, int bit, bool inverted)
{
    return {pin, PinKind::Control, bit, inverted};
}
constexpr PinInfo Ground(int pin)
{
    return {pin, PinKind::Ground, -1, false};
}

} // namespace

const std::array<PinInfo, PIN_COUNT> PIN_TABLE = {{
    Control(1, 0, true),
    Data(2), Data(3), Data(4), Data(5), Data(6), Data(7), Data(8), Data(9),
    Status(10, 6, false),
    Status(11, 7, true),
    Status(12, 5, false),
    Status(13, 4, false),
    Control(14, 1, true),
    Status(15, 3, false),
    Control(16, 2, false),
    Control(17, 3, true),
    Ground(18), Ground(19), Ground(20), Ground(21), Ground(22), Ground(23), Ground(24), Ground(25),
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
