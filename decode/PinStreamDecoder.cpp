// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/PinStreamDecoder.h"

#include "pins/PinMap.h"

#include <algorithm>
#include <cstring>

namespace {

// Samples a call to the library: fewer calls cost less, more memory is held.
constexpr std::uint64_t CHUNK_SAMPLES = 1u << 18;
// The most samples one steady stretch is given to a decoder that gets every one: about
// a minute of the library's work.
constexpr std::uint64_t MAX_STEADY = std::uint64_t(1) << 32;

} // namespace

PinStreamDecoder::PinStreamDecoder(DecoderBackend& backend, DecoderPlan plan, std::int64_t unitNs)
    : m_backend(backend)
    , m_plan(std::move(plan))
    , m_unitNs(std::max<std::int64_t>(unitNs, 1))
    , m_setups(m_plan.setups)
    , m_rules(m_plan, m_unitNs)
{
    // Only the pins the decoders read go into a sample, as bits 0, 1, 2, ...
    if (!m_setups.empty()) {
        // Channels are renumbered to their place in plan.pins, the bit they take in a packed
        // sample: with pins {2, 3, 4}, clk=2 becomes 0 and cs=4 becomes 2.
        for (auto& [channel, pin] : m_setups.front().channels)
            pin = int(std::find(m_plan.pins.begin(), m_plan.pins.end(), pin) - m_plan.pins.begin());
    }
    // One bit per pin read, whole bytes, at least one: 9 pins take 2 bytes.
    m_unitSize = unsigned(std::max<std::size_t>(1, (m_plan.pins.size() + 7) / 8));
}

PinStreamDecoder::~PinStreamDecoder() = default;

std::uint64_t PinStreamDecoder::sampleOf(std::int64_t ns) const
{
    // Samples are counted from the latest break (or from begin), truncated to whole units: from
    // 1000 ns at 1000 ns a unit, 5500 ns is sample 4. A time at or before that point is the
    // break's own sample.
    const std::uint64_t first = m_breaks.empty() ? 0 : m_breaks.back().first;
    const std::int64_t from = m_breaks.empty() ? m_zeroNs : m_breaks.back().second;
    return ns <= from ? first : first + std::uint64_t((ns - from) / m_unitNs);
}

std::int64_t PinStreamDecoder::nsOf(std::uint64_t sample) const
{
    // The last break at or before the sample, found by upper_bound on breaks kept in ascending
    // sample order, gives the time it counts from.
    auto at = std::upper_bound(m_breaks.begin(), m_breaks.end(), sample,
                               [](std::uint64_t s, const auto& b) { return s < b.first; });
    if (at == m_breaks.begin())
        return m_zeroNs + std::int64_t(sample) * m_unitNs;
    --at;
    return at->second + std::int64_t(sample - at->first) * m_unitNs;
}

std::uint64_t PinStreamDecoder::steadyEnd(std::uint64_t until) const
{
    const std::uint64_t limit = m_rules.steadyLimit();
    // A decoder with a steady limit gets at most that many samples after its last change.
    return limit == 0 ? until : std::min(until, m_lastChange + limit);
}

void PinStreamDecoder::pack(PinLevels levels)
{
    std::memset(m_packed, 0, sizeof m_packed);
    // Bit i of the packed sample is the level of pin plan.pins[i].
    for (std::size_t bit = 0; bit < m_plan.pins.size(); ++bit) {
        if (levels & pinBit(m_plan.pins[bit]))
            m_packed[bit / 8] |= std::uint8_t(1u << (bit % 8));
    }
}

bool PinStreamDecoder::begin(std::int64_t ns, PinLevels levels)
{
    m_zeroNs = ns;
    m_begun = true;
    m_levels = levels;
    pack(levels);
    m_next = m_bufferStart = m_runOrigin = m_lastChange = 0;
    // Every pin counts as having changed at sample 0, so a change that lands there moves to sample
    // 1 and the levels given stay the first sample.
    m_changedThere = SIGNAL_PINS; // the levels at sample 0 stay as given
    m_breaks.clear();
    m_fedUpToNs = ns;
    m_rules.changed(ns, levels);
    return true;
}

