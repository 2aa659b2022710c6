// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PulseTimer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Times gathered one at a time, in memory that does not grow with their number: the
// smallest and the largest exactly, the median and the 99th percentile from a
// histogram whose buckets are 1 ns wide below 65.536 us and one part in 65536 of the
// value above (64 ns at 8 ms, 512 ns at 50 ms). Buckets come in blocks of 256 KiB, one
// per power of two a time falls in, made when the first such time comes: a series of
// like times holds one or two, and there are never more than 48 (12 MiB). Up to four
// thousand million times.
class TimeHistogram {
public:
    // A negative time counts as 0.
    void add(std::int64_t ns);
    std::uint64_t count() const { return m_count; }
    // As spreadOf would give for the same times, the median and p99 to within half a bucket.
    TimeSpread spread() const;
    // What the buckets take, for the benchmark.
    std::size_t bytes() const;

    static constexpr int SUB_BITS = 16;
    static constexpr std::size_t BUCKETS = std::size_t{1} << SUB_BITS;

private:
    using Block = std::array<std::uint32_t, BUCKETS>;
    // The time that stands for the bucket holding the rank-th smallest (from 0).
    std::int64_t atRank(std::uint64_t rank) const;

    std::vector<std::unique_ptr<Block>> m_blocks; // [0] exact below 2^16 ns, then one per power of two
    std::uint64_t m_count = 0;
    std::int64_t m_min = 0;
    std::int64_t m_max = 0;
};
