// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PinCommands.h"

#include "app/ConsoleLines.h"
#include "app/DataInput.h"
#include "app/OptionValues.h"
#include "app/DecodeCommand.h"
#include "decode/GapLimit.h"
#include "decode/LiveDecoder.h"
#include "app/StopSignals.h"
#include "capture/ByteWatch.h"
#include "pins/PinMap.h"
#include "capture/PinWatch.h"
#include "pins/PinWriter.h"
#include "port/Bidirectional.h"
#include "port/Ecr.h"
#include "port/PortDiscovery.h"
#include "text/PrintableText.h"
#include "port/TraceWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <unistd.h>

namespace {

// Process exit statuses: 1 for a failure while running, 2 for a mistake on the command line or a
// decoder that failed. A stop signal yields 128 plus its number instead.
enum : int { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };


// The VCD time units offered: 1 us opens at once in the viewers; finer on request.
struct TimeUnit {
    const char* name;
    std::int64_t ns;
};
// parseVcdTimescale searches these in order, case-insensitively, and the matched ns becomes the
// command's time unit, so "10NS" gives 10.
constexpr TimeUnit TIME_UNITS[] = {{"1us", 1000}, {"100ns", 100}, {"10ns", 10}, {"1ns", 1}};

struct CommandName {
    const char* name;
    PinCommandKind kind;
};
// The first positional word must match a name exactly, case included; any other word, decode among
// them, leaves the kind None.
constexpr CommandName COMMANDS[] = {
    {"get", PinCommandKind::Get},
    {"set", PinCommandKind::Set},
    {"watch", PinCommandKind::Watch},
};

// What the user typed, escaped and cut as every message shows it.
QString echo(const QString& text)
{
    return QString::fromStdString(QuotedText(text.toStdString()));
}

// How often watch samples: a bare number is milliseconds, 0 as fast as the port allows.
constexpr TimeRule INTERVAL_RULE{NS_PER_MS, true, ONE_HOUR_NS, "1 or 250us"};

// Status pins always read "in". Data pins read "in" unless the control register shows them as
// outputs, so InputsIfBit6Chip also shows "in". Every other pin is "out".
const char* direction(int pin, DataLinesSeen dataLines)
{
    const PinKind kind = pinAt(pin).kind;
    return kind == PinKind::Status || (kind == PinKind::Data && dataLines != DataLinesSeen::Outputs) ? "in" : "out";
}

DataLinesSeen dataLinesOf(const PortSession& session, std::uint8_t control)
{
    return dataLinesFromControl(control, session.capabilities());
}

// Quotes text, with a backslash before each quote or backslash: a"b becomes "a\"b".
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Reads data, status and control once each, derives every pin's level and direction from those
// three bytes, and prints them all in one write, as JSON or as a table.
int get(PortSession& session, PortAddress base, const PinNames& names, bool json)
{
    const std::uint8_t data = session.read(base + DATA_REGISTER);
    const std::uint8_t status = session.read(base + STATUS_REGISTER);
    const std::uint8_t control = session.read(base + CONTROL_REGISTER);
    const PinLevels levels = signalLevels(data, status, control);
    const DataLinesSeen dataLines = dataLinesOf(session, control);
    std::string out;
    char line[240];
    // Reading alone cannot tell a bit-6 chip from one that reads its unused bit 6 as 1.
    if (dataLines == DataLinesSeen::InputsIfBit6Chip) {
        std::snprintf(line, sizeof line,
                      "control 0x%02X has bit 6 set and bit 5 clear: pins 2-9 are shown as inputs, as a chip that "
                      "turns its data lines with bit 6 has them; on a chip that ignores bit 6 they drive",
                      control);
        tellLine(line);
    }
    if (json) {
        // The port goes out as a hex string and the registers as decimal numbers; the pins array
        // opened here is closed after the loop.
        std::snprintf(line, sizeof line, "{\"port\": \"0x%X\", \"data\": %u, \"status\": %u, \"control\": %u, \"pins\": [",
                      base, data, status, control);
        out = line;
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
            // The first entry follows a newline and every later one a comma and newline, so the
            // array has no trailing comma.
            out += pin == 1 ? "\n  " : ",\n  ";
            out += "{\"pin\": " + std::to_string(pin) + ", \"name\": " + jsonString(names.name(pin))
                   + ", \"direction\": \"" + direction(pin, dataLines) + "\", \"level\": "
                   + ((levels & pinBit(pin)) ? "1" : "0") + "}";
        }
        out += "\n]}\n";
    } else {
        // Each register row holds its name padded to eight columns, its address, and its value in
        // hex and decimal, e.g. "data     0x378  0x2A   42".
        const struct {
            const char* name;
            PortAddress offset;
            std::uint8_t value;
        } registers[] = {{"data", DATA_REGISTER, data}, {"status", STATUS_REGISTER, status},
                         {"control", CONTROL_REGISTER, control}};
        for (const auto& r : registers) {
            std::snprintf(line, sizeof line, "%-8s 0x%X  0x%02X  %3u\n", r.name, base + r.offset, r.value, r.value);
            out += line;
        }
        // One line per pin from 1 to LAST_SIGNAL_PIN: number, name, direction and level 0 or 1.
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
            out += "pin " + std::to_string(pin) + "  " + names.name(pin) + "  " + direction(pin, dataLines) + "  "
                   + ((levels & pinBit(pin)) ? "1" : "0") + "\n";
    }
    std::fputs(out.c_str(), stdout);
    // errno is looked at only when the flush fails; a failure from EPIPE, the reader having closed
    // the pipe, still counts as success.
    return std::fflush(stdout) == 0 || errno == EPIPE ? EXIT_OK : EXIT_FAILED;
}

