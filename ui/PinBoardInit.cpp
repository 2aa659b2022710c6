/*
 * Sets up the pin board window: the about entry, the icon, the pin widgets, a first read of all
 * three registers into their shadows, the poll timer, the title and the menu bar. Only after those
 * reads does it check whether the current port's control shadow already holds the data lines as
 * inputs. If so, the window takes on that direction.
 */
#include "ui/CPinBoardDlg.h"

#include "res/StringTable.h"
#include "port/PortDiscovery.h"
#include "res/ResourceIds.h"
#include "ui/MainMenu.h"

#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

bool CPinBoardDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    const QString aboutText = LoadResourceString(IDS_ABOUTBOX);
    if (!aboutText.isEmpty()) {
        m_systemMenu->addSeparator();
        m_systemMenu->addAction(aboutText, this, [this] { OnSysCommand(IDM_ABOUTBOX, 0); });
    }

    setWindowIcon(m_hIcon);

    CreatePinWidgets();

    // The first look at the port: reads only, one per register.
    RefreshDataPins();
    RefreshStatusPins();
    RefreshControlPins();

    setFocus();
    StartPollTimer();
    SetTitle(TITLE_PORT);

    m_menu = new MainMenu(this, [this](int id) { OnCommand(id); });
    m_layout->setMenuBar(m_menu->Bar());
    // ControlHoldsInput tests g_controlShadow, so this must come after RefreshControlPins has read
    // the control register.
    AdoptDirectionOfCurrentPort();
    return true;
}

void CPinBoardDlg::AdoptDirectionOfCurrentPort()
{
    const PortEntry* entry = FindPortEntry(g_portBase);
    // A port missing from the discovery table, or one whose control shadow does not hold input for
    // its mode, leaves the direction and menus as they are.
    if (!entry || !ControlHoldsInput(entry->inputMode, g_controlShadow))
        return;
    m_bidirMode = entry->inputMode;
    m_inputDirection = 1;
    SetTitle(TITLE_BIDIR_IN);
    EnableMenuItem(ID_BIDIR_TEST, false);
    EnableMenuItem(ID_BIDIR_INOUT, true);
}
