// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/GapLimit.h"

#include "capture/Sampler.h"
#include "capture/PinWatch.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;

// Decoders timed by a rate option: the option, its unit, and the bits of a frame (for
// how long the line is still between two of them).
const struct {
    const char* decoder;
    const char* rateOption;
    const char* unit;
    int frameBits;
} TIMED[] = {
    {"uart", "baudrate", "baud", 11},
    {"can", "nominal_bitrate", "bit/s", 20},
};

// Channels that clock a bus: a decoder with one of them given samples on its edges.
const char* const CLOCKS[] = {"clk", "scl", "tck", "swclk"};
// A clocked bus is between two transfers once its clock has been still this many limits.
constexpr std::int64_t CLOCKED_QUIET_LIMITS = 8;

// The option's value as set, else its default; 0 when it is no number.
std::int64_t rateOf(const DecoderSetup& setup, const DecoderInfo& info, const std::string& id)
{
    std::string text;
    if (const auto given = setup.options.find(id); given != setup.options.end())
        text = given->second;
    else if (const DecoderOption* option = info.option(id))
        text = option->defaultValue;
    double rate = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), rate);
    return problem == std::errc() && rate >= 1 ? std::int64_t(rate) : 0;
}

// One plan's own limit; ns 0 when it needs none.
GapLimit planLimit(const DecoderPlan& plan)
{
    GapLimit limit;
    if (plan.setups.empty() || plan.infos.empty())
        return limit;
    const DecoderSetup& setup = plan.setups.front();
    const DecoderInfo& info = plan.infos.front();
    for (const int pin : plan.pins)
        limit.pins |= pinBit(pin);
    for (const auto& timed : TIMED) {
        if (setup.decoder != timed.decoder)
            continue;
        if (const std::int64_t rate = rateOf(setup, info, timed.rateOption); rate > 0) {
            const std::int64_t bitNs = NS_PER_SECOND / rate;
            limit.ns = std::max<std::int64_t>(bitNs / 2, 1);
            limit.quietNs = bitNs * timed.frameBits;
            limit.reason = "half a bit of " + plan.label + " at " + std::to_string(rate) + " " + timed.unit;
        }
        return limit;
    }
    for (const char* clock : CLOCKS) {
        if (setup.channels.count(clock) > 0) {
            limit.ns = CLOCKED_GAP_NS;
            limit.quietNs = CLOCKED_QUIET_LIMITS * CLOCKED_GAP_NS;
            limit.reason = "half a period of " + plan.label + "'s " + clock + " up to 50 kHz; --max-gap for a slower clock";
            return limit;
        }
    }
    return limit;
}

} // namespace

GapLimit gapLimitFor(const std::vector<DecoderPlan>& plans)
{
    GapLimit all;
    for (const DecoderPlan& plan : plans) {
        const GapLimit own = planLimit(plan);
        all.pins |= own.pins;
        all.quietNs = std::max(all.quietNs, own.quietNs);
        if (own.ns > 0 && (all.ns == 0 || own.ns < all.ns)) {
            all.ns = own.ns;
            all.reason = own.reason;
        }
    }
    return all;
}

std::string gapLimitLine(const GapLimit& limit, std::int64_t maxGapNs, bool maxGapGiven)
{
    if (maxGapGiven)
        return "gap limit " + formatDuration(maxGapNs) + " (--max-gap)";
    if (limit.ns == 0 || limit.ns >= maxGapNs)
        return "gap limit " + formatDuration(maxGapNs) + " (the decoders need no shorter one)";
    return "gap limit " + formatDuration(limit.ns) + " (" + limit.reason + ")";
}

void applyGapLimit(const GapLimit& limit, bool maxGapGiven, SamplerSettings& settings)
{
    if (!maxGapGiven && limit.ns > 0)
        settings.maxGapNs = std::min(settings.maxGapNs, limit.ns);
    settings.quietPins = limit.pins;
    settings.quietNs = limit.quietNs;
}
