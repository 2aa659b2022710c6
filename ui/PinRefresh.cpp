/*
 * Reads the data, status and control registers of the port at g_portBase into their shadows and
 * hands each shadow to the pin board. The Show methods repaint from a shadow alone, with no port
 * access, so a caller that has just changed a shadow can show it at once. Each call gives the
 * focus back to the dialog.
 */
#include "ui/CPinBoardDlg.h"

#include "pins/PinBoard.h"
#include "port/PortDiscovery.h"

namespace {

std::uint8_t ReadRegister(PortAddress offset)
{
    return ReadPortByte(static_cast<PortAddress>(g_portBase + offset));
}

} // namespace

// Register -> shadow -> pin board: the board is only ever shown a shadow.
void CPinBoardDlg::ShowDataPins()
{
    m_board->ShowRegister(PinKind::Data, g_dataShadow);
    setFocus();
}

void CPinBoardDlg::ShowStatusPins()
{
    m_board->ShowRegister(PinKind::Status, g_statusShadow);
    setFocus();
}

void CPinBoardDlg::ShowControlPins()
{
    m_board->ShowRegister(PinKind::Control, g_controlShadow);
    setFocus();
}

void CPinBoardDlg::RefreshDataPins()
{
    g_dataShadow = ReadRegister(DATA_REGISTER);
    ShowDataPins();
}

void CPinBoardDlg::RefreshStatusPins()
{
    g_statusShadow = ReadRegister(STATUS_REGISTER);
    ShowStatusPins();
}

void CPinBoardDlg::RefreshControlPins()
{
    g_controlShadow = ReadRegister(CONTROL_REGISTER);
    ShowControlPins();
}
