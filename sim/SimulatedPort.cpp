// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimulatedPort.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace {

// Data bit n of a byte sits on pin 2 + n, so a byte covers pins 2 to 9.
constexpr int DATA_FIRST_PIN = 2;
constexpr PinLevels ALL_PINS = 0x03FFFFFE; // pins 1 to 25

// Status bits 3 to 7 and the pins they carry; bit 7 reads the inverse of its pin.
struct StatusLine {
    int bit;
    int pin;
    bool inverted;
};
// read() sets a status bit when its pin's level differs from inverted, so bit 7 is set while pin
// 11 is low.
constexpr StatusLine STATUS_LINES[] = {
    {3, 15, false}, {4, 13, false}, {5, 12, false}, {6, 10, false}, {7, 11, true},
};

// Control bits 0 to 3 and the pins they drive; three of them through inverters.
struct ControlLine {
    int bit;
    int pin;
    bool inverted;
};
// Bit 2 alone drives pin 16 straight; bits 0, 1 and 3 reach pins 1, 14 and 17 inverted, and read()
// turns held levels back through the same flags.
constexpr ControlLine CONTROL_LINES[] = {
    {0, 1, true}, {1, 14, true}, {2, 16, false}, {3, 17, true},
};

// The control pins are in the port's drive mask for every chip kind and direction.
constexpr PinLevels CONTROL_PIN_MASK = pinBit(1) | pinBit(14) | pinBit(16) | pinBit(17);
// Pins 2 to 9, added to the port's mask only while dataLinesAreInputs() is false.
constexpr PinLevels DATA_PIN_MASK = PinLevels{0xFF} << DATA_FIRST_PIN;

// The levels on the control pins for each value of control bits 0 to 3, worked out
// once from the table above: the poll reads the status register twenty times a second.
constexpr std::array<PinLevels, 16> CONTROL_PIN_LEVELS = [] {
    std::array<PinLevels, 16> levels{};
    for (unsigned value = 0; value < 16; ++value) {
        for (const ControlLine& line : CONTROL_LINES) {
            // A pin goes high when its bit differs from inverted. For the power-on control value
            // 0x0C the nibble 0xC has bits 0 and 1 clear, so pins 1 and 14 are high through their
            // inverters; bit 2 is set, so pin 16 is high; bit 3 is set, so pin 17 is low.
            if (((value >> line.bit) & 1) != unsigned(line.inverted))
                levels[value] |= pinBit(line.pin);
        }
    }
    return levels;
}();

bool level(PinLevels lines, int pin)
{
    return (lines & pinBit(pin)) != 0;
}

} // namespace

LoopbackPlug::LoopbackPlug()
    : m_wires(standardPlugWires())
{
}

LoopbackPlug::LoopbackPlug(std::vector<PlugWire> wires, std::vector<PlugFault> faults)
    : m_wires(std::move(wires))
    , m_faults(std::move(faults))
{
}

