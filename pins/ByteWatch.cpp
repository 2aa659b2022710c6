// SPDX-License-Identifier: GPL-3.0-or-later
#include "pins/ByteWatch.h"

#include "pins/PinMap.h"

#include <cstdio>

namespace {

// One watched register: the name printed in the log, and the mask of bits whose changes count.
struct WatchedRegister {
    const char* name;
    std::uint8_t pinBits; // a change of other bits is no change of the port
};
// In the order the lines come: the data lines first, where the codes are.
constexpr WatchedRegister REGISTERS[] = {{"data", 0xFF}, {"status", 0xF8}, {"control", 0x0F}};

} // namespace

bool ByteWatch::Begin(std::int64_t ns)
{
    // m_last is taken after the base Begin, so the first Note compares against the levels at the
    // start.
    const bool ok = PinWatch::Begin(ns);
    m_last = {m_data, m_status, m_control};
    return ok;
}

bool ByteWatch::Note(std::int64_t ns)
{
    // Logs each register whose masked bits differ from the last value logged. With status going
    // from 0x80 to 0x81, nothing is logged, because bit 0 lies outside 0xF8. m_last moves only
    // when a line is written.
    const std::array<std::uint8_t, 3> now = {m_data, m_status, m_control};
    const std::int64_t since = ns - m_start;
    char line[96];
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (((now[i] ^ m_last[i]) & REGISTERS[i].pinBits) == 0)
            continue;
        // Prints seconds and microseconds since m_start: 1,234,567,890 ns prints as "1.234567".
        std::snprintf(line, sizeof line, "%lld.%06lld %s 0x%02X->0x%02X\n",
                      static_cast<long long>(since / 1'000'000'000),
                      static_cast<long long>(since % 1'000'000'000 / 1000), REGISTERS[i].name, m_last[i], now[i]);
        m_output.append(line);
        m_last[i] = now[i];
        ++m_changes[i];
    }
    m_levels = SignalLevels(m_data, m_status, m_control);
    // Without a recorder, Note succeeds; otherwise the recorder's result is returned.
    return !m_recorder || m_recorder->Sample(ns, m_levels);
}

std::string ByteWatch::Summary(std::int64_t ns) const
{
    // Only registers that changed are listed, with "change" or "changes" to match the count.
    std::string text;
    for (std::size_t i = 0; i < m_changes.size(); ++i) {
        if (m_changes[i] != 0)
            text += std::string(REGISTERS[i].name) + ": " + std::to_string(m_changes[i])
                    + (m_changes[i] == 1 ? " change\n" : " changes\n");
    }
    if (text.empty())
        text = "no register changed\n";
    char line[96];
    std::snprintf(line, sizeof line, "%llu samples in %.3f s\n", static_cast<unsigned long long>(m_samples),
                  static_cast<double>(ns - m_start) / 1e9);
    return text + line;
}
