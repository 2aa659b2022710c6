// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PulseCommand.h"

#include "app/ConsoleLines.h"
#include "app/OptionValues.h"
#include "app/PinCommands.h"
#include "app/StopSignals.h"
#include "port/Bidirectional.h"
#include "text/PrintableText.h"
#include "port/PulseTimer.h"
#include "port/SteadyClock.h"
#include "port/TimeHistogram.h"
#include "text/ValueText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int MAX_COUNT = 10'000'000;
// A pulse's width and period: a bare number is milliseconds, as scripts have it.
constexpr TimeRule WIDTH_RULE{NS_PER_MS, false, ONE_HOUR_NS, "8ms, 500us or 0.5s"};
constexpr TimeRule EVERY_RULE{NS_PER_MS, false, ONE_HOUR_NS, "1s or 250ms"};

QString echo(const QString& text)
{
    return QString::fromStdString(QuotedText(text.toStdString()));
}

// A pulse that starts, or ends, later than this after its time moves the rest of the
// series with it; below it the series keeps its grid, so its mean period stays exact.
// Never more than a tenth of the rest between two pulses, which it may shorten.
constexpr std::int64_t LATE_NS = 50'000;

std::int64_t lateLimit(const PulseCommand& command)
{
    return std::min(LATE_NS, (command.everyNs - command.widthNs) / 10);
}

std::string spread(const TimeSpread& spread)
{
    return "min " + millisecondsText(spread.min) + " / median " + millisecondsText(spread.median) + " / p99 "
           + millisecondsText(spread.p99) + " / max " + millisecondsText(spread.max) + " ms";
}

// What a series has sent so far, in memory that does not grow with it.
struct SeriesRecord {
    int sent = 0;
    TimeHistogram widths;
    TimeHistogram periods;
    TimeHistogram jitter;
    std::int64_t lastWidthNs = 0;
    std::int64_t lastStartNs = 0;
    int late = 0;
    std::int64_t latestNs = 0; // the most any pulse was late by

    void add(const PulseResult& pulse, std::int64_t everyNs)
    {
        widths.add(pulse.widthNs);
        if (sent > 0) {
            const std::int64_t period = pulse.startNs - lastStartNs;
            periods.add(period);
            jitter.add(period > everyNs ? period - everyNs : everyNs - period);
        }
        lastWidthNs = pulse.widthNs;
        lastStartNs = pulse.startNs;
        ++sent;
    }
};

std::string report(const PulseCommand& command, const SeriesRecord& series)
{
    const std::string code = byteHex(command.code);
    const std::string asked = " (asked " + durationText(command.widthNs) + ")";
    if (series.sent == 0)
        return {};
    if (command.count == 1)
        return "pulse " + code + ": width " + millisecondsText(series.lastWidthNs) + " ms" + asked + "\n";
    std::string text = "pulse " + code + " x" + std::to_string(series.sent) + ": width "
                       + spread(series.widths.spread()) + asked + "\n";
    if (series.periods.count() > 0) {
        const TimeSpread period = series.periods.spread();
        const TimeSpread off = series.jitter.spread();
        text += "period min " + millisecondsText(period.min) + " / median " + millisecondsText(period.median)
                + " / p99 " + millisecondsText(period.p99) + " / max " + millisecondsText(period.max) + " ms (asked "
                + durationText(command.everyNs) + "), jitter median " + millisecondsText(off.median) + " / p99 "
                + millisecondsText(off.p99) + " / max " + millisecondsText(off.max) + " ms\n";
    }
    if (series.late == 0)
        text += "no pulse late\n";
    else
        text += std::to_string(series.late) + (series.late == 1 ? " pulse" : " pulses") + " late (by up to "
                + millisecondsText(series.latestNs) + " ms): the rest of the series moved with "
                + (series.late == 1 ? "it" : "each") + ", so no rest between two pulses was cut short\n";
    return text;
}

} // namespace

