// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinNames.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <optional>
#include <QPointer>

class HelpViewer;
class PortSession;

// Process exit codes.
enum ExitStatus : int {
    EXIT_CLOSED = 0,        // the user closed the main window
    EXIT_NO_PORT = 1,       // no parallel port answered, or none may be used
    EXIT_BAD_COMMAND_LINE = 2,
    EXIT_NO_DISPLAY = 3,    // no window can be opened: no display server to reach
};

// The application: finds the ports of the session and runs the main window.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    static Application* instance();

    // The whole windowed run: discovery, the main window until it closes, the ECRs
    // given back. Returns the exit status. With realtime, the recording's sampler
    // thread takes real-time priority (--realtime). With codes, the window takes
    // programs' requests from the start (--accept-codes); a socket that cannot be
    // opened is told, and the window runs without it.
    // Recordings given on the command line open beside it, each in a window of its own
    // with the decoders given; on a machine without a port, they open alone.
    int run(PortSession& session, const PinNames& names, bool realtime = false,
            const std::optional<CodeServerSettings>& codes = std::nullopt, const QStringList& recordings = {},
            const QStringList& decoders = {});

    QWidget* mainWindow() const { return m_mainWindow; }

private:
    // Recordings without the main window: the run ends with the last one closed.
    int runRecordingsAlone(const PinNames& names, const QStringList& recordings, const QStringList& decoders);

public:
    // The About box, help and Exit, as the main window asks for them.
    static ShellCommands shellCommands(const PortSession* session);
    // Opens the help file's contents in the help viewer.
    void showHelpContents();
    // The help file: named after the program file, with the extension ".HLP", beside
    // the program or, installed, in its data folder.
    QString helpFilePath() const;
    HelpViewer* helpViewer() const { return m_helpViewer; }

    // The box for a start that cannot go on (no access to the ports).
    void showStartupError(const QString& message);
    // Whether a refusal at start-up is shown in a box as well as on standard error.
    // Off where nobody can see a window (-platform offscreen or minimal): a box there
    // would wait for ever.
    void setStartupBoxes(bool shown) { m_startupBoxes = shown; }
    // The platforms that draw for nobody.
    static bool isHeadlessPlatform(const QString& platformName);

private:
    bool m_startupBoxes = true;
    QPointer<QWidget> m_mainWindow;
    HelpViewer* m_helpViewer = nullptr;
};
