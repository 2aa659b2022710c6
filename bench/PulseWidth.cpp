// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseWidth.h"

#include "port/PortSession.h"
#include "port/PulseTimer.h"
#include "port/Realtime.h"
#include "sim/SimulationConfig.h"
#include "port/SteadyClock.h"
#include "port/TimeHistogram.h"

#include <random>
#include <sched.h>

namespace {

// Pulses are 8 ms wide and start every 10 ms.
constexpr std::int64_t WIDTH_NS = 8'000'000;
constexpr std::int64_t EVERY_NS = 10'000'000;

TimeSpread MeasureErrors(int pulses)
{
    SimulatedBus bus;
    // The simulated port 378 is parsed with value(), so the parse is taken to succeed.
    buildSimulatedBus(bus, parseSimulatedPorts("378").value());
    PortSession session(&bus);
    PulseTimer timer(session, 0x378, 0x00);
    std::vector<std::int64_t> errors;
    // The first pulse is due one period from now, and pulse i is due at first + i * 10 ms.
    const std::int64_t first = steadyNowNs() + EVERY_NS;
    for (int i = 0; i < pulses; ++i) {
        const PulseResult result = timer.pulse(0x2A, WIDTH_NS, first + i * EVERY_NS);
        // The error is the absolute difference: a width of 8,012,000 ns gives 12,000 ns, or 12 us.
        errors.push_back(result.widthNs > WIDTH_NS ? result.widthNs - WIDTH_NS : WIDTH_NS - result.widthNs);
    }
    return spreadOf(std::move(errors));
}

void AddRows(std::vector<ReportRow>& rows, const std::string& how, const TimeSpread& spread, int pulses)
{
    const auto row = [&](const char* which, std::int64_t ns, double limitUs) {
        const double us = static_cast<double>(ns) / 1000.0;
        rows.push_back({"pulse width error, " + std::string(which) + how,
                        Format("%.1f us (%d pulses of 8 ms)", us, pulses), Format("< %.0f us", limitUs),
                        us < limitUs ? ReportRow::Met : ReportRow::Missed});
    };
    // The median must be under 20 us and p99 under 100 us; the maximum is shown with no goal.
    row("median", spread.median, 20);
    row("p99", spread.p99, 100);
    rows.push_back({"pulse width error, max" + how, Format("%.1f us", static_cast<double>(spread.max) / 1000.0), "",
                    ReportRow::Info});
}

// What a series' figures hold after count pulses of 8 ms every 10 ms, with the spread
// a busy machine gives and a stall of a second every 100,000 pulses: the widths, the
// periods and their jitter, as pulse keeps them.
std::size_t SeriesFigureBytes(int count)
{
    // A fixed seed gives the same series, and so the same byte counts, on every run.
    std::mt19937_64 random(35);
    TimeHistogram widths;
    TimeHistogram periods;
    TimeHistogram jitter;
    for (int i = 0; i < count; ++i) {
        // Widths fall between 8 ms and 8 ms plus just under 50 us.
        widths.add(WIDTH_NS + std::int64_t(random() % 50'000));
        // Periods fall within 20 us of 10 ms, except every 100,000th pulse, which is a one-second
        // stall: 100 stalls in the 10^7 series.
        const std::int64_t period = i % 100'000 == 99'999 ? 1'000'000'000 : EVERY_NS - 20'000 + std::int64_t(random() % 40'000);
        periods.add(period);
        jitter.add(period > EVERY_NS ? period - EVERY_NS : EVERY_NS - period);
    }
    return widths.bytes() + periods.bytes() + jitter.bytes();
}

} // namespace

std::vector<ReportRow> PulseRows(int pulses)
{
    narrowTimerSlack();
    std::vector<ReportRow> rows;
    for (int count : {100'000, 10'000'000}) {
        const double mib = static_cast<double>(SeriesFigureBytes(count)) / (1024.0 * 1024.0);
        rows.push_back({Format("pulse series figures, memory for %d pulses", count), Format("%.2f MiB", mib),
                        "at most 2 MiB", mib <= 2.0 ? ReportRow::Met : ReportRow::Missed});
    }
    AddRows(rows, "", MeasureErrors(pulses), pulses);
    // When real-time scheduling is refused, the scheduling was not changed, so the function
    // returns without resetting it.
    if (const std::string refused = requestRealtimeScheduling(); !refused.empty()) {
        rows.push_back({"pulse width error, --realtime", "not measured: " + refused, "", ReportRow::Info});
        return rows;
    }
    AddRows(rows, ", --realtime", MeasureErrors(pulses), pulses);
    // Back to ordinary scheduling for whatever the benchmark does next.
    const sched_param ordinary{};
    // Priority 0 from the zeroed sched_param is the one SCHED_OTHER takes.
    sched_setscheduler(0, SCHED_OTHER, &ordinary);
    return rows;
}
