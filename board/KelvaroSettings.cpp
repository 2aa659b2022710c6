// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/KelvaroSettings.h"

QSettings kelvaroSettings()
{
    // Returned by value; every call opens the same organisation and program store.
    return QSettings(QStringLiteral("Kelvaro"), QStringLiteral("kelvaro"));
}
