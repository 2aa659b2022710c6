// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QHash>
#include <QPixmap>

// The board's pictures at its scale and in its palette: the connector and its numbers
// in the text colour on the window colour, the discs in their own colours on the
// window colour. At scale 1, black on white, they are the pixel drawings themselves.
// Each is drawn on first use and kept until the scale or the colours change.
class PinPictures {
public:
    // Logical pixels per pixel of the 1x drawings; device pixels per logical pixel.
    // Returns false when nothing changed.
    bool set(qreal scale, qreal deviceRatio, const QColor& paper, const QColor& ink);
    qreal scale() const { return m_scale; }
    const QColor& paper() const { return m_paper; }
    const QColor& ink() const { return m_ink; }

    const QPixmap& get(int imageId) const;

private:
    QPixmap draw(int imageId) const;

    qreal m_scale = 1;
    qreal m_deviceRatio = 1;
    QColor m_paper = Qt::white;
    QColor m_ink = Qt::black;
    mutable QHash<int, QPixmap> m_drawn;
};
