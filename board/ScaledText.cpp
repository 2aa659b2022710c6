// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/ScaledText.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>

namespace {

// The pixel size the font engine is made for, as the toolkit works it out.
qreal enginePixels(const QFont& font, const QPaintDevice* device)
{
    // A font sized in pixels is used as is; a point size becomes pixels by the device's DPI. For
    // example, 9 pt at 96 dpi gives 12 px.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() * device->logicalDpiY() / 72.0;
}

// Shaping is the costly part of drawing text: each text is laid out once.
QTextLine layOut(QTextLayout& layout)
{
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return line;
}

} // namespace

// The font is bound to the device so that its metrics match what is drawn there. The scale maps
// the engine's size to the requested one: 18 px over a 12-px engine gives 1.5.
ScaledText::ScaledText(const QFont& font, qreal pixelSize, const QPaintDevice* device)
    : m_font(font, device)
    , m_scale(pixelSize / enginePixels(font, device))
{
}

QString ScaledText::elided(const QString& text, qreal width) const
{
    // The width is divided by the scale to measure in engine units: 150 px at scale 1.5 leaves 100
    // units.
    return QFontMetricsF(m_font).elidedText(text, Qt::ElideRight, width / m_scale);
}

void ScaledText::draw(QPainter& painter, const QRectF& box, int flags, const QString& text) const
{
    const QSizeF room = box.size() / m_scale;
    QTextLayout layout(text, m_font);
    QTextLine line = layOut(layout);
    // The text is laid out a second time only when it does not fit.
    if (line.naturalTextWidth() > room.width()) {
        layout.setText(elided(text, box.width()));
        line = layOut(layout);
    }
    const qreal spareWidth = room.width() - line.naturalTextWidth();
    const qreal spareHeight = room.height() - line.height();
    // The offsets are in unscaled units, because they are applied after painter.scale.
    const qreal x = flags & Qt::AlignRight ? spareWidth : flags & Qt::AlignHCenter ? spareWidth / 2 : 0;
    const qreal y = flags & Qt::AlignBottom ? spareHeight : flags & Qt::AlignVCenter ? spareHeight / 2 : 0;
    // The translate and scale are undone afterwards, so the caller's painter state is left as it
    // was.
    painter.save();
    painter.translate(box.topLeft());
    painter.scale(m_scale, m_scale);
    line.draw(&painter, QPointF(x, y));
    painter.restore();
}
