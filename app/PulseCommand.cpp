// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PulseCommand.h"

#include "pins/PinSettings.h"
#include "app/ConsoleLines.h"
#include "app/PinCommands.h"
#include "app/StopSignals.h"
#include "port/PulseTimer.h"
#include "port/SteadyClock.h"
#include "port/ValueText.h"

#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t MAX_WIDTH_NS = MAX_PULSE_WIDTH_NS;
constexpr int MAX_COUNT = 10'000'000;

std::optional<std::uint8_t> byte(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return parseByteText(std::string_view(utf8.constData(), utf8.size()));
}

std::optional<std::int64_t> duration(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return parseDurationText(std::string_view(utf8.constData(), utf8.size()));
}

std::string spread(const TimeSpread& spread)
{
    return "min " + millisecondsText(spread.min) + " / median " + millisecondsText(spread.median) + " / p99 "
           + millisecondsText(spread.p99) + " / max " + millisecondsText(spread.max) + " ms";
}

std::string report(const PulseCommand& command, const std::vector<PulseResult>& pulses)
{
    const std::string code = byteHex(command.code);
    const std::string asked = " (asked " + durationText(command.widthNs) + ")";
    if (pulses.empty())
        return {};
    if (command.count == 1)
        return "pulse " + code + ": width " + millisecondsText(pulses.front().widthNs) + " ms" + asked + "\n";
    std::vector<std::int64_t> widths;
    std::vector<std::int64_t> periods;
    std::vector<std::int64_t> jitter;
    for (std::size_t i = 0; i < pulses.size(); ++i) {
        widths.push_back(pulses[i].widthNs);
        if (i == 0)
            continue;
        const std::int64_t period = pulses[i].startNs - pulses[i - 1].startNs;
        periods.push_back(period);
        jitter.push_back(period > command.everyNs ? period - command.everyNs : command.everyNs - period);
    }
    std::string text = "pulse " + code + " x" + std::to_string(pulses.size()) + ": width " + spread(spreadOf(widths))
                       + asked + "\n";
    if (!periods.empty()) {
        const TimeSpread period = spreadOf(periods);
        const TimeSpread off = spreadOf(jitter);
        text += "period min " + millisecondsText(period.min) + " / median " + millisecondsText(period.median)
                + " / max " + millisecondsText(period.max) + " ms (asked " + durationText(command.everyNs)
                + "), jitter median " + millisecondsText(off.median) + " / max " + millisecondsText(off.max)
                + " ms\n";
    }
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
        return QStringLiteral("pulse takes one code, not '%1' too").arg(positional[2]);
    const std::optional<std::uint8_t> code = byte(positional[1]);
    if (!code)
        return QStringLiteral("pulse: '%1' is not a code (0-255: decimal, 0x2A or 0b101010)").arg(positional[1]);
    command.code = *code;
    if (arguments.width) {
        const std::optional<std::int64_t> width = duration(*arguments.width);
        if (!width || *width <= 0 || *width > MAX_WIDTH_NS)
            return QStringLiteral("--width: '%1' is not a time over 0 and up to an hour (such as 8ms, 500us, 1s)")
                .arg(*arguments.width);
        command.widthNs = *width;
    }
    if (arguments.count) {
        bool ok = false;
        command.count = arguments.count->toInt(&ok);
        if (!ok || command.count < 1 || command.count > MAX_COUNT)
            return QStringLiteral("--count: '%1' is not a number of pulses (1-%2)").arg(*arguments.count).arg(MAX_COUNT);
    }
    if (command.count > 1 && !arguments.every)
        return QStringLiteral("--count needs --every: the time from the start of one pulse to the next (such as 1s)");
    if (arguments.every) {
        if (!arguments.count)
            return QStringLiteral("--every goes only with --count");
        const std::optional<std::int64_t> every = duration(*arguments.every);
        if (!every || *every <= 0 || *every > MAX_WIDTH_NS)
            return QStringLiteral("--every: '%1' is not a time over 0 and up to an hour (such as 1s)").arg(*arguments.every);
        // The rest between two pulses is what lets a recorder see the same code twice.
        if (*every <= command.widthNs)
            return QStringLiteral("--every (%1) must be longer than --width (%2)")
                .arg(QString::fromStdString(durationText(*every)), QString::fromStdString(durationText(command.widthNs)));
        command.everyNs = *every;
    }
    if (arguments.rest) {
        command.rest = byte(*arguments.rest);
        if (!command.rest)
            return QStringLiteral("--rest: '%1' is not a byte (0-255: decimal, 0x2A or 0b101010)").arg(*arguments.rest);
    }
    return {};
}

int runPulseCommand(PortSession& session, const PulseCommand& command)
{
    const ReadOnlyPortChoice choice = chooseCommandPort(session);
    const PortAddress base = choice.found ? choice.entry.base : PortAddress{0};
    if (base == 0) {
        tellLine("no parallel port: none named with --port, none in the kernel's list, and none answers at 0x378, "
                 "0x278 or 0x3BC");
        return 1;
    }
    char line[200];
    std::snprintf(line, sizeof line, "port 0x%X", base);
    tellLine(line);
    // Before the first write: a stop during a pulse ends the wait at once, and the
    // rest value goes out before the program ends.
    catchStopSignals();

    const std::uint8_t control = session.read(static_cast<PortAddress>(base + CONTROL_REGISTER));
    if (controlHoldsDataInput(control)) {
        std::snprintf(line, sizeof line,
                      "pulse: the data lines of port 0x%X are inputs (control register 0x%02X); nothing written. "
                      "Turn them to output first (In/Out in the window)",
                      base, control);
        tellLine(line);
        return 2;
    }
    const std::uint8_t rest = command.rest ? *command.rest : session.read(static_cast<PortAddress>(base + DATA_REGISTER));
    narrowTimerSlack();
    PulseTimer timer(session, base, rest, stopSignal);
    std::vector<PulseResult> pulses;
    pulses.reserve(static_cast<std::size_t>(command.count));
    PulseResult cut;
    const std::int64_t first = steadyNowNs();
    for (int i = 0; i < command.count && !stopSignal(); ++i) {
        const PulseResult result = timer.pulse(command.code, command.widthNs, first + i * command.everyNs);
        if (!result.complete) {
            cut = result;
            break;
        }
        pulses.push_back(result);
    }
    std::fputs(report(command, pulses).c_str(), stdout);
    std::fflush(stdout);
    if (const int signal = stopSignal()) {
        std::string stopped = std::string("pulse: stopped by SIG") + sigabbrev_np(signal) + " after "
                              + std::to_string(pulses.size()) + " of " + std::to_string(command.count) + " pulses";
        if (cut.started)
            stopped += ", one cut short at " + millisecondsText(cut.widthNs) + " ms";
        tellLine(stopped + "; data lines back at the rest value " + byteHex(rest));
        return 128 + signal;
    }
    return 0;
}
