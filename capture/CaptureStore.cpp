// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureStore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <thread>

namespace {

// What one add hands on from there at most, so that no add pays for a long wait at once.
constexpr std::size_t FLUSH_BATCH = 256;
constexpr std::size_t GAPS = 65536;
// A waiting entry that marks a trigger rather than a change or a gap.
constexpr std::int64_t TRIGGER = -2;

} // namespace

// Left uninitialised: each change is written before it is read, and a chunk the sampler
// makes itself costs its pages as they fill, not all at once. One made ahead has its
// pages touched by whoever made it.
struct CaptureStore::Chunk {
    explicit Chunk(std::size_t size)
        : changes(new Change[size])
        , blockMoved(new PinLevels[size / BLOCK])
        , size(size)
    {
    }
    void touchPages()
    {
        std::memset(static_cast<void*>(changes.get()), 0, size * sizeof(Change));
        std::memset(blockMoved.get(), 0, size / BLOCK * sizeof(PinLevels));
    }
    std::unique_ptr<Change[]> changes;
    std::unique_ptr<PinLevels[]> blockMoved; // per block: pins that changed at its changes
    std::size_t size;
};

CaptureStore::CaptureStore(std::size_t capacity, std::size_t chunkSize, std::size_t waiting)
    : m_chunkSize(std::max<std::size_t>(chunkSize / BLOCK * BLOCK, BLOCK))
    , m_chunkSlots(std::max<std::size_t>((capacity + m_chunkSize - 1) / m_chunkSize, 2))
    , m_chunks(m_chunkSlots)
    , m_gaps(GAPS)
    , m_pending(std::max<std::size_t>(waiting, 2 + LOST_TRIGGERS))
{
}

CaptureStore::~CaptureStore()
{
    for (std::atomic<Chunk*>& spare : m_spares)
        delete spare.load();
}

bool CaptureStore::prepareRoom()
{
    const std::lock_guard<std::mutex> onePreparer(m_preparing);
    if (m_slotsFull.load(std::memory_order_acquire)) {
        // The adder takes no spare once every slot has its chunk: the rest go now.
        for (std::atomic<Chunk*>& spare : m_spares)
            delete spare.exchange(nullptr, std::memory_order_acq_rel);
        return false;
    }
    for (std::atomic<Chunk*>& spare : m_spares) {
        // Only this preparer fills a spare; the adding thread only empties one.
        if (spare.load(std::memory_order_acquire))
            continue;
        auto chunk = std::make_unique<Chunk>(m_chunkSize);
        chunk->touchPages();
        spare.store(chunk.release(), std::memory_order_release);
    }
    return true;
}

std::size_t CaptureStore::spareChunks() const
{
    return std::size_t(std::count_if(m_spares.begin(), m_spares.end(),
                                     [](const std::atomic<Chunk*>& spare) { return spare.load() != nullptr; }));
}

CaptureStore::Chunk* CaptureStore::takeSpare()
{
    for (std::atomic<Chunk*>& spare : m_spares) {
        if (spare.load(std::memory_order_relaxed)) {
            if (Chunk* chunk = spare.exchange(nullptr, std::memory_order_acq_rel))
                return chunk;
        }
    }
    return new Chunk(m_chunkSize);
}

// Readers never sleep on the lock: a sleeper would make each of the sampler's unlocks a
// system call to wake it, which costs the sampler far more than the add itself.
std::unique_lock<std::mutex> CaptureStore::readLock() const
{
    std::unique_lock<std::mutex> hold(m_lock, std::try_to_lock);
    while (!hold.owns_lock()) {
        std::this_thread::yield();
        hold.try_lock();
    }
    return hold;
}

const CaptureStore::Change& CaptureStore::at(std::uint64_t index) const
{
    const Chunk& chunk = *m_chunks[(index / m_chunkSize) % m_chunkSlots];
    return chunk.changes[index % m_chunkSize];
}

CaptureStore::Pending& CaptureStore::pendingAt(std::size_t offset)
{
    return m_pending[(m_pendingHead + offset) % m_pending.size()];
}

