#pragma once

#include <QString>
#include <QStringList>

// What the toolkit will look for to open a window.
struct DisplayEnvironment {
    QString platform;       // QT_QPA_PLATFORM
    QString display;        // DISPLAY
    QString waylandDisplay; // WAYLAND_DISPLAY
};

DisplayEnvironment CurrentDisplayEnvironment();

// Why no window can be opened, as one line that says what to do; empty when the
// platform the program will use can be reached (or is none we know to need a server).
// A "-platform" or "-display" on the command line counts over the environment.
QString DisplayProblem(const QStringList& arguments, const DisplayEnvironment& environment);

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
