// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/PinPictures.h"

#include "board/PinArt.h"
#include "board/PinImages.h"
#include "res/ImageIds.h"

#include <QGuiApplication>

namespace {

bool isConnector(int imageId)
{
    return imageId == IDB_CONNECTOR || imageId == IDB_CONNECTOR_NUMBERED;
}

QRgb mix(const QColor& ink, const QColor& paper, int paperShare)
{
    const auto channel = [&](int a, int b) { return (a * (255 - paperShare) + b * paperShare + 127) / 255; };
    return qRgb(channel(ink.red(), paper.red()), channel(ink.green(), paper.green()),
                channel(ink.blue(), paper.blue()));
}

// The 1x pixel drawings in other colours. The connector is black on white with grey
// edges, each grey a share of the two; a disc keeps its own colours and only its white
// corners take the window colour (no disc colour is white).
QImage recolour(const QImage& drawing, bool connector, const QColor& paper, const QColor& ink)
{
    QImage image = drawing.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            const bool grey = qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
            if (connector && grey)
                line[x] = mix(ink, paper, qRed(c));
            else if (!connector && (c & 0xFFFFFF) == 0xFFFFFF)
                line[x] = paper.rgb();
        }
    }
    return image;
}

} // namespace

bool PinPictures::set(qreal scale, qreal deviceRatio, const QColor& paper, const QColor& ink)
{
    if (scale == m_scale && deviceRatio == m_deviceRatio && paper == m_paper && ink == m_ink)
        return false;
    m_scale = scale;
    m_deviceRatio = deviceRatio;
    m_paper = paper;
    m_ink = ink;
    m_drawn.clear();
    return true;
}

const QPixmap& PinPictures::get(int imageId) const
{
    // The usual case at 1x shares the image cache's pixmaps.
    const bool plain = m_paper == QColor(Qt::white) && m_ink == QColor(Qt::black);
    if (m_scale == 1 && plain && (!qApp || m_deviceRatio == qApp->devicePixelRatio()))
        return PinImages::get(imageId);
    auto it = m_drawn.find(imageId);
    if (it == m_drawn.end())
        it = m_drawn.insert(imageId, draw(imageId));
    return *it;
}

QPixmap PinPictures::draw(int imageId) const
{
    const qreal ratio = m_scale * m_deviceRatio;
    QImage image;
    if (ratio == 1)
        image = recolour(PinImages::get(imageId).toImage(), isConnector(imageId), m_paper, m_ink);
    else
        image = PinArt::draw(imageId, ratio, m_paper, m_ink);
    image.setDevicePixelRatio(m_deviceRatio);
    return QPixmap::fromImage(std::move(image));
}