void CaptureStore::add(std::int64_t ns, PinLevels levels)
{
    if (m_pendingCount == 0 && !m_lost.active && m_lock.try_lock()) {
        append(ns, levels);
        m_lock.unlock();
        return;
    }
    wait({ns, -1, levels});
}

void CaptureStore::addGap(std::int64_t fromNs, std::int64_t toNs)
{
    if (m_pendingCount == 0 && !m_lost.active && m_lock.try_lock()) {
        appendGap(fromNs, toNs);
        m_lock.unlock();
        return;
    }
    wait({toNs, fromNs, 0});
}

void CaptureStore::markTrigger(std::int64_t ns)
{
    if (m_pendingCount == 0 && !m_lost.active && m_lock.try_lock()) {
        m_triggers.push_back(ns);
        m_lock.unlock();
        return;
    }
    wait({ns, TRIGGER, 0});
}

void CaptureStore::wait(const Pending& entry)
{
    // Once something did not fit, what follows joins it, so that the order holds.
    if (!m_lost.active && m_pendingCount < m_pending.size())
        pendingAt(m_pendingCount++) = entry;
    else
        merge(entry);
    flush();
}

// A full ring: the changes become one gap from the first to the last (the view
// loses their detail, not the levels they end at); a gap widens it; a trigger is
// kept as it is.
void CaptureStore::merge(const Pending& entry)
{
    Lost& lost = m_lost;
    lost.active = true;
    const std::int64_t from = entry.fromNs == TRIGGER ? -1 : entry.fromNs < 0 ? entry.ns : entry.fromNs;
    if (entry.fromNs == TRIGGER) {
        // Past the room kept for them, the latest takes the place of the one before.
        lost.triggers[std::min(lost.triggerCount, lost.triggers.size() - 1)] = entry.ns;
        lost.triggerCount = std::min(lost.triggerCount + 1, lost.triggers.size());
        return;
    }
    lost.fromNs = lost.fromNs < 0 ? from : std::min(lost.fromNs, from);
    lost.toNs = std::max(lost.toNs, entry.ns);
    // One change alone comes back whole; two or more, or a gap, leave a gap.
    lost.detailLost = lost.detailLost || entry.fromNs >= 0 || lost.changed;
    if (entry.fromNs == -1) {
        lost.changed = true;
        lost.changeNs = entry.ns;
        lost.levels = entry.levels;
    }
}

// What was merged goes back in line once the ring has room for it.
void CaptureStore::settleLost()
{
    Lost& lost = m_lost;
    if (!lost.active || m_pending.size() - m_pendingCount < lost.triggerCount + 2)
        return;
    for (std::size_t i = 0; i < lost.triggerCount; ++i)
        pendingAt(m_pendingCount++) = {lost.triggers[i], TRIGGER, 0};
    if (lost.detailLost)
        pendingAt(m_pendingCount++) = {lost.toNs, lost.fromNs, 0};
    if (lost.changed)
        pendingAt(m_pendingCount++) = {lost.changeNs, -1, lost.levels};
    lost = Lost{};
}

void CaptureStore::flush(bool wait)
{
    if (m_pendingCount == 0 && !m_lost.active)
        return;
    std::unique_lock<std::mutex> hold = wait ? readLock() : std::unique_lock<std::mutex>(m_lock, std::try_to_lock);
    if (!hold)
        return;
    flushLocked(wait ? m_pendingCount : FLUSH_BATCH);
    settleLost();
    if (wait)
        flushLocked(m_pendingCount);
}

void CaptureStore::flushLocked(std::size_t most)
{
    for (; most > 0 && m_pendingCount > 0; --most) {
        const Pending pending = pendingAt(0);
        m_pendingHead = (m_pendingHead + 1) % m_pending.size();
        --m_pendingCount;
        if (pending.fromNs == TRIGGER)
            m_triggers.push_back(pending.ns);
        else if (pending.fromNs >= 0)
            appendGap(pending.fromNs, pending.ns);
        else
            append(pending.ns, pending.levels);
    }
}

