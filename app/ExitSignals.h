// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <vector>

class QSocketNotifier;

// SIGINT, SIGTERM and SIGHUP end the run the way closing the window does: every
// dialog's loop returns, received() asks the main window to close, and what follows
// the main window's run (the ECR written back) still happens. The handler only
// writes a byte to a pipe.
class ExitSignals final : public QObject {
    Q_OBJECT
public:
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;

    // The signal that ended the run, 0 when none did.
    int signalNumber() const { return m_received; }

signals:
    // After every dialog has ended: the run is to end now.
    void received();

private:
    void onSignal();

    QSocketNotifier* m_notifier = nullptr;
    int m_received = 0;
    std::vector<int> m_caught;
};
