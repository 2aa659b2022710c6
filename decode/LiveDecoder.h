// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/Annotation.h"
#include "decode/PinStreamDecoder.h"
#include "capture/Sampler.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Decoders fed while a capture runs, on a thread of their own, so that the sampler
// never waits for them. The sampler hands on its changes and gaps through a ring made
// at the start (one writer, one reader: no lock, no allocation, never a wait); the
// thread feeds them to every decoder stack and hands on what they said. Should the
// decoders fall so far behind that the ring is full, the changes that find no room
// are not decoded, and this is said: the stretch they cover (with any gap in it) is
// treated as a gap, and a line tells its time and how many changes it held. The end
// of the capture always arrives. A decoder that fails is said once and stops; the
// others go on.
class LiveDecoder final : public CaptureSink {
public:
    using AnnotationsOut = std::function<void(const std::vector<Annotation>&)>;
    // failure: a decoder stopped; else a note (the decoders fell behind).
    using ProblemOut = std::function<void(const std::string& line, bool failure)>;

    // Events the ring holds by default, 32 bytes each: 16 MiB, about two seconds of
    // the fastest port.
    static constexpr std::size_t DEFAULT_QUEUE = std::size_t(1) << 19;

    // onAnnotations and onProblem are called on the decoders' thread. maxQueued is
    // rounded up to a power of two.
    LiveDecoder(DecoderBackend& backend, std::vector<DecoderPlan> plans, std::int64_t unitNs,
                AnnotationsOut onAnnotations, ProblemOut onProblem, std::size_t maxQueued = DEFAULT_QUEUE);
    ~LiveDecoder() override; // decodes what is queued first

    // From the sampler's thread (one thread), in time order; none of them waits.
    void begin(std::int64_t ns, PinLevels levels);
    void change(std::int64_t ns, PinLevels levels);
    void gap(std::int64_t fromNs, std::int64_t toNs);
    // Nothing changed up to ns.
    void quietUntil(std::int64_t ns);
    // The capture ended at ns.
    void end(std::int64_t ns);
    // Waits until everything handed on before end() is decoded.
    void waitUntilDone();

    // The same as a tap on a capture (PinWatch::setTap).
    bool captureStarted(std::int64_t ns, PinLevels levels) override { return begin(ns, levels), true; }
    bool levelsChanged(std::int64_t ns, PinLevels levels) override { return change(ns, levels), true; }
    bool gapFound(std::int64_t fromNs, std::int64_t toNs) override { return gap(fromNs, toNs), true; }
    bool captureEnded(std::int64_t ns) override { return end(ns), true; }
    bool quiet(std::int64_t ns) override { return quietUntil(ns), true; }

    // Readable from any thread.
    std::uint64_t changesNotDecoded() const { return m_notDecoded.load(std::memory_order_relaxed); }
    // Annotations not shown: read right after a gap, in the middle of a frame.
    std::uint64_t annotationsDropped() const { return m_dropped.load(std::memory_order_relaxed); }
    std::size_t queued() const;
    // The ring's size in bytes: the most the waiting changes take.
    std::size_t queueBytes() const;
    bool anyFailed() const { return m_anyFailed.load(); }
    std::int64_t zeroNs() const { return m_zeroNs; }
    std::int64_t unitNs() const { return m_unitNs; }

private:
    enum class Kind : std::uint8_t { Begin, Change, Gap, Behind };
    struct Event {
        std::int64_t a;
        std::int64_t b;
        std::uint32_t count; // Behind: the changes left out (at most 2^32 - 1 told)
        PinLevels levels;
        Kind kind;
    };

    bool push(const Event& event);
    bool flushBehind();
    void wake();
    void work();
    void handle(const Event& event);
    void finish(std::int64_t ns);
    void deliver();

    std::vector<std::unique_ptr<PinStreamDecoder>> m_decoders;
    std::vector<bool> m_stopped;
    std::int64_t m_unitNs;
    AnnotationsOut m_onAnnotations;
    ProblemOut m_onProblem;
    std::int64_t m_zeroNs = 0;

    // The ring: the sampler writes at m_tail, the thread reads at m_head; indices
    // count on and wrap, m_mask picks the slot. m_tail is also the word the thread
    // sleeps on.
    std::unique_ptr<Event[]> m_ring;
    std::uint32_t m_mask = 0;
    alignas(64) std::atomic<std::uint32_t> m_tail{0};
    alignas(64) std::atomic<std::uint32_t> m_head{0};
    std::atomic<std::uint32_t> m_sleeping{0};
    std::atomic<std::int64_t> m_quietUntil{0};
    // The end, with a stretch left out just before it, handed over outside the ring.
    std::atomic<bool> m_ended{false};
    std::int64_t m_endNs = 0;
    Event m_lastBehind{};
    bool m_lastBehindSet = false;

    // The sampler's own: while the ring was full, the changes left out since dropFrom.
    bool m_dropping = false;
    Event m_drop{};
    PinLevels m_levels = 0; // the last handed on

    std::atomic<std::uint64_t> m_notDecoded{0};
    std::atomic<std::uint64_t> m_dropped{0};
    std::atomic<bool> m_anyFailed{false};
    std::atomic<bool> m_stop{false}; // the owner is going away

    std::mutex m_doneLock;
    std::condition_variable m_drained;
    bool m_done = false;
    std::thread m_thread;
};
