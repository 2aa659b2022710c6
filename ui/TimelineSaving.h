// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QString>

class QMainWindow;
class TimelineView;

// Save timeline, as the live window and an opened recording both offer it.
class TimelineSaving {
    Q_DECLARE_TR_FUNCTIONS(TimelineSaving)

public:
    // A recording and a saved timeline are the same two kinds of file.
    static QString fileFilter();
    // Asks which span (when both cursors are set; question says what "All" takes in)
    // and where, then saves. The outcome goes to the window's status bar, a failure to
    // a box.
    static void saveAsked(TimelineView& timeline, QMainWindow& window, const QString& question);
};