std::unique_lock<std::mutex> CaptureStore::holdAdds() const
{
    return readLock();
}

void CaptureStore::dropOldestChunk()
{
    m_first += m_chunkSize;
    const std::int64_t from = at(m_first).ns;
    m_heldFrom = std::max(m_heldFrom, from);
    while (m_gapCount > 0 && m_gaps[m_gapFirst].second < from) {
        m_gapFirst = (m_gapFirst + 1) % m_gaps.size();
        --m_gapCount;
    }
    std::erase_if(m_triggers, [&](std::int64_t t) { return t < from; });
}

void CaptureStore::append(std::int64_t ns, PinLevels levels)
{
    // In time order, each moment once: a capture that starts at its trigger hands on
    // again what a view was shown while it waited.
    const bool empty = m_end == m_first;
    if (!empty && ns <= at(m_end - 1).ns)
        return;
    const PinLevels moved = empty ? 0 : levels ^ at(m_end - 1).levels;
    if (!empty && moved == 0)
        return;
    const std::size_t offset = m_end % m_chunkSize;
    if (offset == 0) {
        if (m_end - m_first == capacity())
            dropOldestChunk(); // its slot takes the new changes
        std::unique_ptr<Chunk>& slot = m_chunks[(m_end / m_chunkSize) % m_chunkSlots];
        if (!slot) {
            slot.reset(takeSpare());
            if (++m_chunksMade == m_chunkSlots)
                m_slotsFull.store(true, std::memory_order_release); // prepareRoom() frees the rest
        }
    }
    Chunk& chunk = *m_chunks[(m_end / m_chunkSize) % m_chunkSlots];
    chunk.changes[offset] = {ns, levels};
    PinLevels& block = chunk.blockMoved[offset / BLOCK];
    block = offset % BLOCK == 0 ? moved : block | moved;
    ++m_end;
}

void CaptureStore::appendGap(std::int64_t fromNs, std::int64_t toNs)
{
    if (m_gapCount > 0) {
        Gap& last = m_gaps[(m_gapFirst + m_gapCount - 1) % m_gaps.size()];
        if (toNs <= last.second)
            return;
        // Stretches back to back are one for a view: a quiet port under a tiny gap
        // limit stays one entry.
        if (fromNs <= last.second) {
            last.second = toNs;
            return;
        }
    }
    if (m_gapCount == m_gaps.size()) {
        m_heldFrom = std::max(m_heldFrom, m_gaps[m_gapFirst].second);
        m_gapFirst = (m_gapFirst + 1) % m_gaps.size();
        --m_gapCount;
    }
    m_gaps[(m_gapFirst + m_gapCount) % m_gaps.size()] = {fromNs, toNs};
    ++m_gapCount;
}

std::vector<std::int64_t> CaptureStore::triggersBetween(std::int64_t fromNs, std::int64_t toNs) const
{
    const std::unique_lock<std::mutex> hold = readLock();
    std::vector<std::int64_t> within;
    for (std::int64_t t : m_triggers) {
        if (t >= fromNs && t < toNs)
            within.push_back(t);
    }
    return within;
}

void CaptureStore::clear()
{
    const std::unique_lock<std::mutex> hold = readLock();
    m_first = m_end = 0;
    m_heldFrom = 0;
    m_gapFirst = m_gapCount = 0;
    m_triggers.clear();
}

std::size_t CaptureStore::size() const
{
    const std::unique_lock<std::mutex> hold = readLock();
    return std::size_t(m_end - m_first);
}

std::int64_t CaptureStore::firstNs() const
{
    const std::unique_lock<std::mutex> hold = readLock();
    return m_end == m_first ? 0 : at(m_first).ns;
}

std::int64_t CaptureStore::lastNs() const
{
    const std::unique_lock<std::mutex> hold = readLock();
    return m_end == m_first ? 0 : at(m_end - 1).ns;
}

std::int64_t CaptureStore::heldFromNs() const
{
    const std::unique_lock<std::mutex> hold = readLock();
    return m_heldFrom;
}

