// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PinLevels.h"

#include <cstdint>
#include <mutex>
#include <vector>

// The changes a capture saw, kept in memory for a view: the sampler's thread adds,
// the window's thread reads. For each block of changes it keeps which pins moved
// within it, so that a view can tell for a whole pixel column, without visiting each
// change, whether a pin moved there: a million changes draw as fast as a few.
class CaptureStore {
public:
    struct Change {
        std::int64_t ns;
        PinLevels levels;
    };
    static constexpr std::size_t BLOCK = 64;

    // At most this many changes are kept; the oldest go first.
    explicit CaptureStore(std::size_t capacity = 1u << 22);

    // Changes and gaps come in time order; one handed on again (not later than the
    // last kept) is already there and is left out.
    void add(std::int64_t ns, PinLevels levels);
    void addGap(std::int64_t fromNs, std::int64_t toNs);
    // Where a recording's trigger fired.
    void markTrigger(std::int64_t ns);
    void clear();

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
    // The triggers marked in [fromNs, toNs).
    std::vector<std::int64_t> triggersBetween(std::int64_t fromNs, std::int64_t toNs) const;
    // The changes kept with fromNs <= ns < toNs, in time order.
    std::vector<Change> changesBetween(std::int64_t fromNs, std::int64_t toNs) const;
    // The gaps that overlap [fromNs, toNs), in time order.
    std::vector<std::pair<std::int64_t, std::int64_t>> gapsBetween(std::int64_t fromNs, std::int64_t toNs) const;
    std::size_t size() const;
    std::int64_t firstNs() const;
    std::int64_t lastNs() const;

private:
    std::size_t indexAfter(std::int64_t ns) const; // first change later than ns
    PinLevels movedBetween(std::size_t from, std::size_t to) const; // changes [from, to)

    mutable std::mutex m_lock;
    std::size_t m_capacity;
    std::vector<Change> m_changes;
    std::vector<PinLevels> m_blockMoved; // per block: pins that changed at its changes
    std::vector<std::pair<std::int64_t, std::int64_t>> m_gaps;
    std::vector<std::int64_t> m_triggers;
};
