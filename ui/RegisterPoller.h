// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortSession.h"

#include <QBasicTimer>
#include <QObject>

enum class PinKind;

// The 50 ms look at the current port: status, control and data, one read each,
// compared with the shadows under the bits some pin shows. A register that changed
// is taken into its shadow and announced; a quiet tick announces nothing but polled().
// The timer lives on this object of its own, so its events pass none of the event
// filters installed on the window.
class RegisterPoller final : public QObject {
    Q_OBJECT
public:
    static constexpr int INTERVAL_MS = 50;

    explicit RegisterPoller(PortSession& session, QObject* parent = nullptr);

    void start() { m_timer.start(INTERVAL_MS, this); }
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }
    // One tick at once, as the timer would run it.
    void poll();

signals:
    void registerChanged(PinKind kind);
    void polled();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    PortSession& m_session;
    QBasicTimer m_timer;
};
