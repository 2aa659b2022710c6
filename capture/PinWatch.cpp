// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/PinWatch.h"

#include "pins/PinMap.h"

#include <cstdio>

std::string formatDuration(std::int64_t ns)
{
    static const struct {
        double ns;
        const char* unit;
    } UNITS[] = {{1e9, "s"}, {1e6, "ms"}, {1e3, "us"}, {1, "ns"}};
    for (const auto& unit : UNITS) {
        // 999.99 ms reads as 1 s, not as "1e+03 ms".
        if (static_cast<double>(ns) >= unit.ns * 0.9995 || unit.ns == 1) {
            char text[32];
            std::snprintf(text, sizeof text, "%.3g %s", static_cast<double>(ns) / unit.ns, unit.unit);
            return text;
        }
    }
    return {};
}

PinWatch::PinWatch(PortSession& session, PortAddress base, const PinNames& names, PinRecorder* recorder,
                   SamplerSettings settings)
    : m_base(base)
    , m_names(names)
    , m_recorder(recorder)
    , m_sampler(session.backend(), base, std::move(settings), *this)
{
}

// m_start is the time every later stamp counts from, and m_levels the levels the first change is
// compared with. The tap hears of the start first, then the subclass through started(), then the
// recorder: its header note and the room for its closing note are settled before begin().
bool PinWatch::captureStarted(std::int64_t ns, PinLevels levels)
{
    m_start = ns;
    m_levels = levels;
    if (m_tap)
        m_tap->captureStarted(ns, levels);
    started(m_sampler.deliveredRegisters());
    if (!m_recorder)
        return true;
    if (const std::string cut = preTimeNote(); !cut.empty())
        m_recorder->addHeaderNote(cut);
    m_recorder->keepRoomForClosingNote();
    return m_recorder->begin(ns, levels, m_base);
}

std::string PinWatch::preTimeNote() const
{
    return preTimeCutNote(m_sampler, "--pre", "the watch");
}

std::string PinWatch::stretchNote() const
{
    return stretchNoteFor(m_sampler.longestStretchNs());
}

// Says nothing unless a trigger was set, it fired, and a pre-time was asked for. kept is the time
// actually held before the trigger. When the capture starts where sampling began, the watch itself
// began too late; otherwise the bound on changes held before a trigger cut it. Example: preNs 10
// ms, trigger at 1.004 s, startedAt = beganAt = 1.0 s gives "began only 4 ms before it".
std::string preTimeCutNote(const Sampler& sampler, const std::string& asking, const std::string& capture)
{
    const SamplerSettings& settings = sampler.settings();
    const std::optional<std::int64_t> trigger = sampler.triggeredAt();
    if (!settings.trigger || !trigger || settings.preNs == 0)
        return {};
    const std::int64_t kept = *trigger - sampler.startedAt();
    if (kept >= settings.preNs)
        return {};
    const std::string asked = asking + " asked for " + formatDuration(settings.preNs) + " before the trigger, ";
    if (kept == 0)
        return asked + "but it held as " + capture + " began: nothing before it was seen";
    if (sampler.startedAt() == sampler.beganAt())
        return asked + "but " + capture + " began only " + formatDuration(kept) + " before it: the capture starts there";
    return asked + "but only the last " + formatDuration(kept) + " are kept: at most "
           + std::to_string(MAX_HELD_BEFORE_TRIGGER) + " changes are held before a trigger";
}

std::string stretchNoteFor(std::int64_t longestNs)
{
    const std::string longest = formatDuration(longestNs);
    return "longest stretch between two samples " + longest + ": pulses shorter than " + longest + " may be missing";
}

// Whole seconds, then the remainder in microseconds padded to six digits: since = 1'250'013'400 ns
// prints "1.250013".
void PinWatch::appendStamp(std::int64_t ns)
{
    const std::int64_t since = ns - m_start;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%lld.%06lld", static_cast<long long>(since / 1'000'000'000),
                  static_cast<long long>(since % 1'000'000'000 / 1000));
    m_output.append(stamp);
}

// The XOR leaves a bit set for each pin that differs from m_levels. levelsChanged() updates
// m_levels only after this call, so here it still holds the previous levels. m_edges is indexed by
// pin number, so its slot 0 stays unused.
void PinWatch::changed(std::int64_t ns, PinLevels levels, const Trigger::Registers&)
{
    const PinLevels changed = levels ^ m_levels;
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
        if (!(changed & pinBit(pin)))
            continue;
        const bool high = levels & pinBit(pin);
        ++m_edges[static_cast<std::size_t>(pin)];
        // Edges are counted even with lines off, so the summary stays complete.
        if (!m_changeLines)
            continue;
        appendStamp(ns);
        m_output.append(" pin ").append(std::to_string(pin)).append(high ? " 0->1 " : " 1->0 ");
        m_output.append(m_names.name(pin)).append(1, '\n');
    }
}

