// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/CodeSender.h"

namespace {

constexpr int DATA_FIRST_PIN = 2;
constexpr PinLevels DATA_PINS = PinLevels{0xFF} << DATA_FIRST_PIN;

} // namespace

CodeSender::CodeSender(std::vector<std::uint8_t> codes, std::int64_t periodNs, Clock clock)
    : m_codes(std::move(codes))
    , m_period(periodNs)
    , m_clock(std::move(clock))
    , m_start(m_clock())
{
}

std::uint8_t CodeSender::codeAt(std::int64_t ns) const
{
    if (m_codes.empty() || m_period <= 0 || ns < m_start)
        return 0;
    // Two periods per code: the code, then the reset to 0 that lets the same code come twice.
    const std::int64_t step = (ns - m_start) / m_period;
    if (step % 2 == 1)
        return 0;
    return m_codes[static_cast<std::size_t>((step / 2) % static_cast<std::int64_t>(m_codes.size()))];
}

PinDrive CodeSender::drive(PinLevels) const
{
    return {DATA_PINS, PinLevels{codeAt(m_clock())} << DATA_FIRST_PIN};
}
