// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinMap.h"

#include <QWidget>

// One register's value in hexadecimal, as a person reads it: "Data 0x2A (42)",
// "Status 0x7F", "Control 0x0C". Opaque, so that a new value repaints this alone.
class RegisterValue final : public QWidget {
    Q_OBJECT
public:
    explicit RegisterValue(PinKind kind, QWidget* parent = nullptr);

    // Draws a new value at once; the same value again changes nothing.
    void setValue(std::uint8_t value);
    int value() const { return m_value; } // -1 before the first
    QString text() const { return m_text; }
    // How high the text stands, in pixels; drawn from the widget's own font.
    void setTextPixelSize(qreal pixels);
    qreal textPixelSize() const { return m_textPixels; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString textFor(int value) const;

    PinKind m_kind;
    int m_value = -1;
    QString m_text;
    qreal m_textPixels = 11;
};