PinDrive LoopbackPlug::drive(PinLevels lines) const
{
    // What each wire puts on its input: driven or floating, and at which level.
    struct WireState {
        bool driven = true;
        bool high = false;
    };
    std::vector<WireState> states(m_wires.size());
    // Gives the wire's position in m_wires, or m_wires.size() when a fault names a wire this plug
    // lacks; such faults are skipped below.
    const auto indexOf = [this](const PlugWire& wire) {
        return static_cast<std::size_t>(std::find(m_wires.begin(), m_wires.end(), wire) - m_wires.begin());
    };
    // Every wire starts driven and carries its output pin's level to its input.
    for (std::size_t i = 0; i < m_wires.size(); ++i)
        states[i].high = level(lines, m_wires[i].out);
    // Cut and invert are applied before any short, so a short ties together the levels the wires
    // really carry.
    for (const PlugFault& fault : m_faults) {
        const std::size_t i = indexOf(fault.wire);
        if (i == m_wires.size())
            continue;
        if (fault.kind == WireFault::Cut)
            states[i].driven = false;
        else if (fault.kind == WireFault::Invert)
            states[i].high = !states[i].high;
    }
    for (const PlugFault& fault : m_faults) {
        const std::size_t a = indexOf(fault.wire);
        const std::size_t b = indexOf(fault.other);
        if (fault.kind != WireFault::Short || a == m_wires.size() || b == m_wires.size())
            continue;
        // Whichever drives low wins; a cut wire drives nothing. The port drives an
        // input pin that is one of its data lines while they are outputs: that driver
        // is on the tie as well (a line the port leaves alone is seen high).
        const bool low = (states[a].driven && !states[a].high) || (states[b].driven && !states[b].high)
                         || !level(lines, m_wires[a].in) || !level(lines, m_wires[b].in);
        // The tie is driven if either side is, so two cut wires leave both inputs floating.
        // Several shorts apply in list order, each on the states the earlier ones left.
        const bool driven = states[a].driven || states[b].driven;
        states[a] = states[b] = WireState{driven, !low};
    }

    PinDrive drive;
    // Only driven wires enter the mask, so a cut wire's input keeps the level lineLevels already
    // has for it.
    for (std::size_t i = 0; i < m_wires.size(); ++i) {
        if (!states[i].driven)
            continue;
        drive.mask |= pinBit(m_wires[i].in);
        if (states[i].high)
            drive.levels |= pinBit(m_wires[i].in);
    }
    // Stuck faults come last and mark both ends of the wire as held. lineLevels then lets them win
    // over the port's drivers, and read() shows them even on output pins. They use the fault's own
    // pins, so they act even for a wire the plug lacks.
    for (const PlugFault& fault : m_faults) {
        if (fault.kind != WireFault::Stuck0 && fault.kind != WireFault::Stuck1)
            continue;
        const PinLevels both = pinBit(fault.wire.out) | pinBit(fault.wire.in);
        drive.mask |= both;
        drive.held |= both;
        drive.levels = fault.kind == WireFault::Stuck1 ? drive.levels | both : drive.levels & ~both;
    }
    return drive;
}

ClockDevice::ClockDevice(int pin, std::int64_t periodNs, Clock clock)
    : m_pin(pin)
    , m_period(periodNs)
    , m_clock(std::move(clock))
    , m_start(m_clock())
{
}

bool ClockDevice::levelAt(std::int64_t ns) const
{
    // The wave is low before the start and for the first period, then alternates: with a 5 ms
    // period, 0 to 5 ms reads low, 5 to 10 ms high and 10 to 15 ms low.
    return ns >= m_start && ((ns - m_start) / m_period) % 2 == 1;
}

PinDrive ClockDevice::drive(PinLevels) const
{
    // The clock function is called on every drive, so each register read samples the wave afresh.
    return {pinBit(m_pin), levelAt(m_clock()) ? pinBit(m_pin) : 0};
}

void LineDriver::setLevel(int pin, bool high)
{
    // Once set, a pin stays in the mask until release.
    m_drive.mask |= pinBit(pin);
    if (high)
        m_drive.levels |= pinBit(pin);
    else
        m_drive.levels &= ~pinBit(pin);
}

void LineDriver::release(int pin)
{
    // Clearing the level as well keeps levels inside mask.
    m_drive.mask &= ~pinBit(pin);
    m_drive.levels &= ~pinBit(pin);
}

void LineDriver::driveDataLines(std::uint8_t value)
{
    for (int bit = 0; bit < 8; ++bit)
        setLevel(DATA_FIRST_PIN + bit, (value >> bit) & 1);
}

PinDrive LineDriver::drive(PinLevels) const
{
    return m_drive;
}

SimulatedChip::SimulatedChip(SimChipKind kind)
    : m_kind(kind)
{
}

bool SimulatedChip::dataLinesAreInputs() const
{
    switch (m_kind) {
    case SimChipKind::OutputOnly:
        return false;
    case SimChipKind::Bit5Direction:
        return (m_control & 0x20) != 0;
    case SimChipKind::Bit6Direction:
        // This needs bit 6 set and bit 5 clear, so 0x4C turns the lines to input but 0x6C does
        // not.
        return (m_control & 0x60) == 0x40;
    case SimChipKind::Ecp:
        // ECR mode bits 7-5 must be 001 and control bit 5 set; in any other mode the data lines
        // stay outputs.
        return (m_ecr >> 5) == 1 && (m_control & 0x20) != 0;
    }
    return false;
}

