// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSettings>

// What the window keeps between runs (the pin names file, its geometry, the recent
// recordings, an opened recording's wires), all under one organisation and program.
QSettings kelvaroSettings();
