// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "selftest/SelfTest.h"
#include "selftest/TimingTest.h"
#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

// Chooses a loopback plug, tests the port with it on "Start" and shows a verdict per
// wire. The run itself is the main window's: it knows the port and stops its poll.
class PortTestDialog final : public QDialog {
    Q_OBJECT
public:
    using Runner = std::function<SelfTestReport(std::span<const PlugWire>)>;

    PortTestDialog(Runner runner, QWidget* parent = nullptr);

    // Adds "Measure timing", which runs the timing test over the standard plug's wire 2-15.
    // The runner starts it and calls done with the report when it is over, on this
    // thread; false when it could not start.
    using TimingDone = std::function<void(const TimingReport&)>;
    using TimingRunner = std::function<bool(TimingDone done)>;
    void setTimingRunner(TimingRunner runner);
    QPushButton* timingButton() const { return m_timingButton; }
    void measureTiming();
    bool isMeasuring() const { return m_measuring; }

    // For tests: the plug choice, the table and the summary, as a person sees them.
    QComboBox* plugChoice() const { return m_plug; }
    QTableWidget* results() const { return m_results; }
    QString summaryText() const;

    void start();
    // Closing while it measures would leave the port half-driven: the run ends first.
    void reject() override;

private:
    Runner m_runner;
    QComboBox* m_plug;
    QTableWidget* m_results;
    QLabel* m_summary;
    QLabel* m_restored;
    TimingRunner m_timingRunner;
    QPushButton* m_timingButton = nullptr;
    QPushButton* m_startButton = nullptr;
    bool m_measuring = false;
    void showTiming(const TimingReport& report);
};
