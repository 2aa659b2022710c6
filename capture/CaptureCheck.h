// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortBackend.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What this machine can capture now: the program's own sampler runs flat out on a port
// for a while (breathing as a capture would), and every stretch between two of its
// looks at the clock is counted by length, as cyclictest counts its latencies. The
// longest says which pulses are safe: none shorter than a hole can hide in one.
class CaptureCheck {
public:
    // Upper bounds of the histogram's bins; the last bin takes everything longer.
    static constexpr std::array<std::int64_t, 11> BIN_LIMITS_NS = {
        5'000, 10'000, 20'000, 50'000, 100'000, 200'000, 500'000, 1'000'000, 2'000'000, 5'000'000, 10'000'000};
    static constexpr std::int64_t DEFAULT_DURATION_NS = 3'000'000'000;

    struct Report {
        std::array<std::uint64_t, BIN_LIMITS_NS.size() + 1> bins{};
        std::uint64_t stretches = 0;
        std::uint64_t samples = 0;
        std::uint64_t breaths = 0;
        std::int64_t longestNs = 0;
        std::int64_t sampledNs = 0;
        bool realtime = false;
        bool stopped = false;
    };

    // Samples the port at base for durationNs; clock and sleep as Sampler::run takes
    // them (empty: the monotonic clock and real sleeps). stop ends it early.
    static Report run(PortBackend& backend, PortAddress base, std::int64_t durationNs,
                      const std::function<bool()>& stop = {}, const std::function<std::int64_t()>& clock = {},
                      const std::function<void(std::int64_t)>& sleep = {});
    // The report as lines for a person: the histogram, the shortest safe pulse, the
    // fastest serial line it allows, and what would help.
    static std::vector<std::string> describe(const Report& report);
};
