// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/Ecr.h"

#include <cstdio>

namespace {

constexpr std::uint8_t FIFO_FLAGS = 0x03; // bit 0 empty, bit 1 full: read-only
constexpr std::uint8_t FIFO_EMPTY = 0x01;
// Mode 001 with error and service interrupts off; reads back with the empty flag.
constexpr std::uint8_t ECR_TEST_VALUE = 0x34;
constexpr std::uint8_t CONTROL_BIT1 = 0x02;
constexpr std::uint8_t BIT5 = 0x20;

// Modes 010 to 111 are left only through 000 or 001.
void setEcr(PortSession& session, PortAddress ecr, std::uint8_t now, std::uint8_t wanted)
{
    // Two different modes of 2 or above pass through PS/2 first, keeping the low five bits: from
    // 0x74 (mode 3) to 0x94 (mode 4) writes 0x34, then 0x94.
    if (ecrMode(now) >= 2 && ecrMode(wanted) >= 2 && ecrMode(now) != ecrMode(wanted))
        session.write(ecr, static_cast<std::uint8_t>((now & ~ECR_MODE_MASK) | ECR_MODE_PS2));
    session.write(ecr, wanted);
}

} // namespace

EcrDetection detectEcr(PortSession& session, PortAddress base, PortAddress ecr)
{
    const PortAddress control = static_cast<PortAddress>(base + CONTROL_REGISTER);
    const std::uint8_t first = session.read(ecr);
    // An idle ECP chip has an empty FIFO that is not full; 0xFF is nobody.
    if ((first & FIFO_FLAGS) != FIFO_EMPTY)
        return {};
    const std::uint8_t controlNow = session.read(control);
    // Only when the control register's two low bits match the ECR's could the ECR be a mirror of
    // it.
    if ((controlNow & FIFO_FLAGS) == (first & FIFO_FLAGS)) {
        // Could be the control register seen a second time: move its bit 1 and see
        // whether the other address follows.
        session.write(control, static_cast<std::uint8_t>(controlNow ^ CONTROL_BIT1));
        const std::uint8_t controlMoved = session.read(control);
        const std::uint8_t ecrMoved = session.read(ecr);
        session.write(control, controlNow);
        // A mirror's bit 1 follows the moved control bit; a real ECR's stays where it was.
        if ((ecrMoved & CONTROL_BIT1) == (controlMoved & CONTROL_BIT1))
            return {};
    }
    session.write(ecr, ECR_TEST_VALUE);
    // The test value must read back as 0x35: mode 001 with the empty flag set.
    const bool answers = session.read(ecr) == (ECR_TEST_VALUE | FIFO_EMPTY);
    // The chip is now in mode 001, so setEcr writes the first value straight back.
    setEcr(session, ecr, ECR_TEST_VALUE, first);
    if (!answers)
        return {};
    return {true, first};
}

void prepareDataLinesToTurn(PortSession& session, PortAddress base)
{
    PortEntry* entry = session.findPort(base);
    // The detection result is kept in the entry, so a port is probed at most once and Absent ports
    // are skipped afterwards.
    if (!entry || entry->ecpBlock == 0 || entry->ecr == EcrPresence::Absent)
        return;
    const PortAddress ecr = entry->ecrAddress();
    std::uint8_t now = 0;
    if (entry->ecr == EcrPresence::Unknown) {
        const EcrDetection found = detectEcr(session, base, ecr);
        entry->ecr = found.present ? EcrPresence::Present : EcrPresence::Absent;
        if (!found.present)
            return;
        now = found.value;
    } else {
        // A known ECR is read afresh; only the first value read after a restore is kept.
        now = session.read(ecr);
    }
    if (!entry->ecrSaved) {
        entry->ecrSaved = true;
        entry->ecrSavedValue = now;
    }
    // Only the mode bits change: 0x14 in mode 000 becomes 0x34.
    if ((now & ECR_MODE_MASK) != ECR_MODE_PS2)
        setEcr(session, ecr, now, static_cast<std::uint8_t>((now & ~ECR_MODE_MASK) | ECR_MODE_PS2));
}

std::string restoreEcr(PortSession& session, PortAddress base)
{
    PortEntry* entry = session.findPort(base);
    if (!entry || !entry->ecrSaved)
        return {};
    const std::uint8_t saved = entry->ecrSavedValue;
    // prepareDataLinesToTurn writes only when the mode differs from PS/2, so a saved PS/2 value
    // means no write happened.
    if ((saved & ECR_MODE_MASK) == ECR_MODE_PS2) {
        entry->ecrSaved = false; // never changed
        return {};
    }
    // Only the current port's shadow is known here; other ports are restored without this check.
    if (base == session.currentPort() && (session.shadows().control & BIT5)) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "the ECR of port %X stays in PS/2 mode (0x%02X was 0x%02X): its data lines are inputs, "
                      "and the old mode would drive them",
                      unsigned(base), unsigned((saved & ~ECR_MODE_MASK) | ECR_MODE_PS2), unsigned(saved));
        return line;
    }
    // From PS/2, which is mode 1, setEcr writes the saved value directly with no intermediate
    // step.
    setEcr(session, entry->ecrAddress(), static_cast<std::uint8_t>((saved & ~ECR_MODE_MASK) | ECR_MODE_PS2), saved);
    // Cleared so the next turn of the lines saves the ECR again.
    entry->ecrSaved = false;
    return {};
}

std::vector<std::string> restoreEveryEcr(PortSession& session)
{
    std::vector<std::string> notes;
    for (int i = 0; i < session.portCount(); ++i) {
        // Ports whose ECR is restored, or was never changed, give an empty string and add no note.
        std::string note = restoreEcr(session, session.portAt(i).base);
        if (!note.empty())
            notes.push_back(std::move(note));
    }
    return notes;
}
