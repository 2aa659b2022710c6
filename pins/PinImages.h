#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures by image id, decoded once on first use and kept for the
// whole run: the poll redraws discs twenty times a second on slow machines.
namespace PinImages {

const QPixmap& Get(int imageId);

// How many images have been decoded so far; a steady program stops counting.
int LoadCount();

// The program's icon, in every size it is drawn in.
QIcon ProgramIcon();

} // namespace PinImages