// The register sequence is writePins' (pins/PinWriter.h); a stop signal before the
// last write puts back what was written, and ends.
int set(PortSession& session, PortAddress base, const PinRequest& request)
{
    const PinWriteOutcome outcome = writePins(session, base, request, stopSignal);
    switch (outcome.status) {
    case PinWriteOutcome::Done:
        break;
    // The control register reports the data lines as inputs, so the data pins are refused with
    // status 1.
    case PinWriteOutcome::DataLinesInput: {
        char line[200];
        std::snprintf(line, sizeof line,
                      "set: the data lines of port 0x%X are inputs (control 0x%02X), so pins 2-9 cannot be "
                      "driven; turn them to output first (Bidirectional > In/Out in the window)",
                      base, outcome.control);
        tellLine(line);
        return EXIT_FAILED;
    }
    // The chip holds its lines with bit 6: the wanted byte read back as another, and both are
    // printed with the control value.
    case PinWriteOutcome::DataLinesHeldByBit6: {
        char line[300];
        std::snprintf(line, sizeof line,
                      "set: the data lines of port 0x%X are inputs (control 0x%02X: bit 6 holds them on this "
                      "chip; 0x%02X written read back as 0x%02X), so pins 2-9 cannot be driven and nothing "
                      "reached them; turn them to output first (Bidirectional > In/Out in the window)",
                      base, outcome.control, outcome.wanted, outcome.shown);
        tellLine(line);
        return EXIT_FAILED;
    }
    // Exits with 128 plus the signal, as shells report a death by signal, so SIGINT (2) gives 130.
    // The message depends on whether any write was made.
    case PinWriteOutcome::Stopped:
        tellLine(std::string("set: stopped by SIG") + sigabbrev_np(outcome.signal) + " before it was done; "
                 + (outcome.writes.empty() ? "nothing was written" : "what it wrote is put back"));
        return 128 + outcome.signal;
    }
    return EXIT_OK;
}

