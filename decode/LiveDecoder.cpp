// SPDX-License-Identifier: GPL-3.0-or-later
#include "decode/LiveDecoder.h"

#include "text/ValueText.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// How often the decoders are fed the time a quiet port stays quiet.
constexpr long QUIET_FEED_NS = 20'000'000;


// The ring's index is the word the thread sleeps on: the kernel wakes it, or the
// index has moved on since it looked.
std::uint32_t* futexWord(std::atomic<std::uint32_t>& word)
{
    // The futex call reads and compares a plain 32-bit word, so the atomic must be exactly that
    // size for the cast to point at its value.
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return reinterpret_cast<std::uint32_t*>(&word);
}

} // namespace

LiveDecoder::LiveDecoder(DecoderBackend& backend, std::vector<DecoderPlan> plans, std::int64_t unitNs,
                         AnnotationsOut onAnnotations, ProblemOut onProblem, std::size_t maxQueued)
    : m_unitNs(unitNs)
    , m_onAnnotations(std::move(onAnnotations))
    , m_onProblem(std::move(onProblem))
{
    // The ring's size is the smallest power of two from 4 up that holds maxQueued, capped at 2^30:
    // 1000 gives 1024, and 3 gives 4. A power of two lets m_mask, its size less one, pick a slot
    // from an index that keeps counting.
    std::size_t size = 4;
    while (size < maxQueued && size < (std::size_t(1) << 30))
        size *= 2;
    // Touched now, on the owner's thread: the sampler never faults a page of it in.
    m_ring = std::make_unique<Event[]>(size);
    m_mask = std::uint32_t(size - 1);
    for (DecoderPlan& plan : plans)
        m_decoders.push_back(std::make_unique<PinStreamDecoder>(backend, std::move(plan), unitNs));
    // One flag per decoder stack: set once it fails, after which it is never fed again.
    m_stopped.assign(m_decoders.size(), false);
    // Started last, once the ring, the mask and every decoder it reads are in place.
    m_thread = std::thread([this] { work(); });
}

LiveDecoder::~LiveDecoder()
{
    // The thread leaves only with the ring empty, so what is queued is still decoded; without an
    // end, finish() is not called and the decoders are not ended.
    m_stop.store(true);
    m_sleeping.store(0);
    syscall(SYS_futex, futexWord(m_tail), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    if (m_thread.joinable())
        m_thread.join();
}

std::size_t LiveDecoder::queued() const
{
    // Unsigned 32-bit differences stay right across wrapping: tail 3 with head 4294967295 is 4
    // waiting.
    return std::size_t(m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire));
}

std::size_t LiveDecoder::queueBytes() const
{
    return (std::size_t(m_mask) + 1) * sizeof(Event);
}

