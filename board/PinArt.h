// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>

class QPainter;
#include <vector>

// The shapes and colours of the program's pictures, as geometry rather than pixels:
// the image generator stamps them at 1x, the program draws them at any other scale.
namespace PinArt {

inline const QColor BLACK{0, 0, 0};
inline const QColor WHITE{255, 255, 255};
inline const QColor GREY{170, 170, 170};
inline const QColor YELLOW{255, 255, 0};
inline const QColor GREEN{0, 255, 0};
inline const QColor CYAN{0, 255, 255};

constexpr int DISC_SIZE = 16;
constexpr int CONNECTOR_WIDTH = 374;
constexpr int CONNECTOR_HEIGHT = 79;
constexpr double CONNECTOR_STROKE = 2;
// Where the pin numbers stand: just above the upper discs, just below the lower ones.
constexpr int UPPER_NUMBER_Y = 17;
constexpr int LOWER_NUMBER_Y = 63;

// The outer edge of the connector shell: a closely spaced convex polygon, clockwise
// on screen, in pixels of the 1x picture.
std::vector<QPointF> connectorOutline();

// Left of pin p's disc, upper row 1 to 13 or lower row 14 to 25.
int discLeft(int pin);

// The connector (shell, and the pin numbers when numbered) in the painter's
// coordinates, those of the 1x picture: a CONNECTOR_WIDTH x CONNECTOR_HEIGHT box from
// (0, 0). Paper is what shows inside the shell.
void paintConnector(QPainter& painter, bool numbered, const QColor& paper, const QColor& ink);

// A picture by image id drawn at the given scale (device pixels per pixel), or a null
// image for an id it does not draw. Paper is the colour around the shapes, ink the
// connector's and its numbers'; the discs keep their own colours in any theme.
QImage draw(int imageId, qreal ratio, const QColor& paper = WHITE, const QColor& ink = BLACK);

} // namespace PinArt
