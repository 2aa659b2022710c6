// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"

#include "app/AboutDialog.h"
#include "app/ConsoleLines.h"
#include "app/ExitSignals.h"
#include "app/HelpFile.h"
#include "app/HelpViewer.h"
#include "kelvaro/Version.h"
#include "port/Ecr.h"
#include "port/PortDiscovery.h"
#include "ui/DeferredIconStyle.h"
#include "ui/RecordingWindow.h"

#include <QMessageBox>
#include <QStatusBar>
#include <cstdio>

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationVersion(QStringLiteral(KELVARO_VERSION));
    // Lets a Wayland desktop match the windows to the menu entry and its icon.
    setDesktopFileName(QStringLiteral(KELVARO_APP_ID));
    // QApplication takes ownership of the style object, so it is not deleted here.
    setStyle(new DeferredIconStyle);
}

Application::~Application()
{
    // The viewer exists only once showHelpContents has been called; deleting the null pointer
    // otherwise does nothing.
    delete m_helpViewer;
}

Application* Application::instance()
{
    // Null when the running application object is not an Application, so callers test it.
    return qobject_cast<Application*>(QCoreApplication::instance());
}

int Application::runRecordingsAlone(const PinNames& names, const QStringList& recordings, const QStringList& decoders)
{
    int opened = 0;
    for (const QString& path : recordings) {
        // Each window deletes itself when closed; a failure after opening prints its line and
        // closes it.
        auto* window = new RecordingWindow(path, names);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setDecoders(decoders);
        connect(window, &RecordingWindow::failed, window, [window](const QString& line) {
            tellLine(line.toStdString());
            window->close();
        });
        QString error;
        // A recording that cannot be opened is reported, deleted at once and not counted.
        if (!window->open(error)) {
            tellLine(error.toStdString());
            delete window;
            continue;
        }
        window->show();
        ++opened;
    }
    // With no window opened the event loop is never entered.
    if (opened == 0)
        return EXIT_NO_PORT;
    // The run ends when the user closes the last recording window.
    setQuitOnLastWindowClosed(true);
    exec();
    return EXIT_CLOSED;
}

int Application::run(PortSession& session, const PinNames& names, bool realtime,
                     const std::optional<CodeServerSettings>& codes, const QStringList& recordings,
                     const QStringList& decoders)
{
    discoverPorts(session);
    for (const std::string& note : session.discoveryNotes())
        tellLine(note);
    // Discovery and its notes come first; recordings open alone only when no port exists and some
    // were given.
    if (session.portCount() == 0 && !recordings.isEmpty()) {
        tellLine("no parallel port was found; the recordings open alone");
        return runRecordingsAlone(names, recordings, decoders);
    }
    if (session.portCount() == 0) {
        std::fprintf(stderr, "kelvaro: no parallel port was found; use --simulate to try kelvaro without one\n");
        // Headless platforms get only the standard error line, since a box there would wait for
        // ever.
        if (!m_startupBoxes)
            return EXIT_NO_PORT;
        QMessageBox box(QMessageBox::Warning, tr("No parallel ports !"),
                        tr("Sorry, I haven't detected any parallel port on your system. "
                           "Please check your hardware and try again !"),
                        QMessageBox::Ok);
        box.exec();
        return EXIT_NO_PORT;
    }
    // The first port found becomes current, and its interrupt is disabled before the window reads
    // it.
    session.setCurrentPort(session.portAt(0).base);
    session.disableInterrupt(session.currentPort());

    ExitSignals exitSignals;
    {
        // The window lives in this block, so it is destroyed before the ECRs are restored below;
        // m_mainWindow, a QPointer, turns null then.
        MainWindow window(session, names, shellCommands(&session));
        window.setRealtimeCapture(realtime);
        m_mainWindow = &window;
        // Queued, so quit runs after the window's close handling has returned.
        connect(&window, &MainWindow::closed, this, &QCoreApplication::quit, Qt::QueuedConnection);
        // A caught signal closes the window, taking the same path out as the close box.
        connect(&exitSignals, &ExitSignals::received, &window, &QWidget::close);
        window.restorePlace();
        window.show();
        // Asks for the keyboard at once: a window manager would give it, but without
        // one the keys go to whatever window lies under the pointer.
        window.activateWindow();
        if (codes) {
            window.setCodeServerSettings(*codes);
            // A socket that cannot be opened is told on standard error and, where boxes show, in a
            // warning; the window still runs.
            if (const QString error = window.acceptCodes(true); !error.isEmpty()) {
                tellLine("kelvaro: --accept-codes: " + error.toStdString());
                if (m_startupBoxes)
                    QMessageBox::warning(&window, tr("Kelvaro"),
                                         tr("Programs cannot send codes through the window: %1").arg(error));
            }
        }
        for (const QString& path : recordings) {
            // A recording that fails leaves its reason in the status bar, and that text is
            // printed.
            if (!window.openRecording(path, decoders))
                tellLine(window.statusBar()->currentMessage().toStdString());
        }
        exec();
        // The place is saved after the loop ends but while the window still exists.
        window.rememberPlace();
    }
    // The one way out, for the window and the signals alike: chips get back the
    // mode they had. Nothing else is written; the lines keep what the user left.
    for (const std::string& note : restoreEveryEcr(session))
        tellLine(note);
    // A signal gives 128 plus its number, as shells report it: SIGTERM (15) gives 143.
    return exitSignals.signalNumber() ? 128 + exitSignals.signalNumber() : EXIT_CLOSED;
}

ShellCommands Application::shellCommands(const PortSession* session)
{
    ShellCommands shell;
    // The lambda keeps the session pointer, so the session must outlive the window that holds
    // these commands. The dialog is parented to the calling window.
    shell.about = [session](QWidget* window) {
        // Owned by the main window, as a window manager expects: centred on it, never behind it.
        AboutDialog about(session, window);
        about.exec();
    };
    shell.helpContents = [](QWidget*) {
        if (Application* app = instance())
            app->showHelpContents();
    };
    shell.exit = [](QWidget* window) { window->close(); };
    return shell;
}

bool Application::isHeadlessPlatform(const QString& platformName)
{
    // startsWith also takes platform names that begin with "minimal".
    return platformName == QLatin1String("offscreen") || platformName.startsWith(QLatin1String("minimal"));
}

void Application::showStartupError(const QString& message)
{
    if (!m_startupBoxes)
        return;
    QMessageBox box(QMessageBox::Critical, tr("Kelvaro"), message, QMessageBox::Ok);
    box.exec();
}

QString Application::helpFilePath() const
{
    return locateHelpFile(applicationFilePath());
}

void Application::showHelpContents()
{
    // Created on the first request and reused afterwards; the destructor frees it.
    if (!m_helpViewer)
        m_helpViewer = new HelpViewer;
    if (!m_helpViewer->showContents(helpFilePath())) {
        // The box is parented to the main window while it exists; after the run m_mainWindow is
        // null and the box has no parent.
        QMessageBox box(QMessageBox::Warning, applicationName(), tr("Impossibile avviare la Guida."), QMessageBox::Ok,
                        m_mainWindow);
        box.exec();
    }
}
