// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/PinStreamDecoder.h"

#include <algorithm>
#include <cstring>

namespace {

// Samples a call to the library: fewer calls cost less, more memory is held.
constexpr std::uint64_t CHUNK_SAMPLES = 1u << 18;
constexpr PinLevels SIGNAL_PINS = 0x3FFFE; // pins 1 to 17

} // namespace

PinStreamDecoder::PinStreamDecoder(DecoderBackend& backend, DecoderPlan plan, std::int64_t unitNs)
    : m_backend(backend)
    , m_plan(std::move(plan))
    , m_unitNs(std::max<std::int64_t>(unitNs, 1))
    , m_setups(m_plan.setups)
{
    // Only the pins the decoders read go into a sample, as bits 0, 1, 2, ...
    if (!m_setups.empty()) {
        for (auto& [channel, pin] : m_setups.front().channels)
            pin = int(std::find(m_plan.pins.begin(), m_plan.pins.end(), pin) - m_plan.pins.begin());
    }
    m_unitSize = unsigned(std::max<std::size_t>(1, (m_plan.pins.size() + 7) / 8));
}

PinStreamDecoder::~PinStreamDecoder() = default;

std::uint64_t PinStreamDecoder::sampleOf(std::int64_t ns) const
{
    return ns <= m_zeroNs ? 0 : std::uint64_t((ns - m_zeroNs) / m_unitNs);
}

void PinStreamDecoder::pack(PinLevels levels)
{
    std::memset(m_packed, 0, sizeof m_packed);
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
    m_changedThere = SIGNAL_PINS; // the levels at sample 0 stay as given
    return true;
}

bool PinStreamDecoder::fill(std::uint64_t until)
{
    while (m_next < until) {
        const std::uint64_t room = CHUNK_SAMPLES - (m_next - m_bufferStart);
        const std::uint64_t count = std::min(until - m_next, room);
        const std::size_t old = m_buffer.size();
        m_buffer.resize(old + count * m_unitSize);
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
        m_run = m_backend.start(m_setups, std::uint64_t(1'000'000'000 / m_unitNs), m_unitSize,
                                [this](const RawAnnotation& raw) { received(raw); }, why);
        if (!m_run) {
            m_error = m_plan.label + ": " + why;
            return false;
        }
    }
    std::string why;
    if (!m_run->send(m_bufferStart - m_runOrigin, m_buffer.data(), std::size_t(m_next - m_bufferStart), why)) {
        m_error = m_plan.label + ": " + why;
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
    if (changed == 0)
        return true;
    std::uint64_t at = sampleOf(ns);
    if (at <= m_lastChange && (changed & m_changedThere))
        at = m_lastChange + 1;
    at = std::max(at, m_next);
    if (at > m_lastChange) {
        m_lastChange = at;
        m_changedThere = 0;
    }
    m_changedThere |= changed;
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
    if (!fill(sampleOf(fromNs)) || !sendBuffer())
        return false;
    // What came before the gap is over for the decoders.
    m_run.reset();
    m_next = std::max(m_next, sampleOf(toNs));
    m_bufferStart = m_runOrigin = m_lastChange = m_next;
    m_changedThere = 0;
    return true;
}

bool PinStreamDecoder::advance(std::int64_t ns)
{
    if (failed() || !m_begun)
        return false;
    return fill(sampleOf(ns)) && sendBuffer();
}

bool PinStreamDecoder::end(std::int64_t ns)
{
    if (failed() || !m_begun)
        return false;
    const bool ok = fill(sampleOf(ns)) && sendBuffer();
    m_run.reset();
    return ok;
}

void PinStreamDecoder::received(const RawAnnotation& raw)
{
    if (raw.decoder < 0 || std::size_t(raw.decoder) >= m_plan.infos.size())
        return;
    const DecoderInfo& info = m_plan.infos[std::size_t(raw.decoder)];
    Annotation out;
    out.startNs = m_zeroNs + std::int64_t(m_runOrigin + raw.startSample) * m_unitNs;
    out.endNs = m_zeroNs + std::int64_t(m_runOrigin + raw.endSample) * m_unitNs;
    out.decoder = std::size_t(raw.decoder) + 1 == m_plan.infos.size() ? m_plan.label : info.id;
    if (raw.annotationClass >= 0 && std::size_t(raw.annotationClass) < info.classes.size())
        out.annotationClass = info.classes[std::size_t(raw.annotationClass)];
    out.row = info.rowOf(raw.annotationClass);
    out.text = raw.text;
    m_annotations.push_back(std::move(out));
}

std::vector<Annotation> PinStreamDecoder::takeAnnotations()
{
    std::vector<Annotation> out;
    out.swap(m_annotations);
    return out;
}
