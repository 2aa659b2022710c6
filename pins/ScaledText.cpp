// SPDX-License-Identifier: GPL-3.0-or-later
#include "pins/ScaledText.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>

namespace {

// The pixel size the font engine is made for, as the toolkit works it out.
qreal enginePixels(const QFont& font, const QPaintDevice* device)
{
    // A font set in pixels gives that size as it is; one set in points is converted at the
    // device's logical DPI, so 9 pt at 96 dpi gives 9 * 96 / 72 = 12 px.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() * device->logicalDpiY() / 72.0;
}

} // namespace

// m_scale maps what the engine renders to the size asked for: 18 px wanted from a 12 px engine
// gives a scale of 1.5.
ScaledText::ScaledText(const QFont& font, qreal pixelSize, const QPaintDevice* device)
    : m_font(font, device)
    , m_scale(pixelSize / enginePixels(font, device))
{
}

QString ScaledText::elided(const QString& text, qreal width) const
{
    // Metrics are in engine pixels, so the width is divided by the scale before eliding: 150 px at
    // scale 1.5 allows 100 engine pixels.
    return QFontMetricsF(m_font).elidedText(text, Qt::ElideRight, width / m_scale);
}

void ScaledText::draw(QPainter& painter, const QRectF& box, int flags, const QString& text) const
{
    painter.save();
    painter.setFont(m_font);
    painter.translate(box.topLeft());
    painter.scale(m_scale, m_scale);
    // The box is shrunk by the scale, so once the painter scales back up the text fills the given
    // box; save and restore keep the caller's font and transform.
    painter.drawText(QRectF(QPointF(), box.size() / m_scale), flags, text);
    painter.restore();
}
