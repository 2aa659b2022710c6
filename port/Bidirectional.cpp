// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/Bidirectional.h"

#include "port/Ecr.h"
#include "port/PortSession.h"

namespace {

constexpr std::uint8_t BIT5 = 0x20;
constexpr std::uint8_t BIT6 = 0x40;

// With the data lines supposedly turned around, nothing we write may show on them.
bool dataLinesIgnoreWrites(PortSession& session, PortAddress data)
{
    // Both writes are compared with the first reading, not with the written byte: input lines keep
    // showing what drives them, so neither 0xFF nor 0x00 may change the reading.
    const std::uint8_t first = session.read(data);
    session.write(data, 0xFF);
    if (session.read(data) != first)
        return false;
    session.write(data, 0x00);
    return session.read(data) == first;
}

void writeControlShadow(PortSession& session, PortAddress base)
{
    session.write(static_cast<PortAddress>(base + CONTROL_REGISTER), session.shadows().control);
}

} // namespace

DataLinesSeen dataLinesFromControl(std::uint8_t control, const PortCapabilities& can)
{
    // Bit 6 counts only when the backend can both set it and read it as the chip holds it.
    const bool bit6Possible = can.setsControlBit6 && can.readsControlHighBits;
    // Checked first, since an empty address reads all ones and would otherwise look like bit 5
    // set.
    if (control == 0xFF)
        return DataLinesSeen::Outputs;
    if (control & BIT5)
        return DataLinesSeen::Inputs;
    if (bit6Possible && (control & BIT6))
        return DataLinesSeen::InputsIfBit6Chip;
    return DataLinesSeen::Outputs;
}

bool dataLinesHeldByBit6(PortSession& session, PortAddress base)
{
    const PortAddress data = static_cast<PortAddress>(base + DATA_REGISTER);
    const std::uint8_t before = session.read(data);
    // Only bit 0 is flipped, so where the lines drive, at most pin 2 changes.
    const auto flipped = static_cast<std::uint8_t>(before ^ 0x01);
    session.write(data, flipped);
    const bool shown = session.read(data) == flipped;
    session.write(data, before);
    return !shown;
}

BidirMode runBidirTest(PortSession& session, PortAddress base)
{
    const PortAddress data = static_cast<PortAddress>(base + DATA_REGISTER);
    const PortAddress control = static_cast<PortAddress>(base + CONTROL_REGISTER);

    // An ECP chip in standard mode ignores the direction bit: byte mode first.
    prepareDataLinesToTurn(session, base);
    BidirMode found = BIDIR_NONE;
    // The data value is kept so each try can write it back after its 0xFF and 0x00.
    const std::uint8_t saved = session.read(data);
    // work is a local copy of the control register; the session's shadow is not touched in this
    // test.
    std::uint8_t work = session.read(control);

    work |= BIT5;
    session.write(control, work);
    if (dataLinesIgnoreWrites(session, data))
        found = BIDIR_BIT5;
    work &= ~BIT5;
    session.write(control, work);
    session.write(data, saved);
    if (found == BIDIR_BIT5)
        return found;
    // Bit 6 never reaches a chip behind a driver that drops it: trying would only
    // drive the data lines for nothing.
    if (!session.capabilities().setsControlBit6)
        return found;

    work |= BIT6;
    work &= ~BIT5;
    session.write(control, work);
    if (dataLinesIgnoreWrites(session, data))
        found = BIDIR_BIT6;
    // Back as the bit-6 chips want it: bit 5 up while bit 6 drops, then both low.
    work &= ~BIT6;
    work |= BIT5;
    session.write(control, work);
    session.write(data, saved);
    work &= ~BIT5;
    session.write(control, work);
    return found;
}

void enterInputDirection(PortSession& session, PortAddress base, BidirMode mode)
{
    // A reference, so each change stays in the session's shadow and later control writes are
    // composed from it.
    std::uint8_t& shadow = session.shadows().control;
    if (isBidirMode(mode))
        prepareDataLinesToTurn(session, base);
    if (mode == BIDIR_BIT5) {
        shadow |= BIT5;
        writeControlShadow(session, base);
    } else if (mode == BIDIR_BIT6) {
        shadow |= BIT6;
        shadow &= ~BIT5;
        writeControlShadow(session, base);
    }
}

void leaveInputDirection(PortSession& session, PortAddress base, BidirMode mode)
{
    std::uint8_t& shadow = session.shadows().control;
    if (mode == BIDIR_BIT5) {
        shadow &= ~BIT5;
        writeControlShadow(session, base);
    } else if (mode == BIDIR_BIT6) {
        shadow &= ~BIT6;
        // Bit-6 chips are left through bit 5 set with bit 6 low, then both clear, as in
        // runBidirTest: a shadow of 0x4C goes to 0x2C, then 0x0C.
        shadow |= BIT5;
        writeControlShadow(session, base);
        shadow &= ~BIT5;
        writeControlShadow(session, base);
    }
}

void setInputDirection(PortSession& session, bool input)
{
    DataDirection& direction = session.direction();
    // The direction is noted before any write, also for a mode that writes nothing.
    direction.input = input;
    if (input)
        enterInputDirection(session, session.currentPort(), direction.mode);
    else
        leaveInputDirection(session, session.currentPort(), direction.mode);
}
