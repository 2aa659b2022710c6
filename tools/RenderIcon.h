// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

// The SVG drawing at size x size pixels, on a transparent background; null when
// the file cannot be read.
inline QImage RenderIcon(const QString& svgFile, int size)
{
    QSvgRenderer renderer(svgFile);
    if (!renderer.isValid())
        return {};
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter painter(&img);
    renderer.render(&painter);
    painter.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}
