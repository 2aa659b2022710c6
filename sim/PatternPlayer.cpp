// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/PatternPlayer.h"

#include <algorithm>

// m_cycle is at least 1 ns, so the modulo in levelsAt never divides by zero.
PatternPlayer::PatternPlayer(PinLevels mask, std::vector<Step> steps, std::int64_t cycleNs, Clock clock)
    : m_mask(mask)
    , m_steps(std::move(steps))
    , m_cycle(std::max<std::int64_t>(cycleNs, 1))
    , m_clock(std::move(clock))
    , m_start(m_clock())
{
    // levelsAt needs a step at 0. A missing one takes the levels of the last step, the ones the
    // cycle wraps from, or all masked pins high when there are no steps.
    if (m_steps.empty() || m_steps.front().atNs != 0)
        m_steps.insert(m_steps.begin(), {0, m_steps.empty() ? m_mask : m_steps.back().levels});
}

PinLevels PatternPlayer::levelsAt(std::int64_t ns) const
{
    // Times before the start count as 0; with a cycle of 100, a time 250 past the start gives 50.
    const std::int64_t into = ns < m_start ? 0 : (ns - m_start) % m_cycle;
    // upper_bound finds the first step after that point; the step before it is in force, and there
    // always is one because the first step is at 0.
    const auto after = std::upper_bound(m_steps.begin(), m_steps.end(), into,
                                        [](std::int64_t t, const Step& step) { return t < step.atNs; });
    return std::prev(after)->levels & m_mask;
}

PinDrive PatternPlayer::drive(PinLevels) const
{
    return {m_mask, levelsAt(m_clock())};
}

PatternPlayer PatternPlayer::spi(const std::vector<std::uint8_t>& bytes, std::int64_t bitNs, int clk, int mosi,
                                 int cs, Clock clock)
{
    // Each bit sets MOSI, raises the clock half a bit later and drops it after the full bit.
    const std::int64_t half = std::max<std::int64_t>(bitNs / 2, 1);
    std::vector<Step> steps;
    PinLevels levels = pinBit(cs);
    std::int64_t t = 0;
    const auto at = [&](std::int64_t ns, int pin, bool high) {
        levels = high ? levels | pinBit(pin) : levels & ~pinBit(pin);
        if (!steps.empty() && steps.back().atNs == ns)
            steps.back().levels = levels;
        else
            steps.push_back({ns, levels});
    };
    // Chip select idles high, drops after four bit times and rises after the last byte. at() folds
    // changes at the same time into one step.
    at(0, cs, true);
    t = 4 * bitNs;
    at(t, cs, false);
    for (std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            at(t, mosi, (byte >> bit) & 1);
            at(t + half, clk, true);
            at(t + 2 * half, clk, false);
            t += 2 * half;
        }
        t += 2 * half; // a bit time between bytes
    }
    at(t, cs, true);
    at(t, mosi, false);
    // The cycle adds eight bit times of idle after the last byte.
    return PatternPlayer(pinBit(clk) | pinBit(mosi) | pinBit(cs), std::move(steps), t + 8 * bitNs, std::move(clock));
}

PatternPlayer PatternPlayer::uart(const std::vector<std::uint8_t>& bytes, int baud, int pin, Clock clock)
{
    // At 9600 baud a bit is about 104167 ns. The line idles high for ten bit times before the
    // first frame.
    const double bitNs = 1e9 / std::max(baud, 1);
    std::vector<Step> steps{{0, pinBit(pin)}};
    double t = 10 * bitNs;
    for (std::uint8_t byte : bytes) {
        for (int bit = 0; bit < 10; ++bit) {
            // Start bit low, eight data bits, stop bit high.
            const bool high = bit == 0 ? false : bit == 9 ? true : ((byte >> (bit - 1)) & 1);
            const PinLevels levels = high ? pinBit(pin) : 0;
            // Only a change of level makes a step, so equal bits in a row share one step.
            if (steps.back().levels != levels)
                steps.push_back({std::int64_t(t + bit * bitNs), levels});
        }
        t += 10 * bitNs;
    }
    // Ten bit times of idle high follow the last stop bit before the pattern repeats.
    return PatternPlayer(pinBit(pin), std::move(steps), std::int64_t(t + 10 * bitNs), std::move(clock));
}