// changed() runs before m_levels takes the new levels: the other order would make every XOR zero
// and report no pins.
bool PinWatch::levelsChanged(std::int64_t ns, PinLevels levels)
{
    changed(ns, levels, m_sampler.deliveredRegisters());
    m_levels = levels;
    if (m_tap)
        m_tap->levelsChanged(ns, levels);
    // True keeps the capture going; false only when a recorder refused the sample.
    return !m_recorder || m_recorder->sample(ns, levels);
}

bool PinWatch::gapFound(std::int64_t fromNs, std::int64_t toNs)
{
    if (m_tap)
        m_tap->gapFound(fromNs, toNs);
    return !m_recorder || m_recorder->gap(fromNs, toNs);
}

// What the recorder holds still reaches the file in time on a quiet port.
bool PinWatch::quiet(std::int64_t ns)
{
    if (m_tap)
        m_tap->quiet(ns);
    return !m_recorder || m_recorder->sample(ns, m_levels);
}

bool PinWatch::captureEnded(std::int64_t ns)
{
    if (m_tap)
        m_tap->captureEnded(ns);
    if (!m_recorder)
        return true;
    // The closing note is set before end(), which closes the recording.
    m_recorder->setClosingNote(stretchNote());
    return m_recorder->end(ns);
}

// One line per pin with at least one edge, "edge" in the singular for exactly one.
std::string PinWatch::changesSummary() const
{
    std::string text;
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
        const std::uint64_t edges = m_edges[static_cast<std::size_t>(pin)];
        if (edges != 0)
            text += "pin " + std::to_string(pin) + " " + m_names.name(pin) + ": " + std::to_string(edges)
                    + (edges == 1 ? " edge\n" : " edges\n");
    }
    return text.empty() ? "no pin changed\n" : text;
}

std::string PinWatch::summary(std::int64_t ns) const
{
    std::string text = changesSummary();
    const SamplerSettings& settings = m_sampler.settings();
    const std::int64_t began = m_sampler.beganAt();
    char line[160];
    // The sample count over the time since sampling began, not since the capture started.
    std::snprintf(line, sizeof line, "%llu samples in %.3f s\n", static_cast<unsigned long long>(m_sampler.samples()),
                  static_cast<double>(ns - began) / 1e9);
    text += line;
    // The gap threshold is the sampling interval plus the allowed gap: 100 us + 900 us prints "1
    // ms".
    const std::string limit = formatDuration(settings.intervalNs + settings.maxGapNs);
    const std::uint64_t gaps = m_sampler.gaps();
    if (gaps == 0) {
        text += "no gap over " + limit + "\n";
    } else {
        std::snprintf(line, sizeof line, "%llu %s over %s, longest %s at %.3f s\n",
                      static_cast<unsigned long long>(gaps), gaps == 1 ? "gap" : "gaps", limit.c_str(),
                      formatDuration(m_sampler.longestGapNs()).c_str(),
                      static_cast<double>(m_sampler.longestGapAt() - m_start) / 1e9);
        text += line;
    }
    text += stretchNote() + "\n";
    if (settings.trigger) {
        const std::string what = settings.trigger->describe();
        if (const std::optional<std::int64_t> at = m_sampler.triggeredAt()) {
            // The first time counts from the capture's start, the second from when sampling began.
            std::snprintf(line, sizeof line, "trigger (%s) at %.6f s, %.3f s after the start\n", what.c_str(),
                          static_cast<double>(*at - m_start) / 1e9, static_cast<double>(*at - began) / 1e9);
            text += line;
            if (const std::string cut = preTimeNote(); !cut.empty())
                text += cut + "\n";
        } else {
            text += "the trigger (" + what + ") never came; nothing was captured\n";
        }
    }
    if (settings.stopTrigger) {
        const std::string what = settings.stopTrigger->describe();
        if (const std::optional<std::int64_t> at = m_sampler.stoppedAt()) {
            std::snprintf(line, sizeof line, "stopped by the trigger (%s) at %.6f s\n", what.c_str(),
                          static_cast<double>(*at - m_start) / 1e9);
            text += line;
        } else {
            text += "the stop trigger (" + what + ") never came\n";
        }
    }
    return text;
}
