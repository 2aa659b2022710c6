// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/SessionTarget.h"

#include "capture/Sampler.h"
#include "port/Bidirectional.h"
#include "port/SteadyClock.h"
#include "server/EventFeed.h"
#include "text/ValueText.h"

#include <cstdio>
#include <pthread.h>
#include <sched.h>

namespace {

// The base in hex for messages: a base of 888 gives "0x378".
std::string hexAddress(PortAddress value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

} // namespace

// Simulated breaks out to the return after the switch, and that return also answers any value
// outside the three named.
const char* accessWord(PortPath path)
{
    switch (path) {
    case PortPath::Ppdev:
        return "ppdev";
    case PortPath::Direct:
        return "direct";
    case PortPath::Simulated:
        break;
    }
    return "simulated";
}

// Wraps the session's own backend in a new lock and puts the wrapper in its place; m_before keeps
// the old backend for the destructor to restore. m_shared binds to *m_wrapper, so m_wrapper must
// be declared, and so built, before it.
SessionTarget::SessionTarget(PortSession& session, PortAddress base, std::string access)
    : m_session(session)
    , m_before(&session.backend())
    , m_wrapper(std::make_unique<SharedPortBackend>(session.backend()))
    , m_shared(*m_wrapper)
    , m_base(base)
    , m_access(std::move(access))
{
    // From here on every access through the session, this target's own included, takes the shared
    // lock.
    m_session.setBackend(&m_shared);
}

// Leaves m_before null and m_wrapper empty, so the destructor gives back nothing to the session.
SessionTarget::SessionTarget(PortSession& session, SharedPortBackend& shared, PortAddress base, std::string access)
    : m_session(session)
    , m_shared(shared)
    , m_base(base)
    , m_access(std::move(access))
{
}

SessionTarget::~SessionTarget()
{
    // The sampler thread reads through m_shared, so it is stopped and joined before the session
    // gets its old backend back.
    unwatch();
    if (m_before)
        m_session.setBackend(m_before);
}

PortReading SessionTarget::read()
{
    PortReading reading;
    {
        // All three registers are read under one hold, so no pulse or sample comes between them;
        // the clocks are read once the hold is released.
        const auto held = m_shared.hold();
        reading.registers.data = m_session.read(m_base + DATA_REGISTER);
        reading.registers.status = m_session.read(m_base + STATUS_REGISTER);
        reading.registers.control = m_session.read(m_base + CONTROL_REGISTER);
    }
    reading.monoNs = steadyNowNs();
    reading.wallNs = wallNowNs();
    // True both for Inputs and for InputsIfBit6Chip: only a sure Outputs counts as lines the port
    // drives.
    reading.dataLinesIn = dataLinesFromControl(reading.registers.control, m_session.capabilities())
                          != DataLinesSeen::Outputs;
    return reading;
}

TargetWrite SessionTarget::set(const PinRequest& request)
{
    TargetWrite out;
    PinWriteOutcome outcome;
    {
        const auto held = m_shared.hold();
        outcome = writePins(m_session, m_base, request);
    }
    // Done and Stopped both hand on the writes made; the two input cases set only the error and
    // leave out.writes as it was built.
    switch (outcome.status) {
    case PinWriteOutcome::DataLinesInput:
        out.error = "the data lines of port " + hexAddress(m_base) + " are inputs (control register "
                    + byteHex(outcome.control) + "), so pins 2-9 cannot be driven; nothing written";
        break;
    case PinWriteOutcome::DataLinesHeldByBit6:
        out.error = "the data lines of port " + hexAddress(m_base) + " are inputs (control register "
                    + byteHex(outcome.control) + ": bit 6 holds them on this chip; " + byteHex(outcome.wanted)
                    + " written read back as " + byteHex(outcome.shown)
                    + "), so pins 2-9 cannot be driven and nothing reached them";
        break;
    case PinWriteOutcome::Done:
    case PinWriteOutcome::Stopped:
        out.writes = std::move(outcome.writes);
        break;
    }
    return out;
}

TargetPulse SessionTarget::startPulse(std::uint8_t code)
{
    TargetPulse out;
    // The direction, the rest value and the code's write as one sequence: nothing
    // comes between.
    const auto held = m_shared.hold();
    const std::uint8_t controlRegister = m_session.read(m_base + CONTROL_REGISTER);
    const DataLinesSeen dataLines = dataLinesFromControl(controlRegister, m_session.capabilities());
    if (dataLines == DataLinesSeen::Inputs) {
        out.error = "the data lines of port " + hexAddress(m_base) + " are inputs (control register "
                    + byteHex(controlRegister) + "); nothing written";
        return out;
    }
    out.rest = m_session.read(m_base + DATA_REGISTER);
    // A code equal to the rest value would make no edge on the lines: rest 0x5A and code 0x5A
    // would give no pulse.
    if (code == out.rest) {
        out.error = "the data register holds " + byteHex(code)
                    + " already, the code itself, so the data lines would not change; nothing written";
        return out;
    }
    // Bit 6 may or may not hold the lines: the code is read back to tell.
    PulseTimer timer(m_session, m_base, out.rest);
    // Set for a bit-6 chip, start reads the code back, and onLines tells whether it reached the
    // pins.
    out.result = timer.start(code, dataLines == DataLinesSeen::InputsIfBit6Chip);
    if (!out.result.onLines) {
        // Width 0 writes the rest value back at once, still under the hold taken above, which
        // lasts until the return.
        timer.finish(out.result, 0); // the rest value back at once
        out.error = "the data lines of port " + hexAddress(m_base) + " are inputs (control register "
                    + byteHex(controlRegister) + ": bit 6 holds them on this chip; " + byteHex(code)
                    + " read back as " + byteHex(out.result.readBack) + "); the code never reached them, and "
                    + byteHex(out.rest) + " is back in the data register";
    }
    return out;
}

void SessionTarget::finishPulse(TargetPulse& pulse, std::int64_t widthNs, const PulseControl& control)
{
    // A new PulseTimer with the rest value from startPulse, now with the pulse's stop and sleep
    // controls, ends the pulse after widthNs; no hold is taken here.
    PulseTimer(m_session, m_base, pulse.rest, control.stop, control.sleep).finish(pulse.result, widthNs);
}

std::string SessionTarget::watch(std::int64_t intervalNs, PortEventListener listener)
{
    // Only one sampler runs at a time: a running one is stopped and joined first, then the stop
    // flag is cleared for the new thread.
    unwatch();
    m_stopWatch = false;
    m_watcher = std::thread([this, intervalNs, listener = std::move(listener)] {
        // A real-time server's sampler would take a whole processor flat out: it runs
        // as an ordinary thread, and a stall shows as a gap.
        const sched_param ordinary{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
        SamplerSettings settings;
        settings.intervalNs = intervalNs;
        EventFeed feed(listener);
        // The sampler reads the inner backend and gets the lock and m_shared.waiting() to take
        // them itself.
        Sampler sampler(m_shared.inner(), m_base, settings, feed, &m_shared.lock(), &m_shared.waiting());
        feed.setSampler(&sampler);
        // The sampler loops until unwatch() sets m_stopWatch.
        sampler.run([this] { return m_stopWatch.load(std::memory_order_relaxed); });
    });
    // An empty string: no error.
    return {};
}

void SessionTarget::unwatch()
{
    // Set even when no thread runs; watch() clears it again before it starts the next one.
    m_stopWatch = true;
    if (m_watcher.joinable())
        m_watcher.join();
}
