// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureCheck.h"

#include "capture/PinWatch.h"
#include "capture/Sampler.h"
#include "port/Realtime.h"

#include <algorithm>
#include <cstdio>

namespace {

// Bursts this fine: every stretch is a hole, never a burst of samples.
constexpr std::int64_t CHECK_GAP_LIMIT_NS = 4'000;
// The first bursts find their length, long on a slow port.
constexpr std::int64_t WARM_UP_NS = 10'000'000;

// Counts the stretches between two of the sampler's clock readings: it hands on a
// change or says it is quiet at each of them.
class StretchCounter final : public CaptureSink {
public:
    explicit StretchCounter(CaptureCheck::Report& report)
        : m_report(report)
    {
    }
    bool captureStarted(std::int64_t ns, PinLevels) override { return look(ns); }
    bool levelsChanged(std::int64_t ns, PinLevels) override { return look(ns); }
    bool gapFound(std::int64_t, std::int64_t) override { return true; }
    bool captureEnded(std::int64_t) override { return true; }
    bool quiet(std::int64_t ns) override { return look(ns); }

private:
    bool look(std::int64_t ns)
    {
        if (m_startNs < 0)
            m_startNs = ns;
        // The first bursts find their length, long on a slow port: not the machine's holes.
        if (m_lastNs >= 0 && ns - m_startNs > WARM_UP_NS) {
            const std::int64_t stretch = ns - m_lastNs;
            const auto bin = std::lower_bound(CaptureCheck::BIN_LIMITS_NS.begin(), CaptureCheck::BIN_LIMITS_NS.end(), stretch);
            ++m_report.bins[std::size_t(bin - CaptureCheck::BIN_LIMITS_NS.begin())];
            ++m_report.stretches;
            m_report.longestNs = std::max(m_report.longestNs, stretch);
        }
        m_lastNs = ns;
        return true;
    }
    CaptureCheck::Report& m_report;
    std::int64_t m_startNs = -1;
    std::int64_t m_lastNs = -1;
};

// A hole past this is one a busy machine makes, not the sampler's bursts.
constexpr std::int64_t BUSY_HOLE_NS = 100'000;

std::string binName(std::size_t bin)
{
    const auto& limits = CaptureCheck::BIN_LIMITS_NS;
    if (bin == 0)
        return "under " + formatDuration(limits[0]);
    if (bin == limits.size())
        return "over " + formatDuration(limits.back());
    return formatDuration(limits[bin - 1]) + " - " + formatDuration(limits[bin]);
}

} // namespace

CaptureCheck::Report CaptureCheck::run(PortBackend& backend, PortAddress base, std::int64_t durationNs,
                                       const std::function<bool()>& stop, const std::function<std::int64_t()>& clock,
                                       const std::function<void(std::int64_t)>& sleep)
{
    Report report;
    report.realtime = runsRealtime();
    StretchCounter counter(report);
    SamplerSettings settings;
    settings.intervalNs = 0;
    settings.durationNs = durationNs;
    // Bursts as short as the finest limit a decoder may ask for, so that every stretch
    // is a hole and not a burst; the gaps this finds are counted here as stretches.
    settings.maxGapNs = CHECK_GAP_LIMIT_NS;
    Sampler sampler(backend, base, settings, counter);
    if (sleep)
        sampler.setSleep(sleep);
    const Sampler::Outcome outcome = sampler.run([&stop] { return stop && stop(); }, {}, clock);
    report.stopped = outcome == Sampler::Outcome::Stopped;
    report.samples = sampler.samples();
    report.breaths = sampler.breaths();
    report.sampledNs = sampler.endedAt() - sampler.startedAt();
    return report;
}

std::vector<std::string> CaptureCheck::describe(const Report& report)
{
    std::vector<std::string> lines;
    char line[160];
    std::snprintf(line, sizeof line, "sampled %s flat out (%s), %llu samples; stretches between two looks at the clock:",
                  formatDuration(report.sampledNs).c_str(), report.realtime ? "real-time priority" : "ordinary priority",
                  static_cast<unsigned long long>(report.samples));
    lines.emplace_back(line);
    for (std::size_t bin = 0; bin < report.bins.size(); ++bin) {
        if (report.bins[bin] == 0)
            continue;
        std::snprintf(line, sizeof line, "  %-16s %10llu", binName(bin).c_str(),
                      static_cast<unsigned long long>(report.bins[bin]));
        lines.emplace_back(line);
    }
    if (report.stretches == 0) {
        lines.emplace_back("no stretch measured: sample for longer");
        return lines;
    }
    const std::int64_t longest = report.longestNs;
    lines.push_back("longest hole " + formatDuration(longest) + ": pulses shorter than that may be missed, longer ones never");
    // A decoder survives a hole of half a bit, or of half its clock's period.
    const long long rate = 1'000'000'000LL / (2 * longest);
    lines.push_back("decoders: a UART up to " + std::to_string(rate) + " baud, a bus clocked up to "
                    + std::to_string(rate) + " Hz, would have met no gap (watch --decode marks every longer hole)");
    std::uint64_t busy = 0;
    for (std::size_t bin = 0; bin < report.bins.size(); ++bin) {
        if (bin == BIN_LIMITS_NS.size() || BIN_LIMITS_NS[bin] > BUSY_HOLE_NS)
            busy += report.bins[bin];
    }
    if (busy == 0) {
        lines.emplace_back("advice: none needed, no hole over 100 us");
    } else {
        std::string advice = "advice: " + std::to_string(busy) + " hole" + (busy == 1 ? "" : "s") + " over 100 us";
        advice += report.realtime ? "; a quieter machine (fewer programs, no power saving) would have fewer"
                                  : "; --realtime (sudo or setcap) keeps other programs from holding the sampler back, "
                                    "and a quieter machine helps too";
        lines.push_back(advice);
    }
    return lines;
}
