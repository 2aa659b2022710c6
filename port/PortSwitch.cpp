#include "port/PortSwitch.h"

#include "port/Ecr.h"

void SwitchPort(PortSession& session, PortAddress next)
{
    const PortAddress previous = session.currentPort();
    const DataDirection direction = session.direction();
    if (direction.mode != BIDIR_NONE && direction.input)
        LeaveInputDirection(session, previous, direction.mode);
    session.setCurrentPort(next);
    if (next != previous)
        RestoreEcr(session, previous);
    session.direction() = {};
}

bool AdoptDirectionOfCurrentPort(PortSession& session)
{
    const PortEntry* entry = session.findPort(session.currentPort());
    if (!entry || !ControlHoldsInput(entry->inputMode, session.shadows().control))
        return false;
    session.direction() = {entry->inputMode, true};
    return true;
}