bool PinStreamDecoder::fill(std::uint64_t until)
{
    until = steadyEnd(until);
    // Only a decoder that measures time and has no steady limit is refused a stretch this long.
    if (until > m_next && until - m_next > MAX_STEADY && m_rules.steadyLimit() == 0) {
        // A decoder that measures time gets every sample; this many would take hours.
        m_error = m_plan.label + ": a steady stretch of " + std::to_string((until - m_next) * std::uint64_t(m_unitNs) / 1'000'000'000)
                  + " s is " + std::to_string(until - m_next) + " samples at " + std::to_string(m_unitNs)
                  + " ns each, too many to decode: choose a coarser --timescale";
        return false;
    }
    while (m_next < until) {
        // Samples are appended in chunks of CHUNK_SAMPLES, each sent once full; room is what the
        // current chunk still takes.
        const std::uint64_t room = CHUNK_SAMPLES - (m_next - m_bufferStart);
        const std::uint64_t count = std::min(until - m_next, room);
        const std::size_t old = m_buffer.size();
        m_buffer.resize(old + count * m_unitSize);
        // With one byte a sample, the whole run of the same byte is written at once.
        if (m_unitSize == 1) {
            std::memset(m_buffer.data() + old, m_packed[0], count);
        } else {
            for (std::uint64_t i = 0; i < count; ++i)
                std::memcpy(m_buffer.data() + old + i * m_unitSize, m_packed, m_unitSize);
        }
        m_next += count;
        if (m_next - m_bufferStart >= CHUNK_SAMPLES && !sendBuffer())
            return false;
    }
    return true;
}

bool PinStreamDecoder::sendBuffer()
{
    if (failed())
        return false;
    if (m_next == m_bufferStart)
        return true;
    if (!m_run) {
        std::string why;
        // The run starts with the first samples sent, at a rate of one sample per unit: 1000 ns a
        // unit is 1,000,000 a second.
        m_run = m_backend.start(m_setups, std::uint64_t(1'000'000'000 / m_unitNs), m_unitSize,
                                [this](const RawAnnotation& raw) { received(raw); }, why);
        if (!m_run) {
            m_error = m_plan.label + ": " + why;
            m_details = m_backend.takeDetails();
            return false;
        }
    }
    std::string why;
    m_samplesSent += m_next - m_bufferStart;
    // Each run numbers its samples from 0 at m_runOrigin, where a restart after a gap sets it.
    if (!m_run->send(m_bufferStart - m_runOrigin, m_buffer.data(), std::size_t(m_next - m_bufferStart), why)) {
        m_error = m_plan.label + ": " + why;
        m_details = m_backend.takeDetails();
        // A failed run is released, and failed() keeps this stack from being fed again.
        m_run.reset();
        return false;
    }
    m_buffer.clear();
    m_bufferStart = m_next;
    return true;
}

bool PinStreamDecoder::change(std::int64_t ns, PinLevels levels)
{
    if (failed() || !m_begun)
        return false;
    const PinLevels changed = (levels ^ m_levels) & SIGNAL_PINS;
    // The time fed moves on even for changes of pins that are not signals.
    m_fedUpToNs = std::max(m_fedUpToNs, ns);
    if (changed == 0)
        return true;
    m_rules.changed(ns, levels);
    std::uint64_t at = sampleOf(ns);
    if (m_rules.steadyLimit() > 0 && at > steadyEnd(at)) {
        // The steady stretch ends shortened: this change comes right after its
        // samples, and time goes on from it.
        if (!fill(at))
            return false;
        // Time goes on from the change's instant, truncated to whole units since the start: at
        // 1000 ns a unit, 123456789 ns counts from 123456000 ns.
        m_breaks.emplace_back(m_next, ns - (ns - m_zeroNs) % m_unitNs);
        at = m_next;
    }
    // Two changes of the same pin on one sample would lose one, so the later moves a sample on:
    // with the last change at 50, another of that pin at 50 goes to 51. Different pins may share a
    // sample.
    if (at <= m_lastChange && (changed & m_changedThere))
        at = m_lastChange + 1;
    // Samples before m_next are already written and cannot change.
    at = std::max(at, m_next);
    if (at > m_lastChange) {
        m_lastChange = at;
        m_changedThere = 0;
    }
    m_changedThere |= changed;
    // The old levels fill up to the change; its own sample is written with the new ones.
    if (!fill(at))
        return false;
    m_levels = levels;
    pack(levels);
    return true;
}

bool PinStreamDecoder::gap(std::int64_t fromNs, std::int64_t toNs)
{
    if (failed() || !m_begun)
        return false;
    m_rules.reached(fromNs);
    m_fedUpToNs = std::max(m_fedUpToNs, toNs);
    if (m_rules.keepsAcrossGaps()) {
        // Levels without a clock: the decoders go on, the items the gap lies within marked.
        m_rules.keptAcross(fromNs, toNs);
        // Filled only to the gap's start; the next change fills the gap's time with the levels
        // held before it.
        return fill(sampleOf(fromNs));
    }
    if (!fill(sampleOf(fromNs)) || !sendBuffer())
        return false;
    // What came before the gap is over for the decoders.
    m_run.reset();
    // The run is ended after the samples before the gap are sent, and samples go on from the gap's
    // end, which the new run numbers 0.
    m_next = std::max(m_next, sampleOf(toNs));
    m_bufferStart = m_runOrigin = m_lastChange = m_next;
    m_changedThere = 0;
    m_rules.restarted(toNs, m_levels);
    // Returns true so a caller may hand on the levels found after the gap.
    return true;
}

bool PinStreamDecoder::advance(std::int64_t ns)
{
    if (failed() || !m_begun)
        return false;
    m_rules.reached(ns);
    m_fedUpToNs = std::max(m_fedUpToNs, ns);
    // Quiet time is sent at once, so the decoders see the silence.
    return fill(sampleOf(ns)) && sendBuffer();
}

bool PinStreamDecoder::end(std::int64_t ns)
{
    if (failed() || !m_begun)
        return false;
    m_rules.reached(ns);
    m_fedUpToNs = std::max(m_fedUpToNs, ns);
    const bool ok = fill(sampleOf(ns)) && sendBuffer();
    // Released even if the last send failed.
    m_run.reset();
    return ok;
}

void PinStreamDecoder::received(const RawAnnotation& raw)
{
    if (raw.decoder < 0 || std::size_t(raw.decoder) >= m_plan.infos.size())
        return;
    const DecoderInfo& info = m_plan.infos[std::size_t(raw.decoder)];
    Annotation out;
    // Samples the run counts are made absolute with m_runOrigin, then turned into times across any
    // breaks.
    out.startNs = nsOf(m_runOrigin + raw.startSample);
    out.endNs = nsOf(m_runOrigin + raw.endSample);
    // The stack's top decoder takes the plan's label ("uart#2"), the others their own id; a class
    // out of range stays empty.
    out.decoder = std::size_t(raw.decoder) + 1 == m_plan.infos.size() ? m_plan.label : info.id;
    if (raw.annotationClass >= 0 && std::size_t(raw.annotationClass) < info.classes.size())
        out.annotationClass = info.classes[std::size_t(raw.annotationClass)];
    out.row = info.rowOf(raw.annotationClass);
    out.text = raw.text;
    switch (m_rules.judge(out, std::size_t(raw.decoder))) {
    case GapRules::Verdict::Drop:
        // Dropped items are only counted, for annotationsDropped.
        ++m_dropped;
        return;
    case GapRules::Verdict::Mark:
        out.cutByGap = true;
        break;
    case GapRules::Verdict::Keep:
        break;
    }
    m_annotations.push_back(std::move(out));
}

std::vector<Annotation> PinStreamDecoder::takeAnnotations()
{
    std::vector<Annotation> out;
    // The swap hands over everything gathered and leaves the list empty for the next call.
    out.swap(m_annotations);
    return out;
}
