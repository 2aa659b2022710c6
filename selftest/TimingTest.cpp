// SPDX-License-Identifier: GPL-3.0-or-later
#include "selftest/TimingTest.h"

#include "pins/PinMap.h"
#include "port/Bidirectional.h"
#include "port/SteadyClock.h"

#include <cstdio>

namespace {

// Reads after which a write that never shows counts as not looped back: far more
// than any port needs, short enough to end at once without a plug.
constexpr int GIVE_UP_READS = 100'000;
// Between two pulses, so that each starts from a settled line.
constexpr std::int64_t PULSE_GAP_NS = 1'000'000;

// Ties one status bit to one level; in.inverted folds in a pin whose status bit reads opposite to
// the level on the pin, so callers ask only for high or low.
struct Loop {
    PortSession& session;
    PortAddress status;
    std::uint8_t statusBit;
    bool inverted;

    bool seen(bool high)
    {
        // Worked case: statusBit 0x40, inverted true, register 0x40: the bit is set, (true !=
        // true) is false, so seen(false) is true and seen(true) is false.
        return (((session.read(status) & statusBit) != 0) != inverted) == high;
    }
    // Reads until the input shows the level; false when it never does.
    bool waitFor(bool high)
    {
        // Spins on reads with no sleep, so the give-up point is a count of reads, not a time, and
        // each edge is caught within one read of showing.
        for (int reads = 0; reads < GIVE_UP_READS; ++reads) {
            if (seen(high))
                return true;
        }
        return false;
    }
};

// Nanoseconds as microseconds with one decimal: 1234 gives "1.2".
std::string micro(std::int64_t ns)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ns) / 1000.0);
    return text;
}

std::string spread(const TimeSpread& spread)
{
    return "min " + micro(spread.min) + " / median " + micro(spread.median) + " / p99 " + micro(spread.p99)
           + " / max " + micro(spread.max) + " us";
}

} // namespace

