#pragma once

#include "pins/PinNames.h"

#include <QString>
#include <QStringList>

// The names file the user chose last, kept between runs; empty when none.
QString RememberedNamesFile();
void RememberNamesFile(const QString& path);

// Loads a names file: false with error set when it cannot be read; otherwise the
// good lines are in names and each bad line is one entry of problems.
bool LoadNamesFile(const QString& path, PinNames& names, QStringList& problems, QString& error);
