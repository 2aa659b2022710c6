/*
 * Sends each command id to its handler on CPinBoardDlg. Menu items and pin clicks go through a
 * fixed table of ids and member-function pointers, and only ids missing from it reach the switch
 * for OK, Cancel and Exit. System-menu commands take their own path and are masked first. About,
 * Help and Exit call optional callbacks in m_shell: About and Help do nothing when theirs is
 * unset, and Exit then closes the window.
 */
#include "ui/CPinBoardDlg.h"

#include "pins/PinBoard.h"
#include "res/ResourceIds.h"

namespace {

struct Command {
    int id;
    void (CPinBoardDlg::*handler)();
};

// Menu items and pin clicks alike; an id not listed here is dropped, apart from
// the window's own OK, Cancel and the application's Exit.
constexpr Command COMMAND_TABLE[] = {
    {IDC_PIN_BASE + 1, &CPinBoardDlg::OnPinClicked<1>},
    {IDC_PIN_BASE + 2, &CPinBoardDlg::OnPinClicked<2>},
    {IDC_PIN_BASE + 3, &CPinBoardDlg::OnPinClicked<3>},
    {IDC_PIN_BASE + 4, &CPinBoardDlg::OnPinClicked<4>},
    {IDC_PIN_BASE + 5, &CPinBoardDlg::OnPinClicked<5>},
    {IDC_PIN_BASE + 6, &CPinBoardDlg::OnPinClicked<6>},
    {IDC_PIN_BASE + 7, &CPinBoardDlg::OnPinClicked<7>},
    {IDC_PIN_BASE + 8, &CPinBoardDlg::OnPinClicked<8>},
    {IDC_PIN_BASE + 9, &CPinBoardDlg::OnPinClicked<9>},
    {IDC_PIN_BASE + 14, &CPinBoardDlg::OnPinClicked<14>},
    {IDC_PIN_BASE + 16, &CPinBoardDlg::OnPinClicked<16>},
    {IDC_PIN_BASE + 17, &CPinBoardDlg::OnPinClicked<17>},
    {ID_BIDIR_TEST, &CPinBoardDlg::OnBidirTest},
    {ID_BIDIR_INOUT, &CPinBoardDlg::OnBidirInOut},
    {ID_HELP_ABOUT, &CPinBoardDlg::OnHelpAbout},
    {ID_HELP_CONTENTS, &CPinBoardDlg::OnHelpContents},
    {ID_OPTIONS_PORT, &CPinBoardDlg::OnOptionsPort},
    {ID_OPTIONS_PINNUMBERS, &CPinBoardDlg::OnOptionsPinNumbers},
    {ID_FILE_RECORD, &CPinBoardDlg::OnFileRecord},
    {ID_FILE_STOP_RECORDING, &CPinBoardDlg::OnFileStopRecording},
    {ID_OPTIONS_PINNAMES, &CPinBoardDlg::OnOptionsPinNames},
    {ID_PORT_TEST, &CPinBoardDlg::OnPortTest},
};

} // namespace

void CPinBoardDlg::OnCommand(int id)
{
    // A linear search in which the first entry with the id wins, so a table entry for IDOK,
    // IDCANCEL or ID_APP_EXIT would be reached before the switch.
    for (const Command& command : COMMAND_TABLE) {
        if (command.id == id) {
            (this->*command.handler)();
            return;
        }
    }
    switch (id) {
    case IDOK:
        accept();
        break;
    case IDCANCEL:
        reject();
        break;
    case ID_APP_EXIT:
        if (m_shell.exit)
            m_shell.exit(this);
        else
            close();
        break;
    default:
        break;
    }
}

void CPinBoardDlg::OnSysCommand(unsigned id, long)
{
    // The low four bits are cleared before comparing, so ids that differ only there, such as
    // 0xF021 and 0xF020, pick the same case.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        RunAboutBox();
        return;
    }
    switch (id & 0xFFF0) {
    case SC_MINIMIZE:
        showMinimized();
        break;
    case SC_CLOSE:
        close();
        break;
    default:
        break;
    }
}

void CPinBoardDlg::RunAboutBox()
{
    if (m_shell.about)
        m_shell.about(this);
}

void CPinBoardDlg::OnHelpAbout()
{
    RunAboutBox();
}

void CPinBoardDlg::OnHelpContents()
{
    if (m_shell.helpContents)
        m_shell.helpContents(this);
}

void CPinBoardDlg::OnOptionsPinNumbers()
{
    // Any non-zero value counts as shown and flips to 0, and 0 flips to 1.
    g_showPinNumbers = g_showPinNumbers == 0 ? 1 : 0;
    m_board->SetNumbersShown(g_showPinNumbers != 0);
}