TimingReport runTimingTest(PortSession& session, PortAddress base, const TimingSettings& settings,
                           const StopRequest& stop)
{
    TimingReport report;
    report.settings = settings;
    // The first of the standard plug's wires decides both pins: out is driven, in is read back.
    report.wire = standardPlugWires().front();
    const PinInfo& out = pinAt(report.wire.out);
    const PinInfo& in = pinAt(report.wire.in);
    const PortAddress data = static_cast<PortAddress>(base + DATA_REGISTER);

    // Control is only read: it tells whether the data lines are driven, and it is never written.
    const std::uint8_t control = session.read(static_cast<PortAddress>(base + CONTROL_REGISTER));
    const DataLinesSeen dataLines = dataLinesFromControl(control, session.capabilities());
    if (dataLines == DataLinesSeen::Inputs) {
        report.problem = "the data lines are inputs; turn them to output first (nothing was written)";
        return report;
    }
    // Pin 2 is the one the test drives: flipping it once tells a bit-6 chip's inputs.
    if (dataLines == DataLinesSeen::InputsIfBit6Chip && dataLinesHeldByBit6(session, base)) {
        report.problem = "the data lines are inputs (control bit 6); turn them to output first";
        return report;
    }
    // saved keeps the other seven data bits; the two levels differ only in the driven pin's bit,
    // so a bool indexes them. Example: saved 0xA5, out.bit 0 gives levels {0xA4, 0xA5}.
    const std::uint8_t saved = session.read(data);
    const auto bit = static_cast<std::uint8_t>(1u << out.bit);
    const std::uint8_t levels[2] = {static_cast<std::uint8_t>(saved & ~bit), static_cast<std::uint8_t>(saved | bit)};
    Loop loop{session, static_cast<PortAddress>(base + STATUS_REGISTER), static_cast<std::uint8_t>(1u << in.bit),
              in.inverted};

    // Puts the data register back before handing out the report with its reason, so no exit leaves
    // the pin driven.
    const auto fail = [&](const std::string& why) {
        session.write(data, saved);
        report.problem = why;
        return report;
    };
    // Seen within one pulse at worst: the line never stays where a stop found it.
    const auto stopping = [&] {
        if (!stop || !stop())
            return false;
        session.write(data, saved);
        report.stopped = true;
        report.problem = "stopped before the end";
        return true;
    };
    // Low, high, low proves the input follows both edges and leaves the line low before anything
    // is timed; without a plug this fails after GIVE_UP_READS.
    const std::string noLoop = "pin " + std::to_string(report.wire.in) + " does not follow pin "
                               + std::to_string(report.wire.out) + ": is the loopback plug in?";
    for (bool high : {false, true, false}) {
        if (stopping())
            return report;
        session.write(data, levels[high]);
        if (!loop.waitFor(high))
            return fail(noLoop);
    }

    std::vector<std::int64_t> latency;
    latency.reserve(static_cast<std::size_t>(settings.roundTrips));
    for (int round = 0; round < settings.roundTrips; ++round) {
        if (stopping())
            return report;
        // Even rounds drive high and odd rounds drive low, so every write is a real edge; since
        // the line starts low, round 0 rises.
        const bool high = round % 2 == 0;
        // Latency spans the write call and every read up to the one that saw the level.
        const std::int64_t start = steadyNowNs();
        session.write(data, levels[high]);
        if (!loop.waitFor(high))
            return fail(noLoop);
        latency.push_back(steadyNowNs() - start);
    }

    // A pulse as pulse sends it (a sleep that wakes early, then a busy wait), timed
    // from the input's edges.
    std::vector<std::int64_t> error;
    error.reserve(static_cast<std::size_t>(settings.pulses));
    for (int pulse = 0; pulse < settings.pulses; ++pulse) {
        if (stopping())
            return report;
        session.write(data, levels[1]);
        // The wait aims at written + widthNs, while the width is measured between the input's two
        // edges, so the input's delay on each edge shows up in the error.
        const std::int64_t written = steadyNowNs();
        if (!loop.waitFor(true))
            return fail(noLoop);
        const std::int64_t rose = steadyNowNs();
        waitUntilNs(written + settings.widthNs);
        session.write(data, levels[0]);
        if (!loop.waitFor(false))
            return fail(noLoop);
        const std::int64_t fell = steadyNowNs();
        const std::int64_t seen = fell - rose;
        // Absolute error: seen 8'030'000 or 7'970'000 against 8'000'000 asked both give 30'000 ns.
        error.push_back(seen > settings.widthNs ? seen - settings.widthNs : settings.widthNs - seen);
        waitUntilNs(fell + PULSE_GAP_NS);
    }
    // Reached only when every round trip and pulse saw its edge; any stop or failure has already
    // restored the register and returned.
    session.write(data, saved);
    report.latency = spreadOf(std::move(latency));
    report.widthError = spreadOf(std::move(error));
    report.ok = true;
    return report;
}

std::vector<std::string> formatTimingReport(const TimingReport& report)
{
    const std::string in = std::to_string(report.wire.in);
    std::vector<std::string> lines = {"Timing over wire " + wireName(report.wire) + ": data pin "
                                      + std::to_string(report.wire.out) + " drives status pin " + in + "."};
    if (!report.ok) {
        lines.push_back("No figures: " + report.problem);
    } else {
        lines.push_back("Write to input: " + spread(report.latency) + " (" + std::to_string(report.settings.roundTrips)
                        + " round trips)");
        char width[32];
        // %g trims the zeros: 8'000'000 ns prints as "8 ms".
        std::snprintf(width, sizeof width, "%g ms", static_cast<double>(report.settings.widthNs) / 1e6);
        lines.push_back(std::string("Pulse of ") + width + " as pin " + in + " sees it, width error: "
                        + spread(report.widthError) + " (" + std::to_string(report.settings.pulses) + " pulses)");
    }
    // Added whether or not there are figures.
    lines.push_back("Data register restored as it was; control not written.");
    return lines;
}
