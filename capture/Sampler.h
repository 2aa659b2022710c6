// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Trigger.h"
#include "port/PinLevels.h"
#include "port/PortBackend.h"
#include "text/ValueText.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

// What a person may ask of a capture, at most.
constexpr std::int64_t MAX_CAPTURE_DURATION_NS = 100'000'000'000'000'000;
constexpr std::int64_t MAX_GAP_LIMIT_NS = 10'000'000'000;
// The changes before a trigger are held in memory: at most this long before it, and at
// most this many changes (and gaps), whichever is less (about 128 MiB).
constexpr std::int64_t MAX_PRE_TRIGGER_NS = 60'000'000'000;
constexpr std::size_t MAX_HELD_BEFORE_TRIGGER = std::size_t{1} << 22;

// The times of a capture as watch's options and the window's recording settings take
// them; a bare number is in the unit the option's help names.
inline constexpr TimeRule CAPTURE_DURATION_RULE{NS_PER_S, false, MAX_CAPTURE_DURATION_NS, "2.5 or 250ms"};
inline constexpr TimeRule PRE_TRIGGER_RULE{NS_PER_MS, true, MAX_PRE_TRIGGER_NS, "10ms"};
inline constexpr TimeRule MAX_GAP_RULE{NS_PER_MS, false, MAX_GAP_LIMIT_NS, "500us or 1ms"};

struct SamplerSettings {
    std::int64_t intervalNs = 0;       // 0: as fast as the port allows
    std::int64_t maxGapNs = 1'000'000; // a longer stretch between two samples (beyond the interval) is a gap
    std::optional<Trigger> trigger;    // none: the capture starts at once
    std::int64_t preNs = 0;            // kept from before the trigger
    std::int64_t durationNs = 0;       // 0: until stopped; counted from the trigger when there is one
    std::optional<Trigger> stopTrigger; // ends the capture where it fires (a value: where it comes to hold)
    std::int64_t endsAtNs = 0;         // on the sampler's clock: the latest end, for a capture carried on; 0: none
    // Sampling flat out at real-time priority, the kernel would take the processor away
    // for the last 50 ms of every second; the sampler gives it back now and then for less
    // than a gap instead. It does so on its own when its thread runs at real-time
    // priority; this asks for it anyway.
    bool sharesProcessor = false;
    // Where it does: only once these pins (a decoder's) have been still for quietNs,
    // unless the breath has been put off as long as the kernel allows. 0: anywhere.
    PinLevels quietPins = 0;
    std::int64_t quietNs = 0;
};

// Where a capture goes, in time order; times are on the sampler's clock. A false
// return stops the capture (a full disk).
class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    virtual bool captureStarted(std::int64_t ns, PinLevels levels) = 0;
    virtual bool levelsChanged(std::int64_t ns, PinLevels levels) = 0;
    // No sample was taken between fromNs and toNs.
    virtual bool gapFound(std::int64_t fromNs, std::int64_t toNs) = 0;
    virtual bool captureEnded(std::int64_t ns) = 0;
    // The trigger fired at ns, after the capture started (preNs before it at most).
    virtual void triggerFired(std::int64_t) {}
    // While the capture waits for its trigger, for a live view: the levels at the first
    // sample and at each change, and the gaps. None of it is the capture's unless the
    // trigger's pre-time takes it in; then it comes again, as above.
    virtual void changeBeforeStart(std::int64_t, PinLevels) {}
    virtual void gapBeforeStart(std::int64_t, std::int64_t) {}
    // Nothing changed up to ns: a chance to write out what is held.
    virtual bool quiet(std::int64_t) { return true; }
};

// The one sampler of the program, behind watch and the window's recording. It reads
// status, control and data of one port, as fast as the backend allows or at an
// interval, and hands on only the changes of signal pins, each with its time. It
// reads the clock only after a burst of samples or at a change, and counts every
// stretch between two clock readings longer than the interval plus maxGapNs as a
// gap: bursts are kept to about an eighth of that limit, so a stall is never missed
// and is timed to within a quarter of the limit. With a trigger, the changes of the
// last preNs are held in a ring until it fires.
//
// With a lock, every burst of samples holds it, so that another thread's sequence
// of accesses on the same backend is never split by a sample.
class Sampler {
public:
    // othersWaiting counts the other threads that wait for the lock: the sampler lets
    // them have it before its next burst.
    Sampler(PortBackend& backend, PortAddress base, SamplerSettings settings, CaptureSink& sink,
            std::recursive_mutex* lock = nullptr, const std::atomic<int>* othersWaiting = nullptr);

    // The first sample; with no trigger (or a value trigger that holds) the capture starts.
    bool begin(std::int64_t ns);
    // One sample taken at ns, for callers that own the clock and the pace.
    bool sample(std::int64_t ns)
    {
        poll(1);
        return advance(ns);
    }
    // Up to count samples flat out; true at the first that changed a pin.
    bool poll(unsigned count);
    // The clock read after a poll: the stretch since the last reading is checked
    // for a gap, and a change is handed on (or held until the trigger).
    bool advance(std::int64_t ns);
    bool lookAfterHole(std::int64_t& time, const std::function<bool()>& stopRequested,
                       const std::function<std::int64_t()>& clock);
    // The capture ends at ns (or at its duration's end). A trigger that never came
    // leaves an empty capture of the levels at the end.
    bool end(std::int64_t ns);
    // True once the duration after the start (or the trigger) is over.
    bool finished(std::int64_t ns) const { return m_started && m_deadline > 0 && ns >= m_deadline; }

