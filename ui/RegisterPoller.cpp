// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RegisterPoller.h"

#include "ui/PortController.h"

#include <QTimerEvent>

RegisterPoller::RegisterPoller(PortController& port, QObject* parent)
    : QObject(parent)
    , m_port(port)
{
}

void RegisterPoller::timerEvent(QTimerEvent* event)
{
    // Other timers on this object are ignored; only the basic timer runs a tick.
    if (event->timerId() == m_timer.timerId())
        poll();
}

void RegisterPoller::poll()
{
    // A tick is the controller's own poll; changes are announced there.
    m_port.poll();
}
