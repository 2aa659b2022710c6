// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/PulseTimer.h"

#include "port/SteadyClock.h"

#include <algorithm>
#include <ctime>
#include <sys/prctl.h>

namespace {

// An idle machine wakes a sleeper within some tens of microseconds; the rest of the
// wait is spent polling the clock.
constexpr std::int64_t EARLY_WAKE_NS = 200'000;
// How late a stop may be seen at worst.
constexpr std::int64_t LONGEST_SLEEP_NS = 20'000'000;

bool stopped(const StopCheck& stop)
{
    return stop && stop() != 0;
}

} // namespace

bool waitUntilNs(std::int64_t deadline, const StopCheck& stop, const SleepUntil& sleep)
{
    std::int64_t now = steadyNowNs();
    // A signal ends a sleep (the handlers are installed without SA_RESTART), but one
    // that comes just before the sleep begins would not: sleeps are kept short.
    while (deadline - now > EARLY_WAKE_NS) {
        if (stopped(stop))
            return false;
        const std::int64_t wake = std::min(deadline - EARLY_WAKE_NS, now + LONGEST_SLEEP_NS);
        if (sleep) {
            sleep(wake);
        } else {
            const timespec until{static_cast<time_t>(wake / 1'000'000'000), static_cast<long>(wake % 1'000'000'000)};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        }
        now = steadyNowNs();
    }
    while ((now = steadyNowNs()) < deadline) {
        if (stopped(stop))
            return false;
    }
    return !stopped(stop);
}

void narrowTimerSlack()
{
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

PulseTimer::PulseTimer(PortSession& session, PortAddress base, std::uint8_t rest, StopCheck stop, SleepUntil sleep)
    : m_session(session)
    , m_data(static_cast<PortAddress>(base + DATA_REGISTER))
    , m_rest(rest)
    , m_stop(std::move(stop))
    , m_sleep(std::move(sleep))
{
}

PulseResult PulseTimer::pulse(std::uint8_t code, std::int64_t widthNs, std::int64_t atNs, bool readBack)
{
    PulseResult result;
    if (!waitUntilNs(atNs, m_stop, m_sleep))
        return result;
    result = start(code, readBack);
    finish(result, widthNs);
    return result;
}

PulseResult PulseTimer::start(std::uint8_t code, bool readBack)
{
    PulseResult result;
    m_session.write(m_data, code);
    result.started = true;
    result.startNs = steadyNowNs();
    result.startWallNs = wallNowNs();
    if (readBack) {
        result.readBack = m_session.read(m_data);
        result.onLines = result.readBack == code;
    }
    return result;
}

void PulseTimer::finish(PulseResult& result, std::int64_t widthNs)
{
    result.complete = result.onLines && waitUntilNs(result.startNs + widthNs, m_stop, m_sleep);
    // Whatever happened, the lines go back to rest before anything else.
    m_session.write(m_data, m_rest);
    result.widthNs = steadyNowNs() - result.startNs;
    result.endWallNs = wallNowNs();
}

TimeSpread spreadOf(std::vector<std::int64_t> values)
{
    TimeSpread spread;
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    const auto at = [&values](double fraction) {
        const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
        return values[std::min(index, values.size() - 1)];
    };
    spread.min = values.front();
    spread.median = at(0.5);
    spread.p99 = at(0.99);
    spread.max = values.back();
    return spread;
}
