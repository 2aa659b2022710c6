// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/RegisterValue.h"

#include "board/ScaledText.h"

#include <QPainter>

RegisterValue::RegisterValue(PinKind kind, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
{
    // paintEvent fills the whole rect with the window colour, so nothing beneath needs to be drawn
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Before any value the text reads "Data 0x--" and similar. Since m_value stays -1, which no
    // byte equals, the first setValue always redraws.
    m_text = textFor(-1);
    setAccessibleName(m_text);
}

QString RegisterValue::textFor(int value) const
{
    // Two upper-case hex digits padded with zero: 42 gives "2A", and 5 gives "05".
    const QString hex = value < 0 ? QStringLiteral("--")
                                  : QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    switch (m_kind) {
    case PinKind::Data:
        return value < 0 ? tr("Data 0x%1").arg(hex) : tr("Data 0x%1 (%2)").arg(hex).arg(value);
    case PinKind::Status:
        return tr("Status 0x%1").arg(hex);
    // Control, and any kind not named above, reads as a control register.
    default:
        return tr("Control 0x%1").arg(hex);
    }
}

void RegisterValue::setValue(std::uint8_t value)
{
    if (value == m_value)
        return;
    m_value = value;
    m_text = textFor(value);
    setAccessibleName(m_text);
    // Drawn now, with the discs of the same register.
    repaint();
}

void RegisterValue::setTextPixelSize(qreal pixels)
{
    if (pixels == m_textPixels)
        return;
    m_textPixels = pixels;
    // A size change waits for the next paint rather than drawing at once.
    update();
}

void RegisterValue::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().color(QPalette::WindowText));
    ScaledText(font(), m_textPixels, this).draw(painter, rect(), Qt::AlignCenter, m_text);
}