std::uint8_t SimulatedChip::readEcr() const
{
    // Bits 1 and 0 are never stored; they read as 01 on every read.
    return static_cast<std::uint8_t>((m_ecr & 0xFC) | 0x01);
}

void SimulatedChip::writeEcr(std::uint8_t value)
{
    const int now = m_ecr >> 5;
    const int wanted = value >> 5;
    // A jump from one of modes 2-7 straight to another keeps the current mode and counts a rule
    // break, but the low five bits of the new value still apply. For example, in mode 011 (0x60) a
    // write of 0x80 leaves mode 011 with low bits 0.
    if (now >= 2 && wanted >= 2 && now != wanted) {
        ++m_ecrRuleBreaks;
        value = static_cast<std::uint8_t>((value & 0x1F) | (m_ecr & 0xE0));
    }
    m_ecr = static_cast<std::uint8_t>(value & 0xFC);
}

void SimulatedChip::setStatusFlagBits(std::uint8_t bits)
{
    // Only bits 0 to 2 are kept; read() ORs them under the pin-driven bits 3 to 7.
    m_statusFlags = bits & 0x07;
}

void SimulatedChip::attach(std::shared_ptr<PortDevice> device)
{
    m_devices.push_back(std::move(device));
}

PinLevels SimulatedChip::portDrivenLines(PinLevels& mask) const
{
    // Only the low nibble of the control register reaches the pins; bits 5 and 6 act only through
    // dataLinesAreInputs.
    PinLevels levels = CONTROL_PIN_LEVELS[m_control & 0x0F];
    mask = CONTROL_PIN_MASK;
    if (!dataLinesAreInputs()) {
        // While the data lines are outputs the latch shows on pins 2 to 9; as inputs they float
        // with the other undriven lines.
        mask |= DATA_PIN_MASK;
        levels |= PinLevels{m_dataLatch} << DATA_FIRST_PIN;
    }
    return levels;
}

PinLevels SimulatedChip::lineLevels(PinLevels* held) const
{
    PinLevels portMask = 0;
    const PinLevels portLevels = portDrivenLines(portMask);
    // Lines the port leaves alone float high through the pull-ups.
    const PinLevels seen = portLevels | (ALL_PINS & ~portMask);
    PinLevels lines = seen;
    PinLevels heldLines = 0;
    for (const auto& device : m_devices) {
        // Every device sees the same port-side view, not what earlier devices put on the lines.
        const PinDrive drive = device->drive(seen);
        // A device may set lines the port does not drive, plus any line it holds, even one the
        // port drives.
        const PinLevels free = (drive.mask & ~portMask) | drive.held;
        lines = (lines & ~free) | (drive.levels & free);
        heldLines |= drive.held;
    }
    if (held)
        *held = heldLines;
    return lines;
}

