// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DataInput.h"

#include "app/ByteSettings.h"
#include "port/Bidirectional.h"
#include "port/Ecr.h"

#include <cstdio>

namespace {

void Say(const char* format, PortAddress base, const char* how = "")
{
    std::fprintf(stderr, "kelvaro: ");
    std::fprintf(stderr, format, base, how);
    std::fputc('\n', stderr);
}

// The port as the sources know it (its ECP block), else at the usual place.
PortEntry EntryFor(const PortSession& session, PortAddress base)
{
    for (const auto* list : {&session.sources().named, &session.sources().listed}) {
        for (const PortEntry& entry : *list) {
            if (entry.base == base)
                return entry;
        }
    }
    PortEntry entry;
    entry.base = base;
    entry.ecpBlock = DefaultEcpBlock(base);
    return entry;
}

} // namespace

bool TurnDataLinesToInput(PortSession& session, PortAddress base)
{
    const std::uint8_t control = session.read(static_cast<PortAddress>(base + CONTROL_REGISTER));
    if (ControlHoldsDataInput(control)) {
        Say("the data lines of port 0x%X are inputs already%s", base);
        return true;
    }
    // The ECR of the port is looked after through the table, as for the window.
    if (!session.findPort(base))
        session.addPort(EntryFor(session, base));
    session.setCurrentPort(base);
    session.shadows().control = control;
    const BidirMode mode = RunBidirTest(session, base);
    if (!IsBidirMode(mode)) {
        RestoreEcr(session, base);
        Say("port 0x%X cannot turn its data lines to input (neither control bit 5 nor bit 6 does it)%s", base);
        return false;
    }
    session.direction() = {mode, true};
    EnterInputDirection(session, base, mode);
    Say("data lines of port 0x%X turned to input (%s); they stay inputs after the watch", base,
        mode == BIDIR_BIT5 ? "control bit 5" : "control bit 6");
    return true;
}
