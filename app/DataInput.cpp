// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DataInput.h"

#include "app/ConsoleLines.h"
#include "port/Bidirectional.h"
#include "port/Ecr.h"

#include <cstdio>
#include <string>

namespace {

std::string Port(PortAddress base)
{
    char text[16];
    std::snprintf(text, sizeof text, "port 0x%X", base);
    return text;
}

// The port as the sources know it (its ECP block), else at the usual place.
PortEntry entryFor(const PortSession& session, PortAddress base)
{
    for (const auto* list : {&session.sources().named, &session.sources().listed}) {
        for (const PortEntry& entry : *list) {
            if (entry.base == base)
                return entry;
        }
    }
    PortEntry entry;
    entry.base = base;
    entry.ecpBlock = defaultEcpBlock(base);
    return entry;
}

} // namespace

bool turnDataLinesToInput(PortSession& session, PortAddress base)
{
    const std::uint8_t control = session.read(static_cast<PortAddress>(base + CONTROL_REGISTER));
    const DataLinesSeen seen = dataLinesFromControl(control, session.capabilities());
    if (seen == DataLinesSeen::Inputs) {
        tellLine("the data lines of " + Port(base) + " are inputs already (control bit 5)");
        return true;
    }
    // The test below raises bit 5 first, which turns a bit-6 chip's lines back to drive
    // against whatever drives them now: they are looked at as they are first.
    if (seen == DataLinesSeen::InputsIfBit6Chip && dataLinesHeldByBit6(session, base)) {
        tellLine("the data lines of " + Port(base) + " are inputs already (control bit 6)");
        return true;
    }
    // The ECR of the port is looked after through the table, as for the window.
    if (!session.findPort(base))
        session.addPort(entryFor(session, base));
    session.setCurrentPort(base);
    session.shadows().control = control;
    const BidirMode mode = runBidirTest(session, base);
    if (!isBidirMode(mode)) {
        restoreEcr(session, base);
        tellLine(Port(base) + " cannot turn its data lines to input (neither control bit 5 nor bit 6 does it)");
        return false;
    }
    session.direction() = {mode, true};
    enterInputDirection(session, base, mode);
    tellLine("data lines of " + Port(base) + " turned to input (" + (mode == BIDIR_BIT5 ? "control bit 5" : "control bit 6")
        + "); they stay inputs after the watch");
    return true;
}
