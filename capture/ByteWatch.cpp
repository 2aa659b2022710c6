// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/ByteWatch.h"

#include "pins/PinMap.h"

#include <cstdio>

namespace {

struct WatchedRegister {
    const char* name;
    std::uint8_t pinBits; // a change of other bits is no change of the port
};
// In the order the lines come: the data lines first, where the codes are.
constexpr WatchedRegister REGISTERS[] = {{"data", 0xFF}, {"status", STATUS_PIN_BITS}, {"control", CONTROL_PIN_BITS}};

} // namespace

void ByteWatch::started(const Trigger::Registers& registers)
{
    m_last = {registers.data, registers.status, registers.control};
}

void ByteWatch::changed(std::int64_t ns, PinLevels, const Trigger::Registers& registers)
{
    const std::array<std::uint8_t, 3> now = {registers.data, registers.status, registers.control};
    char line[64];
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (((now[i] ^ m_last[i]) & REGISTERS[i].pinBits) == 0)
            continue;
        appendStamp(ns);
        std::snprintf(line, sizeof line, " %s 0x%02X->0x%02X\n", REGISTERS[i].name, m_last[i], now[i]);
        m_output.append(line);
        m_last[i] = now[i];
        ++m_changes[i];
    }
}

std::string ByteWatch::changesSummary() const
{
    std::string text;
    for (std::size_t i = 0; i < m_changes.size(); ++i) {
        if (m_changes[i] != 0)
            text += std::string(REGISTERS[i].name) + ": " + std::to_string(m_changes[i])
                    + (m_changes[i] == 1 ? " change\n" : " changes\n");
    }
    return text.empty() ? "no register changed\n" : text;
}
