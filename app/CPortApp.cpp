#include "app/CPortApp.h"

#include "app/CAboutDlg.h"
#include "app/HelpFile.h"
#include "app/HelpViewer.h"
#include "res/StringTable.h"
#include "app/ExitSignals.h"
#include "port/Ecr.h"
#include "port/PortDiscovery.h"

#include <QMessageBox>
#include <QPalette>
#include <cstdio>

CPortApp::CPortApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationVersion(QStringLiteral("0.11"));
    // Lets a Wayland desktop match the windows to the menu entry and its icon.
    setDesktopFileName(QStringLiteral("org.example.kelvaro"));
}

CPortApp::~CPortApp()
{
    delete m_helpViewer;
}

CPortApp* CPortApp::Instance()
{
    return qobject_cast<CPortApp*>(QCoreApplication::instance());
}

void CPortApp::SetDialogBkColor()
{
    // White dialogs with black text, the main window and message boxes alike. The
    // disabled group keeps the style's grey text, so that a grayed item looks grayed.
    QPalette palette = QApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base})
            palette.setColor(group, role, Qt::white);
    }
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
            palette.setColor(group, role, Qt::black);
    }
    QApplication::setPalette(palette);
}

bool CPortApp::InitInstance()
{
    SetDialogBkColor();
    DiscoverPorts();
    for (const std::string& note : DiscoveryNotes())
        std::fprintf(stderr, "kelvaro: %s\n", note.c_str());
    if (g_portCount == 0) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("No parallel ports !"),
                        QStringLiteral("Sorry, I haven't detected any parallel port on your system. "
                                       "Please check your hardware and try again !"),
                        QMessageBox::Ok);
        box.exec();
        m_exitStatus = EXIT_NO_PORT;
        return false;
    }
    g_portBase = g_portList[0];
    DisablePortInterrupt(g_portBase);

    ExitSignals exitSignals;
    {
        CPinBoardDlg mainWindow(nullptr, Commands());
        m_pMainWnd = &mainWindow;
        mainWindow.exec();
    }
    // The one way out, for the window and the signals alike: chips get back the
    // mode they had. Nothing else is written; the lines keep what the user left.
    for (const std::string& note : RestoreEveryEcr())
        std::fprintf(stderr, "kelvaro: %s\n", note.c_str());
    m_exitStatus = exitSignals.Received() ? 128 + exitSignals.Received() : EXIT_CLOSED;
    return false;
}

ShellCommands CPortApp::Commands()
{
    ShellCommands shell;
    shell.about = [](QWidget* window) {
        // Owned by the main window, as a window manager expects: centred on it, never behind it.
        CAboutDlg about(window);
        about.exec();
    };
    shell.helpContents = [](QWidget*) {
        if (CPortApp* app = Instance())
            app->WinHelp(0, HELP_CONTENTS);
    };
    shell.exit = [](QWidget* window) {
        if (CPortApp* app = Instance())
            app->OnAppExit();
        else
            window->close();
    };
    return shell;
}

void CPortApp::ShowStartupError(const QString& message)
{
    SetDialogBkColor();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Kelvaro"), message, QMessageBox::Ok);
    box.exec();
}

void CPortApp::OnAppExit()
{
    if (m_pMainWnd)
        m_pMainWnd->close();
}

QString CPortApp::HelpFilePath() const
{
    return LocateHelpFile(applicationFilePath());
}

void CPortApp::WinHelp(unsigned long, unsigned command)
{
    if (command != HELP_CONTENTS)
        return;
    if (!m_helpViewer)
        m_helpViewer = new HelpViewer;
    if (!m_helpViewer->ShowContents(HelpFilePath())) {
        QMessageBox box(QMessageBox::Warning, applicationName(),
                        LoadResourceString(AFX_IDP_FAILED_TO_LAUNCH_HELP), QMessageBox::Ok, m_pMainWnd);
        box.exec();
    }
}
