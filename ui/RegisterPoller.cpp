// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RegisterPoller.h"

#include "pins/PinMap.h"

#include <QTimerEvent>

namespace {

// Only the bits that some pin shows count as a change.
constexpr std::uint8_t STATUS_CHANGE_MASK = 0xF8;
constexpr std::uint8_t CONTROL_CHANGE_MASK = 0x0F;

} // namespace

RegisterPoller::RegisterPoller(PortSession& session, QObject* parent)
    : QObject(parent)
    , m_session(session)
{
}

void RegisterPoller::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer.timerId())
        poll();
}

void RegisterPoller::poll()
{
    RegisterShadows& shadows = m_session.shadows();
    const std::uint8_t status = m_session.readRegister(STATUS_REGISTER);
    if ((status ^ shadows.status) & STATUS_CHANGE_MASK) {
        shadows.status = status;
        emit registerChanged(PinKind::Status);
    }

    const std::uint8_t control = m_session.readRegister(CONTROL_REGISTER);
    if ((control ^ shadows.control) & CONTROL_CHANGE_MASK) {
        shadows.control = control;
        emit registerChanged(PinKind::Control);
    }

    const std::uint8_t data = m_session.readRegister(DATA_REGISTER);
    if (data != shadows.data) {
        shadows.data = data;
        emit registerChanged(PinKind::Data);
    }
    emit polled();
}
