// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/DecoderRequest.h"
#include "port/PinLevels.h"

#include <cstdint>
#include <string>
#include <vector>

struct SamplerSettings;

// The longest stretch without a sample that decoders survive: a hole longer than half a
// bit of a serial line, or than half a period of a bus's clock, can hide an edge they
// need, so the sampler must mark it as a gap. Decoders that read levels without a clock
// (parallel without clk) need none.
struct GapLimit {
    std::int64_t ns = 0;    // 0: no decoder needs one
    std::string reason;     // "half a bit of uart at 9600 baud"
    PinLevels pins = 0;     // the pins the decoders read: the sampler breathes where they are still
    std::int64_t quietNs = 0; // still this long: between two frames
};

// A clocked bus whose clock is not known is taken to run at 50 kHz at most (the
// simulated SPI device at 20 us a bit); --max-gap sets another limit.
constexpr std::int64_t CLOCKED_GAP_NS = 10'000;

// The limit the decoders of plans need, the smallest of theirs.
GapLimit gapLimitFor(const std::vector<DecoderPlan>& plans);
// The line a capture starts with: "gap limit 52 us (half a bit of uart at 9600 baud)";
// "gap limit 1 ms (--max-gap)" when the person's own limit wins.
std::string gapLimitLine(const GapLimit& limit, std::int64_t maxGapNs, bool maxGapGiven);
// Into a sampler's settings: the decoders' limit unless maxGapGiven (or the settings'
// own is smaller), and their pins to breathe by.
void applyGapLimit(const GapLimit& limit, bool maxGapGiven, SamplerSettings& settings);
