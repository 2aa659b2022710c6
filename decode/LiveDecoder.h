// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/Annotation.h"
#include "decode/PinStreamDecoder.h"
#include "capture/Sampler.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Decoders fed while a capture runs, on a thread of their own, so that the sampler
// never waits for them. The sampler hands on its changes and gaps (never blocking
// for more than a queue's lock); the thread feeds them to every decoder stack and
// hands on what they said. Should the decoders fall so far behind that the queue is
// full, the changes that find no room are not decoded, and this is said: the stretch
// they cover is treated as a gap, and a line tells its time and how many changes it
// held. A decoder that fails is said once and stops; the others go on.
class LiveDecoder final : public CaptureSink {
public:
    using AnnotationsOut = std::function<void(const std::vector<Annotation>&)>;
    // failure: a decoder stopped; else a note (the decoders fell behind).
    using ProblemOut = std::function<void(const std::string& line, bool failure)>;

    // onAnnotations and onProblem are called on the decoders' thread.
    LiveDecoder(DecoderBackend& backend, std::vector<DecoderPlan> plans, std::int64_t unitNs,
                AnnotationsOut onAnnotations, ProblemOut onProblem, std::size_t maxQueued = 1u << 22);
    ~LiveDecoder() override; // decodes what is queued first

    // From the sampler's thread, in time order.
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
    std::uint64_t changesNotDecoded() const;
    std::size_t queued() const;
    bool anyFailed() const;
    std::int64_t zeroNs() const { return m_zeroNs; }
    std::int64_t unitNs() const { return m_unitNs; }

private:
    enum class Kind { Begin, Change, Gap, Behind, End };
    struct Event {
        Kind kind;
        std::int64_t a;
        std::int64_t b = 0;
        PinLevels levels = 0;
        std::uint64_t count = 0; // Behind: the changes left out
    };

    void push(const Event& event);
    void endDropping();
    void work();
    void handle(const Event& event);
    void deliver();

    std::vector<std::unique_ptr<PinStreamDecoder>> m_decoders;
    std::vector<bool> m_stopped;
    std::int64_t m_unitNs;
    AnnotationsOut m_onAnnotations;
    ProblemOut m_onProblem;
    std::size_t m_maxQueued;
    std::int64_t m_zeroNs = 0;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::vector<Event> m_queue;
    std::int64_t m_quietUntil = 0; // with the queue: no change before it but those queued
    bool m_ended = false;
    bool m_done = false;
    bool m_anyFailed = false;
    // While the queue was full: the changes left out since dropFrom.
    bool m_dropping = false;
    std::int64_t m_dropFrom = 0;
    std::int64_t m_dropLast = 0;
    PinLevels m_dropLevels = 0;
    std::uint64_t m_dropCount = 0;
    std::uint64_t m_notDecoded = 0;
    std::thread m_thread;
};