// Lines of text for standard output, each on its own: false once the reader has
// gone. A line with no room at once is dropped and counted: the recording and the
// sampling never wait for a slow reader.
bool writeOut(TraceWriter& out, std::string& text)
{
    // Each piece up to a newline is written without it, and a last piece with no newline is
    // written too, so "a\nb" writes "a" then "b".
    std::size_t start = 0;
    while (start < text.size() && !out.stopped()) {
        const std::size_t end = text.find('\n', start);
        out.writeLine(std::string_view(text).substr(start, end - start));
        // A trailing newline moves start to the end, so no empty line follows it.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    // Cleared even when the reader stopped midway, so lines not yet written are discarded rather
    // than kept.
    text.clear();
    return !out.stopped();
}

// Copies the command's timing and triggers into the sampler settings and lets decoders tighten the
// gap limit. It then runs the sampler until a stop, drains the output and the decoder, and prints
// a summary on standard error.
int watch(PortSession& session, PortAddress base, const PinNames& names, const PinCommand& command,
          PinRecorder* recorder, DecoderBackend* decoderBackend, std::vector<DecoderPlan> plans)
{
    SamplerSettings settings;
    settings.intervalNs = command.intervalNs;
    settings.maxGapNs = command.maxGapNs;
    settings.trigger = command.trigger;
    settings.preNs = command.preNs;
    settings.durationNs = command.durationNs;
    settings.stopTrigger = command.stopTrigger;
    if (!plans.empty()) {
        // A hole a decoder cannot survive is a gap; said first, as it sets what is marked.
        const GapLimit limit = gapLimitFor(plans);
        // The told line is built from the limit, the requested gap and whether --max-gap was
        // typed.
        applyGapLimit(limit, command.maxGapGiven, settings);
        std::string line = gapLimitLine(limit, command.maxGapNs, command.maxGapGiven);
        // A zero limit adds nothing. Otherwise an interval above it, say 1 ms against a limit of
        // 250 us, gets a note suggesting --interval=0.
        if (limit.ns > 0 && settings.intervalNs > limit.ns)
            line += "; a sample every " + formatDuration(settings.intervalNs) + " is too seldom for it (--interval=0)";
        tellLine(line);
    }
    if (recorder)
        recorder->setTimeUnit(command.timeUnitNs);
    // ByteWatch is used through the PinWatch interface; the watcher is owned here, and watch only
    // refers to it.
    const std::unique_ptr<PinWatch> watcher =
        command.bytesWatch ? std::make_unique<ByteWatch>(session, base, names, recorder, settings)
                           : std::make_unique<PinWatch>(session, base, names, recorder, settings);
    PinWatch& watch = *watcher;
    if (command.trigger)
        tellLine("waiting for the trigger: " + command.trigger->describe());
    TraceWriter out(STDOUT_FILENO, true);
    bool outputOpen = true;
    // Decoders print their annotations in place of the pins' lines, from a thread of
    // their own: the sampler never waits for them.
    std::unique_ptr<LiveDecoder> decoding;
    // Atomic, because the problem callback below sets it while the stop check reads it.
    std::atomic<bool> decodingFailed{false};
    if (decoderBackend && !plans.empty()) {
        decoding = std::make_unique<LiveDecoder>(
            *decoderBackend, std::move(plans), command.timeUnitNs,
            [&out, &decoding](const std::vector<Annotation>& annotations) {
                for (const Annotation& annotation : annotations) {
                    if (!out.stopped())
                        out.writeLine(annotationLine(annotation, decoding->zeroNs(), decoding->unitNs()));
                }
            },
            [&decodingFailed](const std::string& problem, bool failure) {
                tellLine(problem);
                if (failure)
                    decodingFailed = true;
            });
        // The decoder receives the sampled changes as a tap, and the watcher's own change lines
        // are turned off so that annotations replace them.
        watch.setTap(decoding.get());
        watch.setChangeLines(false);
    }
    // With nothing recorded, a watch whose decoders failed has nothing more to do.
    const auto stop = [&] { return stopSignal() != 0 || (decodingFailed && !recorder); };
    // The second callback returns true when no output is waiting; otherwise it returns the result
    // of writing it, which also keeps outputOpen current for the summary.
    const Sampler::Outcome outcome = watch.sampler().run(stop, [&] {
        return watch.output().empty() || (outputOpen = writeOut(out, watch.output()));
    });
    if (outputOpen && !watch.output().empty())
        outputOpen = writeOut(out, watch.output());
    const std::int64_t now = watch.sampler().endedAt();
    std::uint64_t notDecoded = 0;
    std::uint64_t notShown = 0;
    if (decoding) {
        // The decoder is given the end time before its queue is looked at; only 4096 or more
        // waiting changes are announced, e.g. 5000 gives "decoding the 5000 changes still
        // waiting".
        decoding->end(now);
        // The capture ends on time; what keeps the decoders busy after it is said.
        if (const std::size_t waiting = decoding->queued(); waiting >= 4096)
            tellLine("the capture has ended; decoding the " + std::to_string(waiting) + " change"
                     + (waiting == 1 ? "" : "s") + " still waiting");
        decoding->waitUntilDone();
        notDecoded = decoding->changesNotDecoded();
        notShown = decoding->annotationsDropped();
        // Read again after the wait, so a failure in the last changes also yields status 2.
        decodingFailed = decoding->anyFailed();
        // Destroyed here, before the summary, so its callbacks, which refer to out and
        // decodingFailed, are gone first.
        decoding.reset();
    }
    // A failed recording outranks everything else: its error is told and the status is 1, even
    // when a decoder also failed.
    if (recorder && (outcome == Sampler::Outcome::SinkFailed || recorder->failed())) {
        tellLine(recorder->error());
        return EXIT_FAILED;
    }
    // With the reader gone there is nobody to tell.
    if (outputOpen) {
        // Each count line is added only when its count is nonzero, singular for one: a single
        // dropped line reads "1 line not printed".
        std::string summary = watch.summary(now);
        if (out.dropped() > 0)
            summary += std::to_string(out.dropped()) + " line" + (out.dropped() == 1 ? "" : "s")
                       + " not printed: standard output was not read fast enough"
                       + (recorder ? " (the recording has every change)\n" : "\n");
        if (notDecoded > 0)
            summary += std::to_string(notDecoded) + " change" + (notDecoded == 1 ? "" : "s")
                       + " not decoded: the decoders fell behind the port\n";
        if (notShown > 0)
            summary += droppedLine(notShown) + "\n";
        std::fputs(summary.c_str(), stderr);
    }
    // A decoder failure gives 2 even with the reader gone; otherwise the status is 0.
    return decodingFailed ? EXIT_USAGE : EXIT_OK;
}

} // namespace