    enum class Outcome { Stopped, Finished, SinkFailed };
    // The loop of a capture: until stopRequested() says so, the duration is over, or the
    // sink fails; afterChange runs after every change handed on (false stops). Ends it.
    // With lastLook, a stop takes one more sample first: every change made before
    // the stop was asked for is in the capture.
    Outcome run(const std::function<bool()>& stopRequested, const std::function<bool()>& afterChange = {},
                const std::function<std::int64_t()>& clock = {}, bool lastLook = false);

    PortAddress base() const { return m_base; }
    const SamplerSettings& settings() const { return m_settings; }
    PinLevels levels() const { return m_levels; }
    // Readable from another thread while the capture runs.
    std::uint64_t samples() const { return m_samples.load(std::memory_order_relaxed); }
    std::uint64_t gaps() const { return m_gaps.load(std::memory_order_relaxed); }
    std::int64_t longestGapNs() const { return m_longestGap.load(std::memory_order_relaxed); }
    // Where the longest gap began, on the sampler's clock.
    std::int64_t longestGapAt() const { return m_longestGapAt.load(std::memory_order_relaxed); }
    // The longest stretch between two readings of the clock, gap or not: no two samples
    // were further apart, so a pulse shorter than it may be missing.
    std::int64_t longestStretchNs() const { return m_longestStretch.load(std::memory_order_relaxed); }
    // Readable from another thread: false while the capture waits for its trigger.
    bool started() const { return m_started.load(std::memory_order_acquire); }
    std::int64_t beganAt() const { return m_beganNs; }
    std::int64_t startedAt() const { return m_startNs; }
    std::optional<std::int64_t> triggeredAt() const { return m_triggerNs; }
    std::optional<std::int64_t> stoppedAt() const { return m_stopNs; }
    std::int64_t endedAt() const { return m_endNs; }
    // The registers as read at the change (or the start) the sink is being handed,
    // for a sink that shows bytes rather than pins.
    const Trigger::Registers& deliveredRegisters() const { return m_delivered; }
    // The registers at the latest sample that changed a pin (or the first), readable
    // from another thread: a view takes them instead of reading the port itself.
    Trigger::Registers latestRegisters() const;
    // How run() sleeps when it gives the processor back; for callers that own the clock.
    void setSleep(std::function<void(std::int64_t)> sleep) { m_sleep = std::move(sleep); }
    // The breaths taken so far, readable from another thread.
    std::uint64_t breaths() const { return m_breaths.load(std::memory_order_relaxed); }

private:
    struct Held {
        std::int64_t ns;
        PinLevels levels;
        std::int64_t gapFrom; // < 0: a change; else a gap from there to ns
        Trigger::Registers registers;
    };

    bool start(std::int64_t ns, PinLevels levelsBefore);
    void publish(const Trigger::Registers& registers);
    bool gap(std::int64_t fromNs, std::int64_t toNs);
    void hold(const Held& held);
    void dropHeldBefore(std::int64_t ns);

    PortBackend& m_backend;
    PortAddress m_base;
    SamplerSettings m_settings;
    CaptureSink& m_sink;
    std::recursive_mutex* m_lock;
    const std::atomic<int>* m_othersWaiting;

    Trigger::Registers m_registers;
    Trigger::Registers m_before; // at the sample before the last change
    Trigger::Registers m_delivered;
    bool m_changed = false;
    PinLevels m_levels = 0;
    std::int64_t m_lastNs = 0;
    std::int64_t m_beganNs = 0;
    std::int64_t m_startNs = 0;
    std::int64_t m_deadline = 0;
    std::int64_t m_endNs = 0;
    std::optional<std::int64_t> m_triggerNs;
    std::optional<std::int64_t> m_stopNs;
    std::atomic<bool> m_started{false};
    bool m_ended = false;
    unsigned m_burst = 64;
    std::function<void(std::int64_t)> m_sleep;
    std::int64_t m_quietSince = 0; // the last move of a quiet pin, or the end of a gap
    bool m_afterBreath = false; // the stretch being measured holds a breath of our own

    // Before the trigger: what the pins did since heldFrom, starting at heldLevels.
    std::deque<Held> m_held;
    PinLevels m_heldLevels = 0;
    Trigger::Registers m_heldRegisters;
    std::int64_t m_heldFrom = 0;

    std::atomic<std::uint32_t> m_latest{0}; // data | status << 8 | control << 16
    std::atomic<std::uint64_t> m_samples{0};
    std::atomic<std::uint64_t> m_gaps{0};
    std::atomic<std::uint64_t> m_breaths{0};
    std::atomic<std::int64_t> m_longestGap{0};
    std::atomic<std::int64_t> m_longestGapAt{0};
    std::atomic<std::int64_t> m_longestStretch{0};
};
