/*
 * Builds the main window's frame: a fixed-size dialog whose margin-free layout takes the pin
 * board, plus a right-click menu with minimise and close. The menu and pin widgets are created
 * later; until then the queries here answer null or false and enabling a menu item does nothing. A
 * click on a pin comes back from the board as a command id and goes through OnCommand, the same
 * path a menu command takes. The poll timer reads POLL_INTERVAL_MS each time it starts.
 */
#include "ui/CPinBoardDlg.h"

#include "pins/PinBoard.h"
#include "pins/PinImages.h"
#include "pins/PinRecorder.h"
#include "port/PortDiscovery.h"
#include "res/ResourceIds.h"
#include "ui/MainMenu.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

int g_showPinNumbers = 0;
unsigned POLL_INTERVAL_MS = 50;

CPinBoardDlg::CPinBoardDlg(QWidget* parent, ShellCommands shell)
    : CDialog(parent)
    , m_hIcon(PinImages::ProgramIcon())
    , m_shell(std::move(shell))
{
    // Fixed size, minimisable, never maximised.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Kelvaro"));

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // With a fixed size constraint the window always takes the layout's size hint, so it grows and
    // shrinks with the board and the user cannot resize it.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);

    m_systemMenu = new QMenu(this);
    // Both entries go through OnSysCommand with a parameter of 0, so they behave the same as the
    // window's own system commands.
    m_systemMenu->addAction(QStringLiteral("Mi&nimize"), this, [this] { OnSysCommand(SC_MINIMIZE, 0); });
    m_systemMenu->addAction(QStringLiteral("&Close"), this, [this] { OnSysCommand(SC_CLOSE, 0); });
}

CPinBoardDlg::~CPinBoardDlg()
{
    // Whatever way the window closes, the recording ends whole.
    StopRecording();
    // m_menu stays null if the menu was never created, and deleting null does nothing.
    delete m_menu;
}

void CPinBoardDlg::SetTitle(const char* format)
{
    // The format must take exactly one %X for the port base, which is why it is cast to unsigned:
    // TITLE_PORT with a base of 0x378 gives "Kelvaro 0.11 - Port 378".
    setWindowTitle(QString::asprintf(format, static_cast<unsigned>(g_portBase)));
}

void CPinBoardDlg::EnableMenuItem(int id, bool enabled)
{
    if (m_menu)
        m_menu->EnableMenuItem(id, enabled);
}

bool CPinBoardDlg::IsMenuItemEnabled(int id) const
{
    const QAction* action = MenuAction(id);
    // An id with no action, or any id before the menu exists, reads as disabled.
    return action && action->isEnabled();
}

QAction* CPinBoardDlg::MenuAction(int id) const
{
    return m_menu ? m_menu->Action(id) : nullptr;
}

CBitmapButton* CPinBoardDlg::SignalWidget(int pin) const
{
    return m_board ? m_board->SignalWidget(pin) : nullptr;
}

QLabel* CPinBoardDlg::GroundWidget(int pin) const
{
    return m_board ? m_board->GroundWidget(pin) : nullptr;
}

void CPinBoardDlg::CreatePinWidgets()
{
    m_board = new PinBoard(this);
    m_board->SetPinNames(g_pinNames);
    m_board->SetMinimisedIcon(m_hIcon);
    m_board->SetNumbersShown(g_showPinNumbers != 0);
    // PinId turns the board's pin number into a command id.
    connect(m_board, &PinBoard::PinClicked, this, [this](int pin) { OnCommand(PinId(pin)); });
    m_layout->addWidget(m_board);
}

void CPinBoardDlg::SetPinState(int level, int pin)
{
    // The window keeps the focus, whichever disc was drawn; but a keyboard user on
    // a pin stays there.
    if (m_board && m_board->SetPinState(level, pin) && !m_board->isAncestorOf(focusWidget()))
        setFocus();
}

void CPinBoardDlg::StartPollTimer()
{
    m_pollTimer.Start(static_cast<int>(POLL_INTERVAL_MS));
}

void CPinBoardDlg::StopPollTimer()
{
    m_pollTimer.Stop();
}

void CPinBoardDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // exec blocks until an entry is chosen or the menu is dismissed.
    m_systemMenu->exec(event->globalPos());
}