void LiveDecoder::wake()
{
    // Only a sleeping thread costs the sampler a call into the kernel, once per sleep.
    if (m_sleeping.load() != 0 && m_sleeping.exchange(0) != 0)
        syscall(SYS_futex, futexWord(m_tail), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

bool LiveDecoder::push(const Event& event)
{
    const std::uint32_t tail = m_tail.load(std::memory_order_relaxed);
    // Full once size events wait: with size 4, head 10 and tail 14 give 4, more than the mask 3.
    if (tail - m_head.load(std::memory_order_acquire) > m_mask)
        return false;
    m_ring[tail & m_mask] = event;
    // Sequentially consistent, as is the thread's store to m_sleeping before it reloads m_tail:
    // either the thread sees this event and does not sleep, or wake() sees it sleeping and wakes
    // it.
    m_tail.store(tail + 1); // ordered before the look at m_sleeping
    wake();
    return true;
}

// The stretch left out goes on as a gap once the ring is half empty again.
bool LiveDecoder::flushBehind()
{
    const std::uint32_t used = m_tail.load(std::memory_order_relaxed) - m_head.load(std::memory_order_acquire);
    // The stretch is handed on only while the ring is at most half full (with size 8, 4 waiting at
    // most), so the sampler does not fall straight back into dropping.
    if (used > (m_mask + 1) / 2 || !push(m_drop))
        return false;
    m_dropping = false;
    return true;
}

void LiveDecoder::begin(std::int64_t ns, PinLevels levels)
{
    m_zeroNs = ns;
    m_levels = levels;
    m_quietUntil.store(ns, std::memory_order_release);
    // Its result is not checked; the ring is empty at the start.
    push({ns, 0, 0, levels, Kind::Begin});
}

void LiveDecoder::change(std::int64_t ns, PinLevels levels)
{
    m_levels = levels;
    if (m_dropping)
        flushBehind();
    if (!m_dropping && push({ns, 0, 0, levels, Kind::Change}))
        return;
    // The first change without room opens the stretch; later ones move its end and latest levels
    // on, so the decoders can be given those levels once the stretch is taken as a gap.
    if (!m_dropping) {
        m_dropping = true;
        m_drop = {ns, ns, 0, levels, Kind::Behind};
    }
    m_drop.b = ns;
    m_drop.levels = levels;
    // The count stops at UINT32_MAX rather than wrapping to 0.
    if (m_drop.count < UINT32_MAX)
        ++m_drop.count;
    m_notDecoded.fetch_add(1, std::memory_order_relaxed);
}

void LiveDecoder::gap(std::int64_t fromNs, std::int64_t toNs)
{
    if (m_dropping)
        flushBehind();
    if (!m_dropping && push({fromNs, toNs, 0, 0, Kind::Gap}))
        return;
    // No room: the gap joins the stretch left out, which is taken as a gap.
    if (!m_dropping) {
        m_dropping = true;
        // A stretch opened by a gap holds the levels last handed on, the ones held at the gap; it
        // counts no change.
        m_drop = {fromNs, toNs, 0, m_levels, Kind::Behind};
    }
    m_drop.b = toNs;
}

void LiveDecoder::quietUntil(std::int64_t ns)
{
    // While changes are left out, the decoders must not be told nothing changed.
    if (!m_dropping)
        m_quietUntil.store(ns, std::memory_order_release);
}

void LiveDecoder::end(std::int64_t ns)
{
    // The first end counts (a tap is told, and its owner may say it again).
    if (m_ended.load(std::memory_order_relaxed))
        return;
    m_endNs = ns;
    // Written before the release store of m_ended; the thread reads them only after its acquire
    // load sees it, since a full ring may have no room for them.
    m_lastBehind = m_drop;
    m_lastBehindSet = m_dropping;
    m_dropping = false;
    m_ended.store(true, std::memory_order_release);
    m_sleeping.store(0);
    syscall(SYS_futex, futexWord(m_tail), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

void LiveDecoder::waitUntilDone()
{
    std::unique_lock<std::mutex> hold(m_doneLock);
    // Returns only once work() has finished; that happens after end(), or after the destructor's
    // stop.
    m_drained.wait(hold, [this] { return m_done; });
}

void LiveDecoder::work()
{
    while (true) {
        // In this order: what was queued before the end or the quiet time is seen.
        const bool ended = m_ended.load(std::memory_order_acquire);
        const std::int64_t quietUntil = m_quietUntil.load(std::memory_order_acquire);
        std::uint32_t head = m_head.load(std::memory_order_relaxed);
        const std::uint32_t tail = m_tail.load(std::memory_order_acquire);
        // The loop is left only with the ring empty: after an end, the decoders are finished
        // first; on a stop, they are not.
        if (head == tail) {
            if (ended) {
                finish(m_endNs);
                break;
            }
            if (m_stop.load())
                break;
        }
        for (; head != tail; ++head) {
            // Copied out before m_head moves on, since from then on the sampler may write that
            // slot again.
            const Event event = m_ring[head & m_mask];
            m_head.store(head + 1, std::memory_order_release);
            handle(event);
        }
        if (!ended) {
            for (std::size_t i = 0; i < m_decoders.size(); ++i) {
                // Only decoders not yet fed that far are advanced, so the quiet time is not fed
                // twice.
                if (!m_stopped[i] && quietUntil > m_decoders[i]->fedUpToNs())
                    m_decoders[i]->advance(quietUntil);
            }
        }
        deliver();
        if (head == tail && !ended) {
            // Sleep only after saying so and looking at m_tail again; the kernel also sleeps only
            // while the word still equals now, and the 20 ms limit lets the quiet time be fed
            // while no event arrives.
            m_sleeping.store(1);
            const std::uint32_t now = m_tail.load();
            if (now == tail && !m_ended.load() && !m_stop.load()) {
                const timespec wait{0, QUIET_FEED_NS};
                syscall(SYS_futex, futexWord(m_tail), FUTEX_WAIT_PRIVATE, now, &wait, nullptr, 0);
            }
            m_sleeping.store(0);
        }
    }
    // Set under the lock so that waitUntilDone cannot miss the notification between checking
    // m_done and waiting.
    const std::lock_guard<std::mutex> hold(m_doneLock);
    m_done = true;
    m_drained.notify_all();
}

void LiveDecoder::finish(std::int64_t ns)
{
    // The stretch left out just before the end goes in before each decoder ends, so its gap and
    // levels come first.
    if (m_lastBehindSet)
        handle(m_lastBehind);
    for (std::size_t i = 0; i < m_decoders.size(); ++i) {
        if (m_stopped[i])
            continue;
        m_decoders[i]->end(ns);
        if (m_decoders[i]->failed()) {
            m_stopped[i] = true;
            m_anyFailed = true;
            m_onProblem(m_decoders[i]->error(), true);
        }
    }
    deliver();
}

void LiveDecoder::handle(const Event& event)
{
    // Times are told from the capture's start in m_zeroNs.
    if (event.kind == Kind::Behind && event.count > 0)
        m_onProblem("decoding fell behind the port: " + std::to_string(event.count) + " change"
                    + (event.count == 1 ? " was" : "s were") + " not decoded, from " + secondsText(event.a - m_zeroNs)
                    + " to " + secondsText(event.b - m_zeroNs) + " (taken as a gap)",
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
            // After the stretch's gap, the latest levels are applied at its end, but only when the
            // decoder took the gap and went on.
            if (decoder.gap(event.a, event.b))
                decoder.change(event.b, event.levels);
            break;
        }
        // Once stopped, a decoder is skipped, so its failure is said once.
        if (decoder.failed()) {
            m_stopped[i] = true;
            m_anyFailed = true;
            m_onProblem(decoder.error(), true);
        }
    }
}

void LiveDecoder::deliver()
{
    // Annotations are gathered from every stack, stopped ones too, and handed on in one call.
    std::vector<Annotation> all;
    std::uint64_t dropped = 0;
    for (auto& decoder : m_decoders) {
        std::vector<Annotation> some = decoder->takeAnnotations();
        all.insert(all.end(), std::make_move_iterator(some.begin()), std::make_move_iterator(some.end()));
        dropped += decoder->dropped();
    }
    // Each decoder's dropped count keeps growing, so their sum is stored, not added to the old
    // total.
    m_dropped.store(dropped, std::memory_order_relaxed);
    if (!all.empty())
        m_onAnnotations(all);
}
