// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// When a sampler that runs flat out at real-time priority gives the processor back.
// The kernel stops a real-time thread that takes more than 95% of a second for the rest
// of it; a tenth given back in short sleeps keeps well clear of that. A sleep is a hole
// in the capture, so it is taken where the pins that matter (a decoder's) have been
// still for a while, and put off while they move, but never so long that the kernel
// would step in: once 20 ms of sleep are owed (200 ms put off), the sampler breathes
// wherever the pins are.
class Breather {
public:
    static constexpr std::int64_t LONGEST_BREATH_NS = 100'000;
    static constexpr std::int64_t SHARE = 10; // one part in SHARE is given back
    static constexpr std::int64_t MAX_OWED_NS = 20'000'000;
    static constexpr std::int64_t MAX_PUT_OFF_NS = MAX_OWED_NS * SHARE;
    // Of each sleep, what the thread itself spends entering and leaving it: not given back.
    static constexpr std::int64_t SLEEP_COST_NS = 2'000;

    // How long and how often a sampler sleeps under a gap limit: a quarter of it at
    // most, so that a breath is no gap unless the kernel wakes the sampler late.
    static std::int64_t breathNs(std::int64_t gapLimitNs);
    static std::int64_t breathEveryNs(std::int64_t gapLimitNs);

    Breather(std::int64_t gapLimitNs, std::int64_t startNs);
    // The sleep to take at nowNs, 0 for none: quiet says the pins that matter have been
    // still long enough. Sleep put off is made up for, a breath per call, once it is quiet.
    std::int64_t due(std::int64_t nowNs, bool quiet);
    // How long the breath took in the end: a longer one gave more back.
    void slept(std::int64_t ns);

private:
    std::int64_t m_breath;
    std::int64_t m_lastNs;
    std::int64_t m_owed = 0; // sleep owed, in ns
};
