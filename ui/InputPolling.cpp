/*
 * Each timer tick reads the status, control and data registers at their offsets from g_portBase. A
 * register's pins are redrawn, and its shadow updated, only when it differs from the shadow in the
 * bits that matter. A present recorder records on every tick.
 */
#include "ui/CPinBoardDlg.h"

#include "port/PortDiscovery.h"

namespace {

// Only the bits that some pin shows count as a change.
constexpr std::uint8_t STATUS_CHANGE_MASK = 0xF8;
constexpr std::uint8_t CONTROL_CHANGE_MASK = 0x0F;

} // namespace

void CPinBoardDlg::OnTimer(int)
{
    const std::uint8_t status = ReadPortByte(static_cast<PortAddress>(g_portBase + STATUS_REGISTER));
    // Status 0x7F against a shadow of 0x78 differs in 0x07, which the mask turns to 0, so there is
    // no redraw and the shadow is kept.
    if ((status ^ g_statusShadow) & STATUS_CHANGE_MASK) {
        g_statusShadow = status;
        ShowStatusPins();
    }

    const std::uint8_t control = ReadPortByte(static_cast<PortAddress>(g_portBase + CONTROL_REGISTER));
    if ((control ^ g_controlShadow) & CONTROL_CHANGE_MASK) {
        g_controlShadow = control;
        ShowControlPins();
    }

    const std::uint8_t data = ReadPortByte(static_cast<PortAddress>(g_portBase + DATA_REGISTER));
    if (data != g_dataShadow) {
        g_dataShadow = data;
        ShowDataPins();
    }

    if (m_recorder)
        RecordPins();
}
