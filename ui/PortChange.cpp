#include "ui/CPinBoardDlg.h"

#include "port/Ecr.h"
#include "port/PortDiscovery.h"
#include "res/ResourceIds.h"
#include "ui/CPortSelectDlg.h"

void CPinBoardDlg::OnOptionsPort()
{
    // Owned by the main window, as a window manager expects: centred on it, never behind it.
    CPortSelectDlg select(this);
    StopPollTimer();
    const PortAddress previousPort = g_portBase;

    if (select.exec() == IDOK) {
        // A recording is of one port.
        OnFileStopRecording();
        // The shadows still describe the port being left: its lines go back to output.
        if (m_bidirMode != 0 && m_inputDirection != 0)
            LeaveInputDirection(previousPort, m_bidirMode);
        // The chip left behind gets back the mode it had.
        if (g_portBase != previousPort)
            RestoreEcr(previousPort);
        m_bidirMode = BIDIR_NONE;
        m_inputDirection = 0;
        SetTitle(TITLE_PORT);
        EnableMenuItem(ID_BIDIR_TEST, true);
        EnableMenuItem(ID_BIDIR_INOUT, false);
        DisablePortInterrupt(g_portBase);
        RefreshDataPins();
        RefreshStatusPins();
        RefreshControlPins();
        AdoptDirectionOfCurrentPort();
    }
    StartPollTimer();
}