// The first change kept whose time is not before ns (orLater) or is after it.
std::uint64_t CaptureStore::firstIndex(std::int64_t ns, bool orLater) const
{
    std::uint64_t low = m_first;
    std::uint64_t high = m_end;
    while (low < high) {
        const std::uint64_t mid = low + (high - low) / 2;
        const std::int64_t at = this->at(mid).ns;
        if (orLater ? at < ns : at <= ns)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// The first change kept has nothing kept before it to have moved from.
PinLevels CaptureStore::movedBetween(std::uint64_t from, std::uint64_t to) const
{
    PinLevels moved = 0;
    std::uint64_t i = std::max(from, m_first + 1);
    while (i < to && i % BLOCK != 0) {
        moved |= at(i).levels ^ at(i - 1).levels;
        ++i;
    }
    while (i + BLOCK <= to) {
        moved |= m_chunks[(i / m_chunkSize) % m_chunkSlots]->blockMoved[(i % m_chunkSize) / BLOCK];
        i += BLOCK;
    }
    for (; i < to; ++i)
        moved |= at(i).levels ^ at(i - 1).levels;
    return moved;
}

std::vector<CaptureStore::Column> CaptureStore::columns(std::int64_t fromNs, std::int64_t columnNs, int count) const
{
    std::vector<Column> out(std::size_t(std::max(count, 0)));
    const std::unique_lock<std::mutex> hold = readLock();
    std::uint64_t next = firstIndex(fromNs, false); // changes before it set the levels at the start
    std::size_t gap = 0;
    for (int c = 0; c < count; ++c) {
        const std::int64_t start = fromNs + columnNs * c;
        const std::int64_t end = start + columnNs;
        Column& column = out[std::size_t(c)];
        const std::uint64_t first = next;
        column.known = first > m_first;
        if (column.known)
            column.levels = at(first - 1).levels;
        // Usually a few changes a column: look ahead before searching.
        while (next < m_end && next - first < 8 && at(next).ns < end)
            ++next;
        if (next < m_end && at(next).ns < end)
            next = firstIndex(end, true);
        if (next > first) {
            column.moved = movedBetween(first, next);
            if (!column.known) {
                column.known = true;
                column.levels = at(first).levels;
            }
        }
        while (gap < m_gapCount && m_gaps[(m_gapFirst + gap) % m_gaps.size()].second < start)
            ++gap;
        column.gap = gap < m_gapCount && m_gaps[(m_gapFirst + gap) % m_gaps.size()].first < end;
    }
    return out;
}

bool CaptureStore::levelsAt(std::int64_t ns, PinLevels& levels) const
{
    const std::unique_lock<std::mutex> hold = readLock();
    const std::uint64_t after = firstIndex(ns, false);
    if (after == m_first)
        return false;
    levels = at(after - 1).levels;
    return true;
}

std::vector<CaptureStore::Change> CaptureStore::changesBetween(std::int64_t fromNs, std::int64_t toNs) const
{
    return changesBetween(fromNs, toNs, std::numeric_limits<std::size_t>::max());
}

std::vector<CaptureStore::Change> CaptureStore::changesBetween(std::int64_t fromNs, std::int64_t toNs, std::size_t most) const
{
    const std::unique_lock<std::mutex> hold = readLock();
    std::vector<Change> out;
    for (std::uint64_t i = firstIndex(fromNs, true); i < m_end && at(i).ns < toNs && out.size() < most; ++i)
        out.push_back(at(i));
    if (out.size() > m_mostRead.load(std::memory_order_relaxed))
        m_mostRead.store(out.size(), std::memory_order_relaxed);
    return out;
}

std::vector<CaptureStore::Gap> CaptureStore::gapsBetween(std::int64_t fromNs, std::int64_t toNs) const
{
    const std::unique_lock<std::mutex> hold = readLock();
    std::vector<Gap> out;
    for (std::size_t i = 0; i < m_gapCount; ++i) {
        const Gap& gap = m_gaps[(m_gapFirst + i) % m_gaps.size()];
        if (gap.second >= fromNs && gap.first < toNs)
            out.push_back(gap);
    }
    return out;
}
