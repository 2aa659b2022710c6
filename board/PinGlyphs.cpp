// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/PinGlyphs.h"

#include <QPainterPathStroker>

namespace PinGlyphs {

namespace {

// Centre lines in the pixel glyph's own pixels; arcs run counter-clockwise for
// positive angles, in degrees from three o'clock.
using Shape = void (*)(QPainterPath&);

// Each disc glyph is a character paired with the function that adds its centre line to a path;
// discGlyph finds its entry by a linear search on the character.
struct Glyph {
    char name;
    Shape shape;
};

// Two pixels thick, 6 x 9: a centre line one pixel in from the box's edges.
const Glyph DISC_GLYPHS[] = {
    {'0', [](QPainterPath& p) { p.addRoundedRect(QRectF(1, 1, 4, 7), 2, 2); }},
    {'1',
     [](QPainterPath& p) {
         // A short flag up to the stem's top, then a stem from y 0 to 8 and a base bar from x 0 to
         // 6. With flat caps and a 2-pixel stroke, the stem fills rows 0 to 9 and the bar fills
         // the full 6-pixel width of the box.
         p.moveTo(0.9, 2.6);
         p.lineTo(3, 0.9);
         p.moveTo(3, 0);
         p.lineTo(3, 8);
         p.moveTo(0, 8);
         p.lineTo(6, 8);
     }},
    {'G',
     [](QPainterPath& p) {
         // The top circle's rect (1, 1, 4, 4) has its centre at (3, 3), so the 160° sweep from 20°
         // ends at (1, 3). The line drops to (1, 6), where the lower arc about (3, 6) turns
         // through 90° to (3, 8). The path then runs along the bottom to (5, 8), up to (5, 4.5)
         // and in to the crossbar's end at (3, 4.5).
         p.arcMoveTo(QRectF(1, 1, 4, 4), 20);
         p.arcTo(QRectF(1, 1, 4, 4), 20, 160);
         p.lineTo(1, 6);
         p.arcTo(QRectF(1, 4, 4, 4), 180, 90);
         p.lineTo(5, 8);
         p.lineTo(5, 4.5);
         p.lineTo(3, 4.5);
     }},
};
// Two pixels, the thickness of the disc glyphs' strokes, so the outline covers the same pixels as
// the drawing.
constexpr double DISC_STROKE = 2;

// One pixel thick, 5 x 7: a centre line through the middles of the pixels.
const Shape DIGITS[10] = {
    [](QPainterPath& p) { p.addRoundedRect(QRectF(0.5, 0.5, 4, 6), 1.6, 1.6); },
    [](QPainterPath& p) {
        p.moveTo(1.2, 1.8);
        p.lineTo(2.5, 0.5);
        p.lineTo(2.5, 6.5);
        p.moveTo(1.2, 6.5);
        p.lineTo(3.8, 6.5);
    },
    [](QPainterPath& p) {
        // The negative sweep runs clockwise on screen: the arc goes from 160° over the top of the
        // ellipse centred at (2.5, 2) to -40°, then drops diagonally to the bottom-left corner.
        p.arcMoveTo(QRectF(0.5, 0.5, 4, 3), 160);
        p.arcTo(QRectF(0.5, 0.5, 4, 3), 160, -200);
        p.lineTo(0.5, 6.5);
        p.lineTo(4.5, 6.5);
    },
    [](QPainterPath& p) {
        p.moveTo(0.5, 0.5);
        p.lineTo(4.5, 0.5);
        p.lineTo(2.5, 2.5);
        // Starts at the top of the circle centred at (2.5, 4.5) and turns 225° clockwise, round
        // the right side and the bottom to its lower left.
        p.arcTo(QRectF(0.5, 2.5, 4, 4), 90, -225);
    },
    [](QPainterPath& p) {
        p.moveTo(3.5, 6.5);
        p.lineTo(3.5, 0.5);
        p.lineTo(0.5, 4.5);
        p.lineTo(4.5, 4.5);
    },
    [](QPainterPath& p) {
        p.moveTo(4.5, 0.5);
        p.lineTo(0.5, 0.5);
        p.lineTo(0.5, 2.5);
        p.lineTo(2.5, 2.5);
        p.arcTo(QRectF(0.5, 2.5, 4, 4), 90, -225);
    },
    [](QPainterPath& p) {
        p.addEllipse(QRectF(0.5, 3.5, 4, 3));
        p.moveTo(3.8, 0.5);
        p.quadTo(0.5, 0.8, 0.5, 5);
    },
    [](QPainterPath& p) {
        p.moveTo(0.5, 0.5);
        p.lineTo(4.5, 0.5);
        p.quadTo(1.5, 3.5, 1.5, 6.5);
    },
    [](QPainterPath& p) {
        p.addEllipse(QRectF(0.75, 0.5, 3.5, 3));
        p.addEllipse(QRectF(0.5, 3.5, 4, 3));
    },
    [](QPainterPath& p) {
        p.addEllipse(QRectF(0.5, 0.5, 4, 3));
        p.moveTo(4.5, 2);
        p.quadTo(4.5, 6.2, 1.2, 6.5);
    },
};
constexpr double DIGIT_STROKE = 1.15;
// The width of one digit's pixel box; numberWidth and the offset of the ones digit are built from
// it.
constexpr int DIGIT_WIDTH = 5;

// Builds the centre line, then turns it into the filled outline of a stroke of the given width.
// Round joins keep the corners of polylines smooth at any scale.
QPainterPath stroked(Shape shape, double width, Qt::PenCapStyle cap)
{
    QPainterPath centre;
    shape(centre);
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(centre);
}

} // namespace

QPainterPath discGlyph(char glyph)
{
    for (const Glyph& g : DISC_GLYPHS) {
        if (g.name == glyph)
            return stroked(g.shape, DISC_STROKE, Qt::FlatCap);
    }
    // Any character not in the table gives an empty path, which draws nothing.
    return {};
}

int numberWidth(int n)
{
    // Two digits are two boxes with a one-pixel space between them: 42 gives 5 + 1 + 5 = 11, and 7
    // gives 5.
    return n >= 10 ? 2 * DIGIT_WIDTH + 1 : DIGIT_WIDTH;
}

QPainterPath number(int n)
{
    QPainterPath path;
    // Winding fill keeps the places where the two digits' stroke outlines overlap filled, instead
    // of cancelling them as the odd-even rule would.
    path.setFillRule(Qt::WindingFill);
    // Outside 0 to 99, the path is empty but keeps its fill rule.
    if (n < 0 || n > 99)
        return path;
    if (n >= 10)
        path.addPath(stroked(DIGITS[n / 10], DIGIT_STROKE, Qt::SquareCap));
    // The ones digit moves right by the width less one digit: for 42, the "4" sits at x 0 and the
    // "2" at x 6; for 7, the digit stays at 0.
    path.addPath(stroked(DIGITS[n % 10], DIGIT_STROKE, Qt::SquareCap).translated(numberWidth(n) - DIGIT_WIDTH, 0));
    return path;
}

} // namespace PinGlyphs