// A simulated machine's ports at classic addresses are found as real ones are, by
// reading them; its other ports stand for the kernel's list.
ReadOnlyPortChoice chooseCommandPort(PortSession& session)
{
    // Removes from the listed ports every simulated entry whose base is among PORT_CANDIDATES;
    // other entries and the rest of the sources pass on unchanged.
    PortSources sources = session.sources();
    std::erase_if(sources.listed, [](const PortEntry& entry) {
        return entry.origin == PortOrigin::Simulation
               && std::find(PORT_CANDIDATES.begin(), PORT_CANDIDATES.end(), entry.base) != PORT_CANDIDATES.end();
    });
    return choosePortReadOnly(session, sources);
}

bool commandPortFound(const ReadOnlyPortChoice& choice, const char* consequence)
{
    // A base of 0 counts as no port, even when the choice says found.
    if (choice.found && choice.entry.base != 0)
        return true;
    std::string line = "no parallel port: none named with --port, none in the kernel's list, and none answers at 0x378, "
                       "0x278 or 0x3BC";
    if (consequence)
        line += std::string("; ") + consequence;
    tellLine(line);
    return false;
}

bool parseVcdTimescale(const QString& text, std::int64_t& ns)
{
    // With no match, ns is left as it was and false is returned.
    const auto unit = std::find_if(std::begin(TIME_UNITS), std::end(TIME_UNITS), [&](const TimeUnit& u) {
        return text.compare(QLatin1String(u.name), Qt::CaseInsensitive) == 0;
    });
    if (unit == std::end(TIME_UNITS))
        return false;
    ns = unit->ns;
    return true;
}

