// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/PinArt.h"

#include "board/PinGlyphs.h"
#include "res/ImageIds.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace PinArt {

namespace {

// A corner of a convex outline, rounded with radii rx across and ry down;
// unequal radii give a quarter ellipse where two straight edges meet square.
struct Corner {
    QPointF at;
    double rx, ry;
};

// Turns the corners (clockwise on screen) into a closely spaced polygon. Each fillet
// is worked out for a unit circle in a space squashed by the corner's radii, then
// stretched back.
std::vector<QPointF> roundedOutline(std::span<const Corner> corners)
{
    constexpr int STEPS = 32;
    const int n = int(corners.size());
    std::vector<QPointF> outline;
    for (int i = 0; i < n; ++i) {
        const Corner& c = corners[i];
        const auto squash = [&](QPointF p) { return QPointF(p.x() / c.rx, p.y() / c.ry); };
        const QPointF v = squash(c.at);
        const auto unit = [&](QPointF p) {
            const QPointF d = p - v;
            return d / std::hypot(d.x(), d.y());
        };
        const QPointF u1 = unit(squash(corners[(i + n - 1) % n].at));
        const QPointF u2 = unit(squash(corners[(i + 1) % n].at));
        const double half = std::acos(QPointF::dotProduct(u1, u2)) / 2;
        const QPointF bisector = unit(v + u1 + u2);
        const QPointF centre = v + bisector / std::sin(half);
        const double tangent = 1 / std::tan(half);
        const QPointF t1 = v + u1 * tangent - centre;
        const QPointF t2 = v + u2 * tangent - centre;
        const double a1 = std::atan2(t1.y(), t1.x());
        double a2 = std::atan2(t2.y(), t2.x());
        // Clockwise on screen means increasing angle, the short way round.
        while (a2 < a1)
            a2 += 2 * std::numbers::pi;
        for (int s = 0; s <= STEPS; ++s) {
            const double a = a1 + (a2 - a1) * s / STEPS;
            outline.emplace_back((centre.x() + std::cos(a)) * c.rx, (centre.y() + std::sin(a)) * c.ry);
        }
    }
    return outline;
}

// The same convex outline moved inwards by d, edge by edge.
QPolygonF inset(const std::vector<QPointF>& outline, double d)
{
    std::vector<QPointF> points;
    for (const QPointF& p : outline) {
        if (points.empty() || QLineF(points.back(), p).length() > 1e-6)
            points.push_back(p);
    }
    const int n = int(points.size());
    // Clockwise on screen: the inside lies to the right of each edge, y pointing down.
    const auto inward = [&](int i) {
        const QPointF e = points[(i + 1) % n] - points[i];
        return QPointF(-e.y(), e.x()) / std::hypot(e.x(), e.y());
    };
    QPolygonF inset;
    for (int i = 0; i < n; ++i) {
        const QPointF n1 = inward((i + n - 1) % n);
        const QPointF n2 = inward(i);
        inset << points[i] + (n1 + n2) * (d / (1 + QPointF::dotProduct(n1, n2)));
    }
    return inset;
}

struct Disc {
    int id;
    QColor fill;
    char glyph;
};

const Disc DISCS[] = {
    {IDB_PIN_GROUND, GREY, 'G'}, {IDB_STATUS_LOW, YELLOW, '0'}, {IDB_STATUS_HIGH, YELLOW, '1'},
    {IDB_DATA_LOW, GREEN, '0'},  {IDB_DATA_HIGH, GREEN, '1'},   {IDB_CONTROL_LOW, CYAN, '0'},
    {IDB_CONTROL_HIGH, CYAN, '1'},
};

// The glyph of a disc: 6 x 9 pixels, one row above the middle.
constexpr QPointF GLYPH_AT(5, 3);

QImage canvas(QSize size, qreal ratio, const QColor& paper)
{
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(paper);
    return image;
}

QImage drawDisc(const Disc& disc, qreal ratio, const QColor& paper)
{
    QImage image = canvas({DISC_SIZE, DISC_SIZE}, ratio, paper);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel rim: the coloured disc on a black one, two fills being quicker to
    // draw than a stroke.
    painter.setPen(Qt::NoPen);
    painter.setBrush(BLACK);
    painter.drawEllipse(QRectF(0, 0, DISC_SIZE, DISC_SIZE));
    painter.setBrush(disc.fill);
    painter.drawEllipse(QRectF(1, 1, DISC_SIZE - 2, DISC_SIZE - 2));
    painter.fillPath(PinGlyphs::discGlyph(disc.glyph).translated(GLYPH_AT), BLACK);
    return image;
}

QImage drawConnector(bool numbered, qreal ratio, const QColor& paper, const QColor& ink)
{
    QImage image = canvas({CONNECTOR_WIDTH, CONNECTOR_HEIGHT}, ratio, paper);
    QPainter painter(&image);
    paintConnector(painter, numbered, paper, ink);
    return image;
}

} // namespace

void paintConnector(QPainter& painter, bool numbered, const QColor& paper, const QColor& ink)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shell: the outline filled with ink, its inside with paper again.
    const std::vector<QPointF> outline = connectorOutline();
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    painter.drawConvexPolygon(QPolygonF(QList<QPointF>(outline.begin(), outline.end())));
    painter.setBrush(paper);
    painter.drawConvexPolygon(inset(outline, CONNECTOR_STROKE));
    if (numbered) {
        for (int pin = 1; pin <= 25; ++pin) {
            const QPointF at(discLeft(pin) + (DISC_SIZE - PinGlyphs::numberWidth(pin)) / 2,
                             pin <= 13 ? UPPER_NUMBER_Y : LOWER_NUMBER_Y);
            painter.fillPath(PinGlyphs::number(pin).translated(at), ink);
        }
    }
    painter.restore();
}

std::vector<QPointF> connectorOutline()
{
    // Symmetric about the middle. The top corners round off into a short upright
    // stretch of side, which then slants in towards the narrow bottom edge.
    constexpr double TOP = 13, BOTTOM = 72, SIDE = 2, KINK = 27.5, BOTTOM_X = 29;
    constexpr double W = CONNECTOR_WIDTH;
    const Corner corners[] = {
        {{SIDE, TOP}, 7.5, 12},
        {{W - SIDE, TOP}, 7.5, 12},
        {{W - SIDE, KINK}, 6, 6},
        {{W - BOTTOM_X, BOTTOM}, 8, 8},
        {{BOTTOM_X, BOTTOM}, 8, 8},
        {{SIDE, KINK}, 6, 6},
    };
    return roundedOutline(corners);
}

int discLeft(int pin)
{
    return pin <= 13 ? 33 + 24 * (pin - 1) : 45 + 24 * (pin - 14);
}

QImage draw(int imageId, qreal ratio, const QColor& paper, const QColor& ink)
{
    for (const Disc& disc : DISCS) {
        if (disc.id == imageId)
            return drawDisc(disc, ratio, paper);
    }
    if (imageId == IDB_CONNECTOR || imageId == IDB_CONNECTOR_NUMBERED)
        return drawConnector(imageId == IDB_CONNECTOR_NUMBERED, ratio, paper, ink);
    return {};
}

} // namespace PinArt