std::uint8_t SimulatedChip::read(int offset) const
{
    switch (offset) {
    case DATA_REGISTER: {
        // With no devices and the lines as outputs, the pins can only show the latch, so the line
        // computation is skipped.
        if (m_devices.empty() && !dataLinesAreInputs())
            return m_dataLatch;
        // The chip reads its data pins back, so a line held against it shows.
        PinLevels held = 0;
        const PinLevels lines = lineLevels(&held);
        // As inputs the register reads the pins, and a line no device drives reads 1 through its
        // pull-up.
        if (dataLinesAreInputs())
            return static_cast<std::uint8_t>(lines >> DATA_FIRST_PIN);
        const std::uint8_t heldBits = static_cast<std::uint8_t>(held >> DATA_FIRST_PIN);
        // As outputs the latch shows except where a device holds the line: latch 0xFF with pin 2
        // stuck low reads 0xFE.
        return static_cast<std::uint8_t>((m_dataLatch & ~heldBits)
                                         | ((lines >> DATA_FIRST_PIN) & heldBits));
    }
    case STATUS_REGISTER: {
        const PinLevels lines = lineLevels();
        std::uint8_t status = m_statusFlags;
        for (const StatusLine& line : STATUS_LINES) {
            if (level(lines, line.pin) != line.inverted)
                status |= static_cast<std::uint8_t>(1u << line.bit);
        }
        return status;
    }
    case CONTROL_REGISTER: {
        if (m_devices.empty())
            return m_control;
        // Likewise the control pins, through their inverters.
        PinLevels held = 0;
        const PinLevels lines = lineLevels(&held);
        std::uint8_t control = m_control;
        for (const ControlLine& line : CONTROL_LINES) {
            // Only held pins can differ from the register, because the port drives every control
            // pin.
            if (!(held & pinBit(line.pin)))
                continue;
            const std::uint8_t bit = static_cast<std::uint8_t>(1u << line.bit);
            control = level(lines, line.pin) != line.inverted ? control | bit : control & ~bit;
        }
        return control;
    }
    }
    // Any offset other than the three registers reads 0xFF.
    return 0xFF;
}

void SimulatedChip::write(int offset, std::uint8_t value)
{
    if (offset == DATA_REGISTER)
        m_dataLatch = value;
    else if (offset == CONTROL_REGISTER)
        m_control = value;
    // The status register is read-only: writes to it go nowhere.
}

SimulatedChip& SimulatedBus::addChip(PortAddress base, SimChipKind kind, PortAddress ecpBlock)
{
    PortAddress ecr = 0;
    if (kind == SimChipKind::Ecp) {
        // The sum is taken in unsigned long, and an ECR that would fall past 0xFFFF is left at 0,
        // meaning none. Base 0x378 gives block 0x778 and an ECR at 0x77A.
        const unsigned long block = ecpBlock ? ecpBlock : base + 0x400ul;
        ecr = block + 2 <= 0xFFFF ? static_cast<PortAddress>(block + 2) : 0;
    }
    for (Slot& slot : m_chips) {
        // Adding a base that is already present replaces its chip with a fresh one, dropping its
        // registers and devices. References to the old chip are no longer valid.
        if (slot.base == base) {
            slot.ecr = ecr;
            slot.chip = std::make_unique<SimulatedChip>(kind);
            return *slot.chip;
        }
    }
    // Each chip lives in its own heap allocation, so references returned stay valid as m_chips
    // grows.
    m_chips.push_back({base, ecr, std::make_unique<SimulatedChip>(kind)});
    return *m_chips.back().chip;
}

SimulatedChip* SimulatedBus::chipAt(PortAddress base)
{
    for (Slot& slot : m_chips) {
        if (slot.base == base)
            return slot.chip.get();
    }
    return nullptr;
}

// Offset 0 to 2 for the three registers, ECR_OFFSET for the ECR.
constexpr int ECR_OFFSET = -1;

SimulatedChip* SimulatedBus::decode(PortAddress address, int& offset)
{
    for (Slot& slot : m_chips) {
        // Slots are searched in the order added, so the first match wins. Offset 0, 1 or 2 picks
        // data, status or control.
        if (address >= slot.base && address < slot.base + 3) {
            offset = address - slot.base;
            return slot.chip.get();
        }
        // The ECR address is compared only when the slot has one.
        if (slot.ecr != 0 && address == slot.ecr) {
            offset = ECR_OFFSET;
            return slot.chip.get();
        }
    }
    return nullptr;
}

std::uint8_t SimulatedBus::in(PortAddress address)
{
    int offset = 0;
    SimulatedChip* chip = decode(address, offset);
    if (!chip)
        return 0xFF;
    return offset == ECR_OFFSET ? chip->readEcr() : chip->read(offset);
}

void SimulatedBus::out(PortAddress address, std::uint8_t value)
{
    int offset = 0;
    // A write to an address no chip decodes is dropped.
    if (SimulatedChip* chip = decode(address, offset)) {
        if (offset == ECR_OFFSET)
            chip->writeEcr(value);
        else
            chip->write(offset, value);
    }
}
