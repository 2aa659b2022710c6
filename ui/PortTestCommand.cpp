#include "ui/CPinBoardDlg.h"

#include "port/PortDiscovery.h"
#include "ui/CPortTestDlg.h"

void CPinBoardDlg::OnPortTest()
{
    // Each run drives the port for a moment with no poll in between; the registers
    // come back as they were, and the pins are read afresh.
    CPortTestDlg test(
        [this](std::span<const PlugWire> wires) {
            StopPollTimer();
            const SelfTestReport report = RunSelfTest(g_portBase, wires, m_bidirMode);
            RefreshDataPins();
            RefreshStatusPins();
            RefreshControlPins();
            StartPollTimer();
            return report;
        },
        this);
    test.exec();
}
