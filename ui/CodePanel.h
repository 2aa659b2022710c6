// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PulseTimer.h"

#include <QWidget>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class PortController;

// The data lines as one byte, for people who send and receive event codes: the data
// register's value, editable in hex or decimal; "Send code" puts a code on the lines
// for a width and then the value back, on a worker, so the window never waits; a
// status line tells what was sent, and, while the data lines are inputs, each code
// received as it changes. It follows the port controller's data register and
// direction as they are announced.
class CodePanel final : public QWidget {
    Q_OBJECT
public:
    explicit CodePanel(PortController& port, QWidget* parent = nullptr);

    // For tests: what a person sees and uses.
    QLineEdit* dataEdit() const { return m_data; }
    QLineEdit* codeEdit() const { return m_code; }
    QSpinBox* widthBox() const { return m_width; }
    QPushButton* sendButton() const { return m_send; }
    QLabel* statusLine() const { return m_status; }

signals:
    // A code sent has ended, its result shown.
    void codeSent();

public slots:
    // Writes the value typed into the data register, in one write.
    void applyData();
    // One pulse of the code typed, of the width chosen, then the data register's value back.
    void sendCode();
    // Takes the data shadow and the direction into the panel when they changed.
    void follow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showData(std::uint8_t value);
    void showProblem(const QString& text);
    void showSent(std::uint8_t code, int widthMs, std::uint8_t rest, const PulseResult& result);

    PortController& m_port;
    QLineEdit* m_data;
    QLineEdit* m_code;
    QSpinBox* m_width;
    QPushButton* m_send;
    QLabel* m_status;
    std::uint8_t m_shown = 0;
    bool m_input = false;
};
