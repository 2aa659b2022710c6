// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures by image id, decoded once on first use and kept for the
// whole run: the poll redraws discs twenty times a second on slow machines.
namespace PinImages {

const QPixmap& get(int imageId);

// How many images have been decoded so far; a steady program stops counting.
int loadCount();

// The program's icon, in every size it is drawn in.
QIcon programIcon();

} // namespace PinImages