QString parsePinCommand(const PinCommandArguments& arguments, PinCommand& command)
{
    // Reset first, so nothing from an earlier call survives an early return.
    command = PinCommand{};
    if (!arguments.positional.isEmpty()) {
        const QString name = arguments.positional.first();
        for (const CommandName& known : COMMANDS) {
            if (name == QLatin1String(known.name))
                command.kind = known.kind;
        }
    }
    const bool isWatch = command.kind == PinCommandKind::Watch;
    // decode has no kind of its own here, yet --timescale and --decode are allowed with it.
    const bool isDecode = !arguments.positional.isEmpty() && arguments.positional.first() == QLatin1String("decode");
    // The first given option, in table order, whose command is wrong is reported, e.g. get
    // --interval=5 gives "--interval goes only with watch".
    const struct {
        bool given;
        bool allowed;
        const char* option;
        const char* command;
    } placements[] = {
        {arguments.json, command.kind == PinCommandKind::Get, "--json", "get"},
        {arguments.interval.has_value(), isWatch, "--interval", "watch"},
        {arguments.duration.has_value(), isWatch, "--duration", "watch"},
        {arguments.vcd.has_value(), isWatch, "--vcd", "watch"},
        {arguments.csv.has_value(), isWatch, "--csv", "watch"},
        {arguments.force, isWatch, "--force", "watch --vcd or --csv"},
        {arguments.bytes, isWatch, "--bytes", "watch"},
        {arguments.input, isWatch, "--input", "watch"},
        {arguments.maxGap.has_value(), isWatch, "--max-gap", "watch"},
        {arguments.timescale.has_value(), isWatch || isDecode, "--timescale", "watch --vcd, watch --decode or decode"},
        {!arguments.decode.isEmpty(), isWatch || isDecode, "--decode", "watch or decode"},
        {arguments.trigger.has_value(), isWatch, "--trigger", "watch"},
        {arguments.stopTrigger.has_value(), isWatch, "--stop-trigger", "watch"},
        {arguments.pre.has_value(), isWatch, "--pre", "watch --trigger"},
    };
    for (const auto& placement : placements) {
        if (placement.given && !placement.allowed)
            return QStringLiteral("%1 goes only with %2").arg(QLatin1String(placement.option),
                                                              QLatin1String(placement.command));
    }

    command.json = arguments.json;
    command.bytesWatch = arguments.bytes;
    command.input = arguments.input;
    // By here the table has refused every option of get and watch, except --timescale and --decode
    // given with decode.
    if (command.kind == PinCommandKind::None)
        return {}; // the window, or a command of another kind
    const QStringList rest = arguments.positional.mid(1);
    if (command.kind == PinCommandKind::Set) {
        // set needs at least one word. Each word goes through addSettingWord, the first error ends
        // the parse, and checkPinRequest then judges the request as a whole.
        if (rest.isEmpty())
            return QStringLiteral("set: no pin given (such as: kelvaro set 2=1 14=0)");
        PinRequest request;
        for (const QString& text : rest) {
            if (const std::string error = addSettingWord(text.toStdString(), request); !error.empty())
                return QString::fromStdString(error);
        }
        if (const std::string error = checkPinRequest(request); !error.empty())
            return QString::fromStdString(error);
        command.settings = request.pins;
        command.bytes = request.bytes;
    } else if (!rest.isEmpty()) {
        return QStringLiteral("%1 takes no argument %2").arg(arguments.positional.first(), echo(rest.first()));
    }

    // Each row binds an option's text, rule and destination field by reference; an option not
    // given keeps PinCommand's default, such as a 1 ms interval.
    const struct {
        const std::optional<QString>& text;
        const char* option;
        const TimeRule& rule;
        std::int64_t& into;
    } times[] = {
        {arguments.interval, "--interval", INTERVAL_RULE, command.intervalNs},
        {arguments.duration, "--duration", CAPTURE_DURATION_RULE, command.durationNs},
        {arguments.maxGap, "--max-gap", MAX_GAP_RULE, command.maxGapNs},
    };
    for (const auto& time : times) {
        if (time.text) {
            if (const QString error = readTimeOption(QLatin1String(time.option), *time.text, time.rule, time.into);
                !error.isEmpty())
                return error;
        }
    }
    // Records whether --max-gap was typed, since maxGapNs alone cannot tell the default 1 ms from
    // a typed 1ms.
    command.maxGapGiven = arguments.maxGap.has_value();
    // The value is judged before its placement, so a bad unit is reported first. Only watch
    // reaches this point, so it also needs --vcd or --decode.
    if (arguments.timescale) {
        if (!parseVcdTimescale(*arguments.timescale, command.timeUnitNs))
            return QStringLiteral("--timescale: %1 is not one of 1us, 100ns, 10ns, 1ns").arg(echo(*arguments.timescale));
        if (!arguments.vcd && arguments.decode.isEmpty())
            return QStringLiteral("--timescale goes only with watch --vcd or watch --decode");
    }
    if (!arguments.decode.isEmpty()) {
        bool list = false;
        // --decode=list sets list, which is refused here, and --bytes cannot share a watch with
        // decoders.
        if (const QString error = parseDecodeOptions(arguments.decode, command.decoders, list); !error.isEmpty())
            return error;
        if (list)
            return QStringLiteral("--decode=list goes with decode alone: kelvaro decode --decode=list");
        if (command.bytesWatch)
            return QStringLiteral("--bytes and --decode: one kind of line at a time");
    }
    if (arguments.trigger) {
        Trigger trigger;
        std::string error;
        if (!parseTrigger(arguments.trigger->toStdString(), trigger, error))
            return QStringLiteral("--trigger: %1").arg(QString::fromStdString(error));
        command.trigger = trigger;
    }
    if (arguments.stopTrigger) {
        Trigger trigger;
        std::string error;
        if (!parseTrigger(arguments.stopTrigger->toStdString(), trigger, error))
            return QStringLiteral("--stop-trigger: %1").arg(QString::fromStdString(error));
        command.stopTrigger = trigger;
    }
    if (arguments.pre) {
        if (!arguments.trigger)
            return QStringLiteral("--pre goes only with --trigger");
        if (const QString error = readTimeOption(QStringLiteral("--pre"), *arguments.pre, PRE_TRIGGER_RULE, command.preNs);
            !error.isEmpty())
            return error;
    }
    // One recording per watch; --force, which the table allows for watch, still needs one of the
    // two.
    if (arguments.vcd && arguments.csv)
        return QStringLiteral("--vcd and --csv: one recording at a time");
    if (arguments.force && !arguments.vcd && !arguments.csv)
        return QStringLiteral("--force goes only with --vcd or --csv");
    if (const std::optional<QString>& path = arguments.vcd ? arguments.vcd : arguments.csv) {
        if (path->isEmpty())
            return QStringLiteral("%1 needs a file name").arg(arguments.vcd ? "--vcd" : "--csv");
        command.recordPath = path->toStdString();
        command.recordFormat = arguments.vcd ? RecordFormat::Vcd : RecordFormat::Csv;
        command.force = arguments.force;
    }
    return {};
}

