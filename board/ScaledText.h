// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QString>

class QPainter;
class QPaintDevice;
class QRectF;

// Text at any pixel size from a font already in use, made larger or smaller by the
// painter rather than by a font of another size: each new size would load and set up
// a font engine of its own, the costliest part of the window's first frame.
class ScaledText {
public:
    // The font as the device shows it, drawn pixelSize pixels high.
    ScaledText(const QFont& font, qreal pixelSize, const QPaintDevice* device);

    qreal scale() const { return m_scale; }
    // At most width pixels wide at the drawn size, cut with an ellipsis at the end.
    QString elided(const QString& text, qreal width) const;
    // Into box, in the painter's coordinates, aligned by flags (Qt::AlignmentFlag), cut
    // as elided() cuts it when too wide.
    void draw(QPainter& painter, const QRectF& box, int flags, const QString& text) const;

private:
    QFont m_font;
    qreal m_scale;
};
