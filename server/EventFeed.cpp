// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/EventFeed.h"

EventFeed::EventFeed(PortEventListener listener)
    : m_listener(std::move(listener))
{
}

RegisterValues EventFeed::registers() const
{
    // Needs setSampler before the first callback; an event carries the registers the sampler
    // delivered with it.
    const Trigger::Registers& read = m_sampler->deliveredRegisters();
    return {read.data, read.status, read.control};
}

bool EventFeed::captureStarted(std::int64_t ns, PinLevels)
{
    // The levels argument goes unused; the event carries the three registers instead.
    m_listener({PortEvent::Kind::Start, ns, 0, registers()});
    return true;
}

bool EventFeed::levelsChanged(std::int64_t ns, PinLevels)
{
    m_listener({PortEvent::Kind::Change, ns, 0, registers()});
    return true;
}

bool EventFeed::gapFound(std::int64_t fromNs, std::int64_t toNs)
{
    // A gap has no registers: its end goes in the time field and its start in the third field.
    m_listener({PortEvent::Kind::Gap, toNs, fromNs, {}});
    return true;
}
