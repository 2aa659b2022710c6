// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBasicTimer>
#include <QObject>

class PortController;

// The 50 ms look at the current port, as the port controller takes it: a register
// that changed is announced by the controller; a quiet tick announces nothing.
// The timer lives on this object of its own, so its events pass none of the event
// filters installed on the window.
class RegisterPoller final : public QObject {
    Q_OBJECT
public:
    static constexpr int INTERVAL_MS = 50;

    explicit RegisterPoller(PortController& port, QObject* parent = nullptr);

    void start() { m_timer.start(INTERVAL_MS, this); }
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }
    // One tick at once, as the timer would run it.
    void poll();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    PortController& m_port;
    QBasicTimer m_timer;
};
