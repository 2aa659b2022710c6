// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/Breather.h"

#include <algorithm>

std::int64_t Breather::breathNs(std::int64_t gapLimitNs)
{
    return std::clamp<std::int64_t>(gapLimitNs / 4, 1, LONGEST_BREATH_NS);
}

std::int64_t Breather::breathEveryNs(std::int64_t gapLimitNs)
{
    return breathNs(gapLimitNs) * SHARE;
}

Breather::Breather(std::int64_t gapLimitNs, std::int64_t startNs)
    : m_breath(breathNs(gapLimitNs))
    , m_lastNs(startNs)
{
}

std::int64_t Breather::due(std::int64_t nowNs, bool quiet)
{
    m_owed = std::min(m_owed + (nowNs - m_lastNs) / SHARE, MAX_OWED_NS);
    m_lastNs = nowNs;
    if (m_owed < m_breath || (!quiet && m_owed < MAX_OWED_NS))
        return 0;
    return m_breath;
}

void Breather::slept(std::int64_t ns)
{
    // Time asleep is not owed again; a sampler held off for long owes nothing for a while.
    m_owed = std::max(m_owed - std::max<std::int64_t>(ns - SLEEP_COST_NS, 0), -MAX_OWED_NS);
}
