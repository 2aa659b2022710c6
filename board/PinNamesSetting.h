// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinNames.h"

#include <QString>
#include <QStringList>

// The names file the user chose last, kept between runs; empty when none.
QString rememberedNamesFile();
void rememberNamesFile(const QString& path);

// Loads a names file: false with error set when it cannot be read; otherwise the
// good lines are in names and each bad line is one entry of problems.
struct LoadedNames {
    PinNames names;
    QStringList problems;
};
Result<LoadedNames> loadNamesFile(const QString& path);

// The names a run starts with: from the file named on the command line, else from the
// one remembered. messages are lines for standard error (a few bad lines, then how many
// more); failed is true when a file named on the command line cannot be read. A
// remembered one that cannot is told once and forgotten.
struct StartupNames {
    PinNames names;
    QStringList messages;
    bool failed = false;
};
StartupNames loadStartupNames(const QString& namedFile);
