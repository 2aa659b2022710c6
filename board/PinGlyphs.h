// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPainterPath>

// The pixel glyphs of the discs and the pin numbers as smooth outlines: centre lines
// through their strokes, stroked as thick as the pixels. Drawn at any scale they keep
// the pixel drawings' shapes, and need no font.
namespace PinGlyphs {

// A disc's "0", "1" or "G" filling the 6 x 9 pixel box of its pixel glyph, from (0, 0);
// empty for any other character.
QPainterPath discGlyph(char glyph);

// Pin number n as 5 x 7 pixel digits one pixel apart, from (0, 0).
QPainterPath number(int n);
int numberWidth(int n);

} // namespace PinGlyphs
