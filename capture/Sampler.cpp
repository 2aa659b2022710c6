// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/Sampler.h"

#include "capture/Breather.h"
#include "pins/PinMap.h"
#include "port/Realtime.h"
#include "port/SteadyClock.h"

#include <algorithm>
#include <ctime>
#include <thread>
#include <utility>

namespace {

constexpr unsigned MAX_BURST = 1u << 16;

void sleepUntil(std::int64_t ns)
{
    const timespec until{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

void sleepFor(std::int64_t ns)
{
    const timespec length{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &length, nullptr);
}

} // namespace

Trigger::Registers Sampler::latestRegisters() const
{
    const std::uint32_t latest = m_latest.load(std::memory_order_relaxed);
    return {std::uint8_t(latest), std::uint8_t(latest >> 8), std::uint8_t(latest >> 16)};
}

void Sampler::publish(const Trigger::Registers& registers)
{
    m_latest.store(std::uint32_t{registers.data} | std::uint32_t{registers.status} << 8
                       | std::uint32_t{registers.control} << 16,
                   std::memory_order_relaxed);
}

Sampler::Sampler(PortBackend& backend, PortAddress base, SamplerSettings settings, CaptureSink& sink,
                 std::recursive_mutex* lock, const std::atomic<int>* othersWaiting)
    : m_backend(backend)
    , m_base(base)
    , m_settings(std::move(settings))
    , m_sink(sink)
    , m_lock(lock)
    , m_othersWaiting(othersWaiting)
{
}

bool Sampler::begin(std::int64_t ns)
{
    {
        std::unique_lock<std::recursive_mutex> hold;
        if (m_lock)
            hold = std::unique_lock<std::recursive_mutex>(*m_lock);
        m_registers.status = m_backend.in(m_base + STATUS_REGISTER);
        m_registers.control = m_backend.in(m_base + CONTROL_REGISTER);
        m_registers.data = m_backend.in(m_base + DATA_REGISTER);
    }
    m_before = m_registers;
    publish(m_registers);
    m_levels = signalLevels(m_registers.data, m_registers.status, m_registers.control);
    m_samples.store(1, std::memory_order_relaxed);
    m_beganNs = m_lastNs = m_quietSince = ns;
    m_heldLevels = m_levels;
    m_heldRegisters = m_registers;
    m_heldFrom = ns;
    const std::optional<Trigger>& trigger = m_settings.trigger;
    if (!trigger || (trigger->kind == Trigger::Kind::Value && trigger->fires(m_registers, m_registers))) {
        if (trigger)
            m_triggerNs = ns;
        return start(ns, m_levels);
    }
    m_sink.changeBeforeStart(ns, m_levels);
    return true;
}

bool Sampler::poll(unsigned count)
{
    // Locals, not members: the reads are calls the compiler cannot see through, and
    // members would be fetched again after each of them.
    const PortAddress statusAddress = m_base + STATUS_REGISTER;
    const PortAddress controlAddress = m_base + CONTROL_REGISTER;
    const PortAddress dataAddress = m_base + DATA_REGISTER;
    const std::uint8_t lastStatus = m_registers.status & STATUS_PIN_BITS;
    const std::uint8_t lastControl = m_registers.control & CONTROL_PIN_BITS;
    const std::uint8_t lastData = m_registers.data;
    PortBackend& backend = m_backend;
    std::unique_lock<std::recursive_mutex> hold;
    if (m_lock) {
        while (m_othersWaiting && m_othersWaiting->load(std::memory_order_acquire) > 0)
            std::this_thread::yield();
        hold = std::unique_lock<std::recursive_mutex>(*m_lock);
    }
    for (unsigned taken = 1; taken <= count; ++taken) {
        const std::uint8_t status = backend.in(statusAddress);
        const std::uint8_t control = backend.in(controlAddress);
        const std::uint8_t data = backend.in(dataAddress);
        if ((((status & STATUS_PIN_BITS) ^ lastStatus) | ((control & CONTROL_PIN_BITS) ^ lastControl)
             | (data ^ lastData))
            != 0) {
            m_samples.fetch_add(taken, std::memory_order_relaxed);
            m_before = m_registers;
            m_registers = {data, status, control};
            publish(m_registers);
            m_changed = true;
            return true;
        }
    }
    m_samples.fetch_add(count, std::memory_order_relaxed);
    return false;
}

bool Sampler::advance(std::int64_t ns)
{
    const std::int64_t stretch = ns - m_lastNs;
    if (stretch > m_longestStretch.load(std::memory_order_relaxed))
        m_longestStretch.store(stretch, std::memory_order_relaxed);
    if (stretch > m_settings.intervalNs + m_settings.maxGapNs) {
        if (!gap(m_lastNs, ns))
            return false;
        // What the pins did in the hole is not known. A breath overslept where they
        // rested is let off: were it to start the wait for quiet again, the sleep owed
        // would pile up until it had to be taken in the middle of the pins' work.
        if (!m_afterBreath)
            m_quietSince = ns;
    }
    m_afterBreath = false;
    m_lastNs = ns;
    if (!m_changed)
        return !m_started || m_sink.quiet(ns);
    m_changed = false;
    const PinLevels before = m_levels;
    m_levels = signalLevels(m_registers.data, m_registers.status, m_registers.control);
    if ((m_levels ^ before) & m_settings.quietPins)
        m_quietSince = ns;
    m_delivered = m_registers;
    if (m_started) {
        if (!m_sink.levelsChanged(ns, m_levels))
            return false;
        if (const std::optional<Trigger>& stop = m_settings.stopTrigger;
            stop && stop->fires(m_before, m_registers)
            && (stop->kind != Trigger::Kind::Value || !stop->fires(m_before, m_before))) {
            m_stopNs = ns;
            m_deadline = ns; // finished from here on
        }
        return true;
    }
    if (m_settings.trigger->fires(m_before, m_registers)) {
        m_triggerNs = ns;
        if (!start(ns, before))
            return false;
        m_delivered = m_registers;
        return m_sink.levelsChanged(ns, m_levels);
    }
    hold({ns, m_levels, -1, m_registers});
    m_sink.changeBeforeStart(ns, m_levels);
    return true;
}

bool Sampler::gap(std::int64_t fromNs, std::int64_t toNs)
{
    m_gaps.fetch_add(1, std::memory_order_relaxed);
    if (toNs - fromNs > m_longestGap.load(std::memory_order_relaxed)) {
        m_longestGap.store(toNs - fromNs, std::memory_order_relaxed);
        m_longestGapAt.store(fromNs, std::memory_order_relaxed);
    }
    if (m_started)
        return m_sink.gapFound(fromNs, toNs);
    hold({toNs, m_levels, fromNs, m_registers});
    m_sink.gapBeforeStart(fromNs, toNs);
    return true;
}

void Sampler::hold(const Held& held)
{
    m_held.push_back(held);
    dropHeldBefore(held.ns - m_settings.preNs);
    // A fast line cannot eat the memory: the oldest go, and the capture starts later.
    while (m_held.size() > MAX_HELD_BEFORE_TRIGGER) {
        if (m_held.front().gapFrom < 0) {
            m_heldLevels = m_held.front().levels;
            m_heldRegisters = m_held.front().registers;
        }
        m_heldFrom = m_held.front().ns;
        m_held.pop_front();
    }
}

// What happened before ns only sets the levels the capture starts with.
void Sampler::dropHeldBefore(std::int64_t ns)
{
    while (!m_held.empty() && m_held.front().ns < ns) {
        if (m_held.front().gapFrom < 0) {
            m_heldLevels = m_held.front().levels;
            m_heldRegisters = m_held.front().registers;
        }
        m_held.pop_front();
    }
}

// At the trigger (or at once): the capture begins preNs before, or as far back as
// was seen, and what was held since then is handed on first.
bool Sampler::start(std::int64_t ns, PinLevels levelsBefore)
{
    m_started = true;
    if (m_settings.durationNs > 0)
        m_deadline = ns + m_settings.durationNs;
    if (m_settings.endsAtNs > 0)
        m_deadline = m_deadline > 0 ? std::min(m_deadline, m_settings.endsAtNs) : m_settings.endsAtNs;
    if (!m_settings.trigger) {
        m_startNs = ns;
        m_delivered = m_registers;
        return m_sink.captureStarted(ns, levelsBefore);
    }
    dropHeldBefore(ns - m_settings.preNs);
    m_startNs = std::max(m_heldFrom, ns - m_settings.preNs);
    m_delivered = m_heldRegisters;
    if (!m_sink.captureStarted(m_startNs, m_heldLevels))
        return false;
    for (const Held& held : m_held) {
        m_delivered = held.registers;
        const bool ok = held.gapFrom < 0 ? m_sink.levelsChanged(held.ns, held.levels)
                        : held.ns > m_startNs ? m_sink.gapFound(std::max(held.gapFrom, m_startNs), held.ns)
                                              : true;
        if (!ok)
            return false;
    }
    m_held.clear();
    m_sink.triggerFired(ns);
    return true;
}

bool Sampler::end(std::int64_t ns)
{
    if (m_ended)
        return true;
    m_ended = true;
    if (m_deadline > 0)
        ns = std::min(ns, m_deadline);
    if (!m_started) {
        m_started = true;
        m_startNs = std::max(ns, m_lastNs);
        m_delivered = m_registers;
        if (!m_sink.captureStarted(ns, m_levels))
            return false;
    } else if (ns - m_lastNs > m_settings.intervalNs + m_settings.maxGapNs && !gap(m_lastNs, ns)) {
        return false; // a stall that ran past the end was not looked at up to it
    }
    m_endNs = std::max(ns, m_lastNs);
    return m_sink.captureEnded(m_endNs);
}

// The hole may have fallen after the last read, so what was read is older than it:
// look again until a read lands within the gap limit of the clock reading before it,
// and end the gap at that read.
bool Sampler::lookAfterHole(std::int64_t& time, const std::function<bool()>& stopRequested,
                            const std::function<std::int64_t()>& clock)
{
    const auto now = [&clock] { return clock ? clock() : steadyNowNs(); };
    bool changed = false;
    for (std::int64_t looked = time; !stopRequested(); looked = time) {
        changed = poll(1) || changed;
        time = now();
        if (time - looked <= m_settings.maxGapNs)
            break;
    }
    return changed;
}

Sampler::Outcome Sampler::run(const std::function<bool()>& stopRequested, const std::function<bool()>& afterChange,
                              const std::function<std::int64_t()>& clock, bool lastLook)
{
    const auto now = [&clock] { return clock ? clock() : steadyNowNs(); };
    std::int64_t time = now();
    Outcome outcome = Outcome::Stopped;
    if (!begin(time)) {
        end(time);
        return Outcome::SinkFailed;
    }
    std::int64_t next = time;
    const std::int64_t interval = m_settings.intervalNs;
    // Bursts of about an eighth of the gap limit: the clock is read seldom, a stall never hides.
    const std::int64_t burstTarget = std::max<std::int64_t>(m_settings.maxGapNs / 8, 1);
    const bool breathes = (m_settings.sharesProcessor || runsRealtime()) && interval == 0;
    Breather breather(m_settings.maxGapNs, time);
    bool breathed = false;
    while (!stopRequested()) {
        bool changed = false;
        if (interval > 0) {
            next += interval;
            // A late sample does not make the next ones come in a rush.
            if (next < time)
                next = time + interval;
            sleepUntil(m_deadline > 0 ? std::min(next, m_deadline) : next);
            if (stopRequested())
                break;
            // The clock after the read, as after a burst: a stall between the two makes
            // the stretch long, never the levels older than their time.
            changed = poll(1);
            time = now();
            if (finished(time)) {
                outcome = Outcome::Finished;
                break;
            }
        } else {
            changed = poll(m_burst);
            const std::int64_t before = time;
            time = now();
            if (finished(time)) {
                outcome = Outcome::Finished;
                break;
            }
            if (std::exchange(breathed, false)) {
                // The sleep says nothing of how long a burst takes.
            } else if (!changed) {
                const std::int64_t took = time - before;
                if (took < burstTarget && m_burst < MAX_BURST)
                    m_burst *= 2;
                else if (took > 2 * burstTarget && m_burst > 1)
                    m_burst /= 2;
            }
        }
        if (time - m_lastNs > interval + m_settings.maxGapNs) {
            changed = lookAfterHole(time, stopRequested, clock) || changed;
            if (finished(time)) {
                outcome = Outcome::Finished;
                break;
            }
        }
        if (!advance(time))
            return end(time), Outcome::SinkFailed;
        if (changed && m_started && afterChange && !afterChange())
            break;
        if (breathes) {
            // After the clock reading, so the sleep falls inside the next stretch and an
            // oversleep is a gap like any other.
            const bool quiet = m_settings.quietPins == 0 || time - m_quietSince >= m_settings.quietNs;
            if (const std::int64_t breath = breather.due(time, quiet); breath > 0) {
                m_sleep ? m_sleep(breath) : sleepFor(breath);
                breather.slept(now() - time);
                m_breaths.fetch_add(1, std::memory_order_relaxed);
                breathed = true;
                m_afterBreath = true;
            }
        }
    }
    time = now();
    if (lastLook && outcome == Outcome::Stopped) {
        poll(1);
        if (!advance(time))
            return end(time), Outcome::SinkFailed;
    }
    if (!end(time))
        return Outcome::SinkFailed;
    return outcome;
}
