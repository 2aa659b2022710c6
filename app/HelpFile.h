// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The help file of a program file: the file name's extension replaced by ".HLP",
// or ".HLP" appended when the name has none. Dots in directory names do not count.
QString helpFileFor(const QString& programPath);

// Sixteen times the help text we ship; anything within it is read and shown at once.
constexpr qint64 MAX_HELP_FILE_BYTES = 128 * 1024;

struct HelpFileText {
    enum Outcome {
        Read,       // text holds the file
        Unreadable, // no such file, or no permission: reason says which
        Refused,    // not a regular file, too large, or not UTF-8 text: reason says which
    };
    Outcome outcome = Unreadable;
    QString text;
    QString reason;
};

// Reads a help file without ever waiting on it (a FIFO or device put in its place is
// refused, not opened for reading) and never more than MAX_HELP_FILE_BYTES of it.
HelpFileText readHelpFile(const QString& path);

// Where an installed program keeps that file: the same name in the program's data
// folder, found from the program's own folder (bin/ -> share/kelvaro/), so that a
// moved installation still finds it.
QString installedHelpFileFor(const QString& programPath);

// The help file the program shows: the one beside it when there is one (a build
// folder), else the installed one when it exists, else the one beside it.
QString locateHelpFile(const QString& programPath);
