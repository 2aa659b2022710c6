// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// What the toolkit will look for to open a window.
struct DisplayEnvironment {
    QString platform;       // QT_QPA_PLATFORM
    QString display;        // DISPLAY
    QString waylandDisplay; // WAYLAND_DISPLAY
    QStringList platformPlugins; // the platform plug-ins installed ("xcb", "wayland", ...); empty: not known
};

// The environment, with the platform plug-ins found where the toolkit will look for them.
DisplayEnvironment currentDisplayEnvironment(const QStringList& arguments);

// The Debian package that holds a platform plug-in ("wayland" -> "qt6-wayland").
QString platformPluginPackage(const QString& platform);

// The platform to ask the toolkit for when none is named: "wayland" when Wayland is the
// only display there is (the toolkit's default would try X11 alone), else empty.
QString platformToChoose(const QStringList& arguments, const DisplayEnvironment& environment);
// Asks the toolkit for that platform (QT_QPA_PLATFORM), before the application object exists.
void usePlatformToChoose(const QStringList& arguments, const DisplayEnvironment& environment);

// Why no window can be opened, as one line that says what to do; empty when the
// platform the program will use can be reached (or is none we know to need a server)
// and its plug-in is installed.
// A "-platform" or "-display" on the command line counts over the environment.
QString displayProblem(const QStringList& arguments, const DisplayEnvironment& environment);

// While it lives (around the application object's construction), a toolkit that cannot
// open its display ends the program with one "no display: ..." line and the given
// status instead of an abort. What else the toolkit says meanwhile is passed on after.
class DisplayGuard {
public:
    explicit DisplayGuard(int status);
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;
};