QString parsePulseCommand(const QStringList& positional, const PulseArguments& arguments, bool selfTest,
                          PulseCommand& command)
{
    command = PulseCommand{};
    const bool isPulse = !positional.isEmpty() && positional.first() == QLatin1String("pulse");
    const struct {
        bool given;
        const char* option;
    } options[] = {
        {arguments.width.has_value(), "--width"},
        {arguments.count.has_value(), "--count"},
        {arguments.every.has_value(), "--every"},
        {arguments.rest.has_value(), "--rest"},
    };
    for (const auto& option : options) {
        if (option.given && !isPulse)
            return QStringLiteral("%1 goes only with pulse").arg(QLatin1String(option.option));
    }
    // watch and the window sample with it as well (checked there); serve times its pulses with it.
    const bool samples = positional.isEmpty() || positional.first() == QLatin1String("watch");
    const bool serves = !positional.isEmpty() && positional.first() == QLatin1String("serve");
    if (arguments.realtime && !isPulse && !selfTest && !samples && !serves)
        return QStringLiteral("--realtime goes only with pulse, serve, watch, --selftest and the window");
    if (!isPulse)
        return {};

    command.requested = true;
    if (positional.size() < 2)
        return QStringLiteral("pulse: no code given (such as: kelvaro pulse 0x2A)");
    if (positional.size() > 2)
        return QStringLiteral("pulse takes one code, not %1 too").arg(echo(positional[2]));
    if (const QString error = readByteOption(QStringLiteral("pulse"), positional[1], command.code, "a code");
        !error.isEmpty())
        return error;
    if (arguments.width) {
        if (const QString error = readTimeOption(QStringLiteral("--width"), *arguments.width, WIDTH_RULE, command.widthNs);
            !error.isEmpty())
            return error;
    }
    if (arguments.count) {
        bool ok = false;
        command.count = arguments.count->toInt(&ok);
        if (!ok || command.count < 1 || command.count > MAX_COUNT)
            return QStringLiteral("--count: %1 is not a number of pulses (1-%2, such as 100)")
                .arg(echo(*arguments.count))
                .arg(MAX_COUNT);
    }
    if (command.count > 1 && !arguments.every)
        return QStringLiteral("--count needs --every: the time from the start of one pulse to the next (such as 1s)");
    if (arguments.every) {
        if (!arguments.count)
            return QStringLiteral("--every goes only with --count");
        std::int64_t every = 0;
        if (const QString error = readTimeOption(QStringLiteral("--every"), *arguments.every, EVERY_RULE, every);
            !error.isEmpty())
            return error;
        // The rest between two pulses is what lets a recorder see the same code twice.
        if (every <= command.widthNs)
            return QStringLiteral("--every (%1) must be longer than --width (%2)")
                .arg(QString::fromStdString(durationText(every)), QString::fromStdString(durationText(command.widthNs)));
        command.everyNs = every;
    }
    if (arguments.rest) {
        std::uint8_t rest = 0;
        if (const QString error = readByteOption(QStringLiteral("--rest"), *arguments.rest, rest); !error.isEmpty())
            return error;
        command.rest = rest;
    }
    return {};
}

int runPulseCommand(PortSession& session, const PulseCommand& command)
{
    const ReadOnlyPortChoice choice = chooseCommandPort(session);
    if (!commandPortFound(choice))
        return 1;
    const PortAddress base = choice.entry.base;
    char line[400];
    std::snprintf(line, sizeof line, "port 0x%X", base);
    tellLine(line);
    // Before the first write: a stop during a pulse ends the wait at once, and the
    // rest value goes out before the program ends.
    catchStopSignals();

    const std::uint8_t control = session.read(static_cast<PortAddress>(base + CONTROL_REGISTER));
    const DataLinesSeen dataLines = dataLinesFromControl(control, session.capabilities());
    if (dataLines == DataLinesSeen::Inputs) {
        std::snprintf(line, sizeof line,
                      "pulse: the data lines of port 0x%X are inputs (control register 0x%02X); nothing written. "
                      "Turn them to output first (In/Out in the window)",
                      base, control);
        tellLine(line);
        return 1;
    }
    const std::uint8_t rest = command.rest ? *command.rest : session.read(static_cast<PortAddress>(base + DATA_REGISTER));
    // The lines would not move: nobody could see the pulse, so none is reported as sent.
    if (command.code == rest) {
        tellLine(command.rest ? "pulse: the code " + byteHex(rest) + " equals --rest, so the data lines would not change; "
                                "nothing written"
                              : "pulse: the data register holds " + byteHex(rest) + " already, the code itself, so the "
                                "data lines would not change; nothing written (--rest names another value to rest at)");
        return 1;
    }
    narrowTimerSlack();
    PulseTimer timer(session, base, rest, stopSignal);
    SeriesRecord series;
    PulseResult cut;
    // Each pulse is due a period after the one before was due; one that comes late
    // (a stall, a stop with Ctrl-Z) or ends late moves the rest of the schedule, so
    // that the pulses after it never bunch up.
    const std::int64_t late = lateLimit(command);
    std::int64_t due = steadyNowNs();
    for (int i = 0; i < command.count && !stopSignal(); ++i) {
        // Bit 6 may or may not hold the lines as inputs: the first code is read back.
        const bool readBack = i == 0 && dataLines == DataLinesSeen::InputsIfBit6Chip;
        const PulseResult result = timer.pulse(command.code, command.widthNs, due, readBack);
        if (!result.onLines) {
            std::snprintf(line, sizeof line,
                          "pulse: the data lines of port 0x%X are inputs (control register 0x%02X: bit 6 holds them "
                          "on this chip; %s read back as %s); the code never reached them, and %s is back in the data "
                          "register. Turn them to output first (In/Out in the window)",
                          base, control, byteHex(command.code).c_str(), byteHex(result.readBack).c_str(),
                          byteHex(rest).c_str());
            tellLine(line);
            return 1;
        }
        if (!result.complete) {
            cut = result;
            break;
        }
        series.add(result, command.everyNs);
        const std::int64_t lateBy = std::max(result.startNs - due, result.widthNs - command.widthNs);
        due += command.everyNs;
        if (lateBy > late) {
            ++series.late;
            series.latestNs = std::max(series.latestNs, lateBy);
            due = std::max(result.startNs + command.everyNs,
                           result.startNs + result.widthNs + (command.everyNs - command.widthNs));
        }
    }
    std::fputs(report(command, series).c_str(), stdout);
    std::fflush(stdout);
    if (const int signal = stopSignal()) {
        std::string stopped = std::string("pulse: stopped by SIG") + sigabbrev_np(signal) + " after "
                              + std::to_string(series.sent) + " of " + std::to_string(command.count) + " pulses";
        if (cut.started)
            stopped += ", one cut short at " + millisecondsText(cut.widthNs) + " ms";
        tellLine(stopped + "; data lines back at the rest value " + byteHex(rest));
        return 128 + signal;
    }
    return 0;
}
