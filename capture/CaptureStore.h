// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PinLevels.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// The changes a capture saw, kept in memory for a view: the sampler's thread adds,
// the window's thread reads. The changes live in chunks of a fixed size, so an add()
// allocates at most one chunk and never moves what is stored; at the limit the oldest
// chunk is used again for the newest. For each block of changes the store keeps which
// pins moved within it, so that a view can tell for a whole pixel column, without
// visiting each change, whether a pin moved there: a million changes draw as fast as
// a few.
//
// The sampler never waits for a view: when a reader holds the lock, what the sampler
// adds waits in a small buffer of its own until the next add() or flush() finds the
// lock free.
class CaptureStore {
public:
    struct Change {
        std::int64_t ns;
        PinLevels levels;
    };
    using Gap = std::pair<std::int64_t, std::int64_t>;
    static constexpr std::size_t BLOCK = 64;
    static constexpr std::size_t DEFAULT_CHUNK = 4096;
    static constexpr std::size_t DEFAULT_CAPACITY = std::size_t{1} << 22;
    // What may wait for the lock while a view reads: a few milliseconds of a fast line.
    static constexpr std::size_t DEFAULT_WAITING = 16384;

    // At most about capacity changes are kept (whole chunks of chunkSize changes, two
    // at least); the oldest chunk goes first. chunkSize is a multiple of BLOCK.
    // waiting: the entries that may wait while a reader holds the lock.
    explicit CaptureStore(std::size_t capacity = DEFAULT_CAPACITY, std::size_t chunkSize = DEFAULT_CHUNK,
                          std::size_t waiting = DEFAULT_WAITING);
    ~CaptureStore();
    CaptureStore(const CaptureStore&) = delete;
    CaptureStore& operator=(const CaptureStore&) = delete;

    // Changes and gaps come in time order; one handed on again (not later than the
    // last kept) is already there and is left out. A gap that begins where the last
    // one ended extends it.
    void add(std::int64_t ns, PinLevels levels);
    void addGap(std::int64_t fromNs, std::int64_t toNs);
    // Where a recording's trigger fired.
    void markTrigger(std::int64_t ns);
    // Hands on what waited while a reader held the lock; the sampler calls it when quiet.
    // What met a full buffer is never dropped: changes become a gap that ends at the
    // latest of them, with its levels; gaps widen that gap; triggers are kept.
    // With wait, it takes the lock however long that takes: only once nothing adds any more.
    void flush(bool wait = false);
    void clear();
    // Makes a few chunks ahead, their pages touched, for add() to take when it needs a
    // new one: from a thread other than the sampler's, now and then (a view's timer), so
    // that the sampler neither allocates nor waits for the kernel to fault pages in.
    // Without it, add() makes its chunks itself. Returns false once every slot has its
    // chunk: from then on there is nothing more to make, and the spares left are freed.
    bool prepareRoom();
    // Chunks made ahead and not taken yet.
    std::size_t spareChunks() const;

    // One pixel column of a view, [fromNs, toNs): the levels at its start, and the pins
    // that changed within it.
    struct Column {
        PinLevels levels = 0;
        PinLevels moved = 0;
        bool known = false; // false before the first change kept
        bool gap = false;   // a gap overlaps it
    };
    // Columns of equal width from fromNs on, in one pass under the lock.
    std::vector<Column> columns(std::int64_t fromNs, std::int64_t columnNs, int count) const;
    // The levels at a time (the last change at or before it); false when none is kept.
    bool levelsAt(std::int64_t ns, PinLevels& levels) const;
    // The changes with fromNs <= ns < toNs, and the gaps that overlap that span.
    std::vector<Change> changesBetween(std::int64_t fromNs, std::int64_t toNs) const;
    // The same, at most `most` of them from the first: a reader of a long stretch takes
    // it in slices, so that the lock is never held for the whole store.
    std::vector<Change> changesBetween(std::int64_t fromNs, std::int64_t toNs, std::size_t most) const;
    // The most changes one read has copied under the lock so far.
    std::size_t mostReadAtOnce() const { return m_mostRead.load(std::memory_order_relaxed); }
    std::vector<Gap> gapsBetween(std::int64_t fromNs, std::int64_t toNs) const;
    // The triggers marked in [fromNs, toNs).
    std::vector<std::int64_t> triggersBetween(std::int64_t fromNs, std::int64_t toNs) const;
    std::size_t size() const;
    std::int64_t firstNs() const;
    std::int64_t lastNs() const;
    // Once the limit made the store let go of old changes or gaps: the time from which
    // it holds all of them; 0 while it holds everything it was given.
    std::int64_t heldFromNs() const;
    std::size_t capacity() const { return m_chunkSize * m_chunkSlots; }
    // Holds the store as a long read does: what is added meanwhile waits.
    [[nodiscard]] std::unique_lock<std::mutex> holdAdds() const;

private:
    struct Chunk;
    std::unique_lock<std::mutex> readLock() const;
    // Absolute positions: the first change ever added is 0.
    const Change& at(std::uint64_t index) const;
    std::uint64_t firstIndex(std::int64_t ns, bool orLater) const;
    PinLevels movedBetween(std::uint64_t from, std::uint64_t to) const;
    void append(std::int64_t ns, PinLevels levels);
    void appendGap(std::int64_t fromNs, std::int64_t toNs);
    void flushLocked(std::size_t most);
    void dropOldestChunk();
    Chunk* takeSpare();

    mutable std::mutex m_lock;
    mutable std::atomic<std::size_t> m_mostRead{0};
    const std::size_t m_chunkSize;
    const std::size_t m_chunkSlots;
    std::vector<std::unique_ptr<Chunk>> m_chunks; // a ring, slot = (index / chunkSize) % slots
    std::uint64_t m_first = 0;                    // first change kept
    std::uint64_t m_end = 0;                      // one past the last
    std::int64_t m_heldFrom = 0;
    std::size_t m_chunksMade = 0;

    // Made ahead by prepareRoom() (one preparer at a time), taken by the adding thread.
    static constexpr std::size_t SPARES = 16;
    std::array<std::atomic<Chunk*>, SPARES> m_spares{};
    std::atomic<bool> m_slotsFull{false};
    std::mutex m_preparing;

    // Gaps in a ring of their own, bounded like the changes.
    std::vector<Gap> m_gaps;
    std::size_t m_gapFirst = 0;
    std::size_t m_gapCount = 0;
    std::vector<std::int64_t> m_triggers;

    // Written only by the adding thread, under no lock: what waits for the lock.
    struct Pending {
        std::int64_t ns;
        std::int64_t fromNs; // -1: a change of levels, -2: a trigger; else a gap from there to ns
        PinLevels levels;
    };
    Pending& pendingAt(std::size_t offset); // from the oldest
    void wait(const Pending& entry);
    void merge(const Pending& entry);
    void settleLost();
    std::vector<Pending> m_pending; // a ring
    std::size_t m_pendingHead = 0;
    std::size_t m_pendingCount = 0;
    // What met a full ring, merged, until the ring has room for it again.
    static constexpr std::size_t LOST_TRIGGERS = 8;
    struct Lost {
        bool active = false;
        std::int64_t fromNs = -1; // the gap's start; -1: only triggers
        std::int64_t toNs = 0;
        bool detailLost = false;
        bool changed = false;     // the latest change: its time and levels
        std::int64_t changeNs = 0;
        PinLevels levels = 0;
        std::array<std::int64_t, LOST_TRIGGERS> triggers{};
        std::size_t triggerCount = 0;
    };
    Lost m_lost;
};
