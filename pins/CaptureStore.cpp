// SPDX-License-Identifier: GPL-3.0-or-later
#include "pins/CaptureStore.h"

#include <algorithm>

CaptureStore::CaptureStore(std::size_t capacity)
    : m_capacity(std::max<std::size_t>(capacity / BLOCK * BLOCK, 2 * BLOCK))
{
}

void CaptureStore::add(std::int64_t ns, PinLevels levels)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    // In time order, each moment once: a capture that starts at its trigger hands on
    // again what a view was shown while it waited.
    if (!m_changes.empty() && ns <= m_changes.back().ns)
        return;
    // moved is the set of pins that differ from the previous change; the first change counts as
    // moving nothing.
    const PinLevels moved = m_changes.empty() ? 0 : levels ^ m_changes.back().levels;
    if (!m_changes.empty() && moved == 0)
        return;
    // When full, the front half is dropped, and so are gaps and triggers that lie wholly before
    // the new first change.
    if (m_changes.size() == m_capacity) {
        // Whole blocks go, so that the others keep their boundaries.
        const std::size_t drop = m_capacity / 2;
        m_changes.erase(m_changes.begin(), m_changes.begin() + std::ptrdiff_t(drop));
        m_blockMoved.erase(m_blockMoved.begin(), m_blockMoved.begin() + std::ptrdiff_t(drop / BLOCK));
        std::erase_if(m_gaps, [&](const auto& gap) { return gap.second < m_changes.front().ns; });
        std::erase_if(m_triggers, [&](std::int64_t at) { return at < m_changes.front().ns; });
    }
    // A new block summary starts every BLOCK changes; m_blockMoved[k] ORs the moved pins of
    // changes k*BLOCK up to (k+1)*BLOCK - 1.
    if (m_changes.size() % BLOCK == 0)
        m_blockMoved.push_back(0);
    m_blockMoved.back() |= moved;
    m_changes.push_back({ns, levels});
}

void CaptureStore::addGap(std::int64_t fromNs, std::int64_t toNs)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    // Gaps stay ordered by their end; a gap ending no later than the last one is ignored.
    if (!m_gaps.empty() && toNs <= m_gaps.back().second)
        return;
    m_gaps.emplace_back(fromNs, toNs);
}

void CaptureStore::markTrigger(std::int64_t ns)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    // Triggers are appended as given, without checks of order or duplicates.
    m_triggers.push_back(ns);
}

std::vector<std::int64_t> CaptureStore::triggersBetween(std::int64_t fromNs, std::int64_t toNs) const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::int64_t> within;
    for (std::int64_t at : m_triggers) {
        if (at >= fromNs && at < toNs)
            within.push_back(at);
    }
    return within;
}

std::vector<CaptureStore::Change> CaptureStore::changesBetween(std::int64_t fromNs, std::int64_t toNs) const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    // Changes are half-open: fromNs is included and toNs is not. std::max yields an empty result
    // when toNs < fromNs.
    const auto begin = std::lower_bound(m_changes.begin(), m_changes.end(), fromNs,
                                        [](const Change& c, std::int64_t t) { return c.ns < t; });
    const auto end = std::lower_bound(begin, m_changes.end(), toNs, [](const Change& c, std::int64_t t) { return c.ns < t; });
    return {begin, std::max(begin, end)};
}

std::vector<std::pair<std::int64_t, std::int64_t>> CaptureStore::gapsBetween(std::int64_t fromNs, std::int64_t toNs) const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::pair<std::int64_t, std::int64_t>> within;
    // Keeps gaps that overlap the range; a gap that only touches an end of it is left out.
    for (const auto& gap : m_gaps) {
        if (gap.first < toNs && gap.second > fromNs)
            within.push_back(gap);
    }
    return within;
}

void CaptureStore::clear()
{
    const std::lock_guard<std::mutex> hold(m_lock);
    m_changes.clear();
    m_blockMoved.clear();
    m_gaps.clear();
    m_triggers.clear();
}

std::size_t CaptureStore::size() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_changes.size();
}

std::int64_t CaptureStore::firstNs() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_changes.empty() ? 0 : m_changes.front().ns;
}

std::int64_t CaptureStore::lastNs() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_changes.empty() ? 0 : m_changes.back().ns;
}

std::size_t CaptureStore::indexAfter(std::int64_t ns) const
{
    // Returns the number of changes at or before ns. It takes no lock: its callers hold it.
    return std::size_t(std::upper_bound(m_changes.begin(), m_changes.end(), ns,
                                        [](std::int64_t t, const Change& c) { return t < c.ns; })
                       - m_changes.begin());
}

// The first change kept has nothing before it to have moved from.
PinLevels CaptureStore::movedBetween(std::size_t from, std::size_t to) const
{
    PinLevels moved = 0;
    // Steps one change at a time up to a block boundary, then takes whole-block summaries, then
    // steps through the rest. Each change is compared with the one before it.
    std::size_t i = std::max<std::size_t>(from, 1);
    while (i < to && i % BLOCK != 0) {
        moved |= m_changes[i].levels ^ m_changes[i - 1].levels;
        ++i;
    }
    while (i + BLOCK <= to) {
        moved |= m_blockMoved[i / BLOCK];
        i += BLOCK;
    }
    for (; i < to; ++i)
        moved |= m_changes[i].levels ^ m_changes[i - 1].levels;
    return moved;
}

std::vector<CaptureStore::Column> CaptureStore::columns(std::int64_t fromNs, std::int64_t columnNs, int count) const
{
    // For each column [start, end): levels are those of the last change before it, moved is the
    // pins that changed within it, and gap says whether a gap touches it.
    std::vector<Column> out(std::size_t(std::max(count, 0)));
    const std::lock_guard<std::mutex> hold(m_lock);
    std::size_t at = indexAfter(fromNs); // changes before it set the levels at the start
    std::size_t gap = 0;
    for (int c = 0; c < count; ++c) {
        const std::int64_t start = fromNs + columnNs * c;
        const std::int64_t end = start + columnNs;
        Column& column = out[std::size_t(c)];
        // A column with no earlier change but with changes inside it takes the levels of its first
        // change.
        column.known = at > 0;
        if (column.known)
            column.levels = m_changes[at - 1].levels;
        std::size_t next = at;
        // Usually a few changes a column: look ahead before searching.
        while (next < m_changes.size() && next - at < 8 && m_changes[next].ns < end)
            ++next;
        // Past eight linear steps, the rest is found by binary search.
        if (next < m_changes.size() && m_changes[next].ns < end)
            next = std::size_t(std::lower_bound(m_changes.begin() + std::ptrdiff_t(next), m_changes.end(), end,
                                                [](const Change& ch, std::int64_t t) { return ch.ns < t; })
                               - m_changes.begin());
        if (next > at) {
            column.moved = movedBetween(at, next);
            if (!column.known) {
                column.known = true;
                column.levels = m_changes[at].levels;
            }
        }
        at = next;
        // Gaps are walked forward once across all columns; one ending before this column's start
        // can overlap no later column.
        while (gap < m_gaps.size() && m_gaps[gap].second < start)
            ++gap;
        column.gap = gap < m_gaps.size() && m_gaps[gap].first < end;
    }
    return out;
}

bool CaptureStore::levelsAt(std::int64_t ns, PinLevels& levels) const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    const std::size_t at = indexAfter(ns);
    // Returns false when no change lies at or before ns, so levels stays as it was.
    if (at == 0)
        return false;
    levels = m_changes[at - 1].levels;
    return true;
}