// Keeps command-line mistakes ahead of any port access: stop signals first, then the recording
// file, the decoder plans and the port, and only then the command itself.
int runPinCommand(PortSession& session, const PinCommand& command, const PinNames& names)
{
    // A stop now ends the command in order: watch ends its file, set puts back what it wrote.
    if (command.kind != PinCommandKind::Get)
        catchStopSignals();
    // The file first: a name that cannot be used is a mistake on the command line,
    // and the port has not been touched yet.
    std::unique_ptr<PinRecorder> recorder;
    if (!command.recordPath.empty()) {
        // A file that cannot be created is a usage error, exit 2, told with the recorder's own
        // message.
        auto created = PinRecorder::create(command.recordPath, command.recordFormat, names, command.force);
        if (!created) {
            tellLine(created.error());
            return EXIT_USAGE;
        }
        recorder = std::move(created).value();
    }
    // The decoders are checked before any port is touched: a name, channel or option
    // that does not exist is a mistake on the command line.
    DecoderBackend* decoderBackend = nullptr;
    std::vector<DecoderPlan> plans;
    if (!command.decoders.empty()) {
        std::string error;
        if (!planDecoders(command.decoders, plans, decoderBackend, error)) {
            tellLine(error);
            // The status is 2 when a backend was found, since the request itself was wrong, and 1
            // when planDecoders left it null.
            return decoderBackend ? EXIT_USAGE : EXIT_FAILED;
        }
    }
    const ReadOnlyPortChoice choice = chooseCommandPort(session);
    // The recorder removes a file it created; one that was there stays as it was.
    if (!commandPortFound(choice))
        return EXIT_FAILED;
    const PortAddress base = choice.entry.base;
    char used[64];
    std::snprintf(used, sizeof used, "port 0x%X", base);
    tellLine(used);
    switch (command.kind) {
    case PinCommandKind::Get:
        return get(session, base, names, command.json);
    case PinCommandKind::Set:
        return set(session, base, PinRequest{command.settings, command.bytes});
    case PinCommandKind::Watch: {
        // With --input the data lines are turned to input before sampling; if that fails, watch
        // never runs and the status is 1.
        if (command.input && !turnDataLinesToInput(session, base))
            return EXIT_FAILED;
        const int status = watch(session, base, names, command, recorder.get(), decoderBackend, std::move(plans));
        // The lines stay inputs, so an ECP chip stays in byte mode: said, as by the window.
        for (const std::string& note : restoreEveryEcr(session))
            tellLine(note);
        return status;
    }
    // None does nothing more; the port was still chosen and told, and the status is 0.
    case PinCommandKind::None:
        break;
    }
    return EXIT_OK;
}
