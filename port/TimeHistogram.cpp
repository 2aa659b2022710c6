// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/TimeHistogram.h"

#include <algorithm>
#include <bit>

namespace {

struct Place {
    std::size_t block;
    std::size_t bucket;
};

// Block 0 holds 0 to 2^16 - 1 one per bucket; block k (k >= 1) holds [2^(15+k), 2^(16+k))
// in buckets 2^(k-1) ns wide.
Place placeOf(std::uint64_t ns)
{
    if (ns < TimeHistogram::BUCKETS)
        return {0, static_cast<std::size_t>(ns)};
    // Example: 8000000 ns has bit width 23, so power 22, shift 6, block 7, bucket (8000000 >> 6) -
    // 65536 = 59464, in buckets 64 ns wide.
    const int power = std::bit_width(ns) - 1; // 16 and up
    const int shift = power - TimeHistogram::SUB_BITS;
    return {static_cast<std::size_t>(shift + 1),
            static_cast<std::size_t>((ns >> shift) - TimeHistogram::BUCKETS)};
}

// The middle of a bucket, in ns.
std::int64_t middleOf(std::size_t block, std::size_t bucket)
{
    if (block == 0)
        return static_cast<std::int64_t>(bucket);
    // Inverts placeOf: the bucket's low edge plus half its width; block 7, bucket 59464 gives
    // 8000000 + 32.
    const int shift = static_cast<int>(block) - 1;
    const std::uint64_t low = (static_cast<std::uint64_t>(TimeHistogram::BUCKETS) + bucket) << shift;
    return static_cast<std::int64_t>(low + ((std::uint64_t{1} << shift) >> 1));
}

} // namespace

void TimeHistogram::add(std::int64_t ns)
{
    ns = std::max<std::int64_t>(ns, 0);
    m_min = m_count == 0 ? ns : std::min(m_min, ns);
    m_max = m_count == 0 ? ns : std::max(m_max, ns);
    ++m_count;
    const Place place = placeOf(static_cast<std::uint64_t>(ns));
    // Blocks are made on demand; a slot skipped over stays a null pointer and costs only its
    // pointer.
    if (place.block >= m_blocks.size())
        m_blocks.resize(place.block + 1);
    std::unique_ptr<Block>& block = m_blocks[place.block];
    if (!block)
        block = std::make_unique<Block>(); // zeroed
    ++(*block)[place.bucket];
}

std::int64_t TimeHistogram::atRank(std::uint64_t rank) const
{
    std::uint64_t seen = 0;
    // Blocks and their buckets run in ascending time, so adding counts until more than rank are
    // covered stops on the bucket holding the rank-th time.
    for (std::size_t b = 0; b < m_blocks.size(); ++b) {
        if (!m_blocks[b])
            continue;
        const Block& block = *m_blocks[b];
        for (std::size_t i = 0; i < BUCKETS; ++i) {
            seen += block[i];
            // The clamp keeps an estimate within the exact smallest and largest times.
            if (seen > rank)
                return std::clamp(middleOf(b, i), m_min, m_max);
        }
    }
    return m_max;
}

TimeSpread TimeHistogram::spread() const
{
    TimeSpread spread;
    if (m_count == 0)
        return spread;
    // The same ranks as spreadOf takes from a sorted list.
    const auto rank = [this](double fraction) {
        // Rounds fraction times (count - 1) to the nearest rank: with 200 times the median is rank
        // 100 (99.5 rounded up) and p99 rank 197 (197.01).
        return std::min(static_cast<std::uint64_t>(fraction * static_cast<double>(m_count - 1) + 0.5), m_count - 1);
    };
    spread.min = m_min;
    spread.median = atRank(rank(0.5));
    spread.p99 = atRank(rank(0.99));
    spread.max = m_max;
    return spread;
}

std::size_t TimeHistogram::bytes() const
{
    // Pointer slots count by capacity, not size, and each block made counts whole, used or not.
    std::size_t bytes = m_blocks.capacity() * sizeof(std::unique_ptr<Block>);
    for (const std::unique_ptr<Block>& block : m_blocks)
        bytes += block ? sizeof(Block) : 0;
    return bytes;
}
