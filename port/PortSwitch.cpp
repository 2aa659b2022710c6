// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/PortSwitch.h"

#include "port/Ecr.h"

void switchPort(PortSession& session, PortAddress next)
{
    const PortAddress previous = session.currentPort();
    // The direction is copied before the switch, because it still describes the port being left
    // and is reset to unknown at the end.
    const DataDirection direction = session.direction();
    if (direction.mode != BIDIR_NONE && direction.input)
        leaveInputDirection(session, previous, direction.mode);
    session.setCurrentPort(next);
    if (next != previous)
        restoreEcr(session, previous);
    session.direction() = {};
}

bool adoptDirectionOfCurrentPort(PortSession& session)
{
    const PortEntry* entry = session.findPort(session.currentPort());
    // No table entry for the current port, or a control shadow that controlHoldsInput rejects for
    // the entry's input mode, leaves the direction untouched.
    if (!entry || !controlHoldsInput(entry->inputMode, session.shadows().control))
        return false;
    session.direction() = {entry->inputMode, true};
    return true;
}
