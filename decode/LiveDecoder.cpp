// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/LiveDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

// How often the decoders are fed the time a quiet port stays quiet.
constexpr auto QUIET_FEED = std::chrono::milliseconds(20);

std::string seconds(std::int64_t ns)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f s", double(ns) / 1e9);
    return text;
}

} // namespace

LiveDecoder::LiveDecoder(DecoderBackend& backend, std::vector<DecoderPlan> plans, std::int64_t unitNs,
                         AnnotationsOut onAnnotations, ProblemOut onProblem, std::size_t maxQueued)
    : m_unitNs(unitNs)
    , m_onAnnotations(std::move(onAnnotations))
    , m_onProblem(std::move(onProblem))
    , m_maxQueued(std::max<std::size_t>(maxQueued, 4))
{
    for (DecoderPlan& plan : plans)
        m_decoders.push_back(std::make_unique<PinStreamDecoder>(backend, std::move(plan), unitNs));
    m_stopped.assign(m_decoders.size(), false);
    m_thread = std::thread([this] { work(); });
}

LiveDecoder::~LiveDecoder()
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_ended = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

// Under the lock: the stretch left out goes to the decoders as a gap, with the
// levels at its end.
void LiveDecoder::endDropping()
{
    m_queue.push_back({Kind::Behind, m_dropFrom, m_dropLast, m_dropLevels, m_dropCount});
    m_notDecoded += m_dropCount;
    m_dropping = false;
}

void LiveDecoder::push(const Event& event)
{
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_dropping && (m_queue.size() <= m_maxQueued / 2 || event.kind == Kind::End))
            endDropping();
        if (!m_dropping && event.kind == Kind::Change && m_queue.size() >= m_maxQueued) {
            m_dropping = true;
            m_dropFrom = event.a;
            m_dropCount = 0;
        }
        if (m_dropping) {
            m_dropLast = event.kind == Kind::Gap ? event.b : event.a;
            if (event.kind == Kind::Change) {
                m_dropLevels = event.levels;
                ++m_dropCount;
            }
            return;
        }
        m_queue.push_back(event);
    }
    m_wake.notify_one();
}

void LiveDecoder::begin(std::int64_t ns, PinLevels levels)
{
    m_zeroNs = ns;
    push({Kind::Begin, ns, 0, levels, 0});
}

void LiveDecoder::change(std::int64_t ns, PinLevels levels)
{
    push({Kind::Change, ns, 0, levels, 0});
}

void LiveDecoder::gap(std::int64_t fromNs, std::int64_t toNs)
{
    push({Kind::Gap, fromNs, toNs, 0, 0});
}

void LiveDecoder::quietUntil(std::int64_t ns)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    m_quietUntil = std::max(m_quietUntil, ns);
}

void LiveDecoder::end(std::int64_t ns)
{
    push({Kind::End, ns, 0, 0, 0});
}

void LiveDecoder::waitUntilDone()
{
    std::unique_lock<std::mutex> hold(m_lock);
    m_drained.wait(hold, [this] { return m_done; });
}

std::uint64_t LiveDecoder::changesNotDecoded() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_notDecoded + (m_dropping ? m_dropCount : 0);
}

std::size_t LiveDecoder::queued() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_queue.size();
}

bool LiveDecoder::anyFailed() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_anyFailed;
}

void LiveDecoder::work()
{
    std::vector<Event> batch;
    bool finished = false;
    while (!finished) {
        std::int64_t quietUntil = 0;
        {
            std::unique_lock<std::mutex> hold(m_lock);
            m_wake.wait_for(hold, QUIET_FEED, [this] { return !m_queue.empty() || m_ended; });
            batch.swap(m_queue);
            quietUntil = m_quietUntil;
            finished = m_ended && batch.empty();
        }
        for (const Event& event : batch) {
            handle(event);
            finished = finished || event.kind == Kind::End;
        }
        batch.clear();
        for (std::size_t i = 0; i < m_decoders.size() && !finished; ++i) {
            if (!m_stopped[i] && quietUntil > m_decoders[i]->fedUpToNs())
                m_decoders[i]->advance(quietUntil);
        }
        deliver();
    }
    const std::lock_guard<std::mutex> hold(m_lock);
    m_done = true;
    m_drained.notify_all();
}

void LiveDecoder::handle(const Event& event)
{
    if (event.kind == Kind::Behind)
        m_onProblem("decoding fell behind the port: " + std::to_string(event.count) + " change"
                    + (event.count == 1 ? " was" : "s were") + " not decoded, from " + seconds(event.a - m_zeroNs)
                    + " to " + seconds(event.b - m_zeroNs) + " (taken as a gap)",
                    false);
    for (std::size_t i = 0; i < m_decoders.size(); ++i) {
        if (m_stopped[i])
            continue;
        PinStreamDecoder& decoder = *m_decoders[i];
        switch (event.kind) {
        case Kind::Begin:
            decoder.begin(event.a, event.levels);
            break;
        case Kind::Change:
            decoder.change(event.a, event.levels);
            break;
        case Kind::Gap:
            decoder.gap(event.a, event.b);
            break;
        case Kind::Behind:
            if (decoder.gap(event.a, event.b))
                decoder.change(event.b, event.levels);
            break;
        case Kind::End:
            decoder.end(event.a);
            break;
        }
        if (decoder.failed()) {
            m_stopped[i] = true;
            {
                const std::lock_guard<std::mutex> hold(m_lock);
                m_anyFailed = true;
            }
            m_onProblem(decoder.error(), true);
        }
    }
}

void LiveDecoder::deliver()
{
    std::vector<Annotation> all;
    for (auto& decoder : m_decoders) {
        std::vector<Annotation> some = decoder->takeAnnotations();
        all.insert(all.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
    }
    if (!all.empty())
        m_onAnnotations(all);
}
