// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WindowPortTarget.h"

#include "port/SharedPortBackend.h"
#include "ui/PortController.h"

#include <QMetaObject>

namespace {

// Looks up the session's current port among its entries and turns that entry's path into the
// access word; when findPort finds no entry, the word for PortPath::Direct is used.
std::string accessOf(PortSession& session)
{
    const PortEntry* entry = session.findPort(session.currentPort());
    return accessWord(entry ? entry->path : PortPath::Direct);
}

} // namespace

// The inner session target runs on the capture's shared backend, dereferenced here, so the capture
// must already share its backend. The access word is worked out once, at construction.
WindowPortTarget::WindowPortTarget(PortController& controller, std::function<std::string()> refusal)
    : m_controller(controller)
    , m_refusal(std::move(refusal))
    , m_inner(controller.session(), *controller.capture().sharedBackend(), controller.session().currentPort(),
              accessOf(controller.session()))
{
}

WindowPortTarget::~WindowPortTarget() = default;

std::string WindowPortTarget::refused() const
{
    // The busy check comes first, so its message wins over the refusal callback. An empty string
    // means the request may go ahead, and so does an unset callback.
    if (m_controller.isBusy())
        return "the window is busy with a job of its own (a code from its panel, or the timing test); try again";
    return m_refusal ? m_refusal() : std::string();
}

PortReading WindowPortTarget::read()
{
    // A test holds the port for as long as it runs: waiting for it would stop the window.
    if (std::string why = refused(); !why.empty()) {
        PortReading none;
        none.error = why + "; nothing read";
        return none;
    }
    return m_inner.read();
}

TargetWrite WindowPortTarget::set(const PinRequest& request)
{
    if (std::string why = refused(); !why.empty())
        return {why + "; nothing written", {}};
    TargetWrite done = m_inner.set(request);
    // Only a set that wrote at least one register counts, and only then is the controller told of
    // an outside write.
    if (!done.writes.empty()) {
        ++m_sets;
        // A byte set on the data lines (setData) is a code as a pulse's is.
        for (const RegisterWrite& write : done.writes) {
            // The break counts a set once as a code, even when several of its writes hit the data
            // register at base().
            if (write.address == base()) {
                ++m_codes;
                break;
            }
        }
        m_controller.takeOutsideWrite();
    }
    return done;
}

TargetPulse WindowPortTarget::startPulse(std::uint8_t code)
{
    if (std::string why = refused(); !why.empty()) {
        TargetPulse out;
        out.error = why + "; nothing written";
        return out;
    }
    TargetPulse pulse = m_inner.startPulse(code);
    // A code is counted and the data lines are lent only when the inner pulse started without
    // error. The token from lendDataLines is kept atomically because finishPulse reads it on the
    // pulse's thread.
    if (pulse.error.empty()) {
        ++m_codes;
        m_lending = m_controller.lendDataLines(code);
    }
    return pulse;
}

void WindowPortTarget::finishPulse(TargetPulse& pulse, std::int64_t widthNs, const PulseControl& control)
{
    m_inner.finishPulse(pulse, widthNs, control);
    // Told on the window's thread; dropped if the window has gone meanwhile.
    PortController* controller = &m_controller;
    const std::uint64_t lent = m_lending.load();
    const std::uint8_t rest = pulse.rest;
    {
        // The ended pulse is kept under the mutex so that settle(), on the window's thread, can
        // report it without waiting for the queued call below.
        const std::lock_guard<std::mutex> lock(m_endMutex);
        m_endedLending = lent;
        m_endedRest = rest;
    }
    QMetaObject::invokeMethod(
        controller, [controller, lent, rest] { controller->dataLinesReturned(lent, rest); }, Qt::QueuedConnection);
}

void WindowPortTarget::settle()
{
    const std::lock_guard<std::mutex> lock(m_endMutex);
    // Zero means no pulse has ended since construction. Nothing here clears the pair, so a later
    // settle() reports the same pulse again.
    if (m_endedLending != 0)
        m_controller.dataLinesReturned(m_endedLending, m_endedRest);
}

// Watching is passed straight on, without the refused() check the other requests make.
std::string WindowPortTarget::watch(std::int64_t intervalNs, PortEventListener listener)
{
    return m_inner.watch(intervalNs, std::move(listener));
}
