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
    , m_every(breathEveryNs(gapLimitNs))
    , m_next(startNs + m_every)
{
}

std::int64_t Breather::due(std::int64_t nowNs, bool quiet)
{
    if (nowNs < m_next)
        return 0;
    const bool overdue = nowNs - m_next >= MAX_PUT_OFF_NS;
    if (!quiet && !overdue)
        return 0;
    // A sampler held off the processor for long owes no more than the bound.
    m_next = std::max(m_next, nowNs - MAX_PUT_OFF_NS);
    return m_breath;
}

void Breather::slept(std::int64_t ns)
{
    // A sleep the kernel made longer gave that much more back.
    m_next += m_every * std::max(ns, m_breath) / m_breath;
}
