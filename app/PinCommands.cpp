// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PinCommands.h"

#include "app/ConsoleLines.h"
#include "app/DataInput.h"
#include "app/OptionValues.h"
#include "app/DecodeCommand.h"
#include "decode/LiveDecoder.h"
#include "app/StopSignals.h"
#include "capture/ByteWatch.h"
#include "pins/PinMap.h"
#include "capture/PinWatch.h"
#include "port/Bidirectional.h"
#include "port/Ecr.h"
#include "port/PortDiscovery.h"
#include "port/PrintableText.h"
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

enum : int { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };


// The VCD time units offered: 1 us opens at once in the viewers; finer on request.
struct TimeUnit {
    const char* name;
    std::int64_t ns;
};
constexpr TimeUnit TIME_UNITS[] = {{"1us", 1000}, {"100ns", 100}, {"10ns", 10}, {"1ns", 1}};

struct CommandName {
    const char* name;
    PinCommandKind kind;
};
constexpr CommandName COMMANDS[] = {
    {"get", PinCommandKind::Get},
    {"set", PinCommandKind::Set},
    {"watch", PinCommandKind::Watch},
};

// Levels as a user may write them.
struct LevelWord {
    const char* word;
    bool high;
};
constexpr LevelWord LEVEL_WORDS[] = {{"0", false}, {"1", true}, {"low", false}, {"high", true}};

// What the user typed, escaped and cut as every message shows it.
QString echo(const QString& text)
{
    return QString::fromStdString(QuotedText(text.toStdString()));
}

QString parseSetting(const QString& text, PinSetting& setting)
{
    const int equals = text.indexOf(QLatin1Char('='));
    if (equals < 0)
        return QStringLiteral("set: %1 is not PIN=LEVEL (such as 2=1)").arg(echo(text));
    bool isNumber = false;
    const int pin = text.left(equals).toInt(&isNumber);
    if (!isNumber || pin < 1 || pin > PIN_COUNT)
        return QStringLiteral("set: %1 is not a pin of the connector (1-25)").arg(echo(text.left(equals)));
    const PinKind kind = pinAt(pin).kind;
    if (kind == PinKind::Status)
        return QStringLiteral("set: pin %1 is an input; the outputs are pins 1-9, 14, 16 and 17").arg(pin);
    if (kind == PinKind::Ground)
        return QStringLiteral("set: pin %1 is a ground; the outputs are pins 1-9, 14, 16 and 17").arg(pin);
    const QString level = text.mid(equals + 1).toLower();
    for (const LevelWord& word : LEVEL_WORDS) {
        if (level == QLatin1String(word.word)) {
            setting = {pin, word.high};
            return {};
        }
    }
    return QStringLiteral("set: bad level %1 for pin %2 (use 0 or 1)").arg(echo(text.mid(equals + 1))).arg(pin);
}

// How often watch samples: a bare number is milliseconds, 0 as fast as the port allows.
constexpr TimeRule INTERVAL_RULE{NS_PER_MS, true, ONE_HOUR_NS, "1 or 250us"};

const char* direction(int pin, DataLinesSeen dataLines)
{
    const PinKind kind = pinAt(pin).kind;
    return kind == PinKind::Status || (kind == PinKind::Data && dataLines != DataLinesSeen::Outputs) ? "in" : "out";
}

DataLinesSeen dataLinesOf(const PortSession& session, std::uint8_t control)
{
    return dataLinesFromControl(control, session.capabilities());
}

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
        std::snprintf(line, sizeof line, "{\"port\": \"0x%X\", \"data\": %u, \"status\": %u, \"control\": %u, \"pins\": [",
                      base, data, status, control);
        out = line;
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
            out += pin == 1 ? "\n  " : ",\n  ";
            out += "{\"pin\": " + std::to_string(pin) + ", \"name\": " + jsonString(names.name(pin))
                   + ", \"direction\": \"" + direction(pin, dataLines) + "\", \"level\": "
                   + ((levels & pinBit(pin)) ? "1" : "0") + "}";
        }
        out += "\n]}\n";
    } else {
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
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
            out += "pin " + std::to_string(pin) + "  " + names.name(pin) + "  " + direction(pin, dataLines) + "  "
                   + ((levels & pinBit(pin)) ? "1" : "0") + "\n";
    }
    std::fputs(out.c_str(), stdout);
    return std::fflush(stdout) == 0 || errno == EPIPE ? EXIT_OK : EXIT_FAILED;
}

// The data register first, then the control register: each read once, the wanted
// bits changed in what was read (so bits that carry no pin stay as they are), and
// written once. A register none of the pins is on is not touched. Data pins are set
// only while the data lines are outputs: the control register is read first to know.
// A stop signal before the last write puts back what was written, and ends.
// data= and control= (ByteSettings) replace the data register whole and control
// bits 0-3.
int set(PortSession& session, PortAddress base, const std::vector<PinSetting>& settings, const ByteSettings& bytes)
{
    std::optional<std::uint8_t> control;
    // Bit 6 may or may not hold the lines: the data write is read back to tell.
    bool readBack = false;
    if (bytes.data || std::any_of(settings.begin(), settings.end(), [](const PinSetting& s) { return isDataPin(s.pin); })) {
        control = session.read(base + CONTROL_REGISTER);
        const DataLinesSeen dataLines = dataLinesOf(session, *control);
        readBack = dataLines == DataLinesSeen::InputsIfBit6Chip;
        if (dataLines == DataLinesSeen::Inputs) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "set: the data lines of port 0x%X are inputs (control 0x%02X), so pins 2-9 cannot be "
                          "driven; turn them to output first (Bidirectional > In/Out in the window)",
                          base, *control);
            tellLine(line);
            return EXIT_FAILED;
        }
    }
    struct Written {
        PortAddress address;
        std::uint8_t before;
    };
    std::vector<Written> written;
    for (PortAddress offset : {PortAddress{DATA_REGISTER}, PortAddress{CONTROL_REGISTER}}) {
        bool touched = false;
        std::uint8_t set = 0;
        std::uint8_t clear = 0;
        for (const PinSetting& setting : settings) {
            const PinInfo& info = pinAt(setting.pin);
            if (pinRegister(info) != offset)
                continue;
            touched = true;
            const auto bit = static_cast<std::uint8_t>(1u << info.bit);
            (setting.high != info.inverted ? set : clear) |= bit;
        }
        const std::optional<std::uint8_t>& whole = offset == DATA_REGISTER ? bytes.data : bytes.control;
        if (!touched && !whole)
            continue;
        const PortAddress address = base + offset;
        // data= needs no read: the register's old value is only wanted to undo it, when
        // a control write is still to come.
        const bool dataWhole = offset == DATA_REGISTER && whole;
        const bool controlFollows = offset == DATA_REGISTER && (bytes.control || controlPinsIn(settings));
        const std::uint8_t value = offset == CONTROL_REGISTER && control           ? *control
                                   : dataWhole && !controlFollows && !readBack ? std::uint8_t{0}
                                                                               : session.read(address);
        const std::uint8_t start = dataWhole ? *whole : whole ? withControlBits(value, *whole) : value;
        if (stopSignal()) {
            for (auto undo = written.rbegin(); undo != written.rend(); ++undo)
                session.write(undo->address, undo->before);
            tellLine(std::string("set: stopped by SIG") + sigabbrev_np(stopSignal()) + " before it was done; "
                              + (written.empty() ? "nothing was written" : "what it wrote is put back"));
            return 128 + stopSignal();
        }
        const auto wanted = static_cast<std::uint8_t>((start & ~clear) | set);
        session.write(address, wanted);
        written.push_back({address, value});
        // A write that changes nothing cannot tell: the pins are at the levels asked either way.
        if (offset == DATA_REGISTER && readBack && wanted != value) {
            const std::uint8_t shown = session.read(address);
            if (shown != wanted) {
                // Inputs: the pins never moved. The register gets back what it read.
                session.write(address, value);
                char line[300];
                std::snprintf(line, sizeof line,
                              "set: the data lines of port 0x%X are inputs (control 0x%02X: bit 6 holds them on this "
                              "chip; 0x%02X written read back as 0x%02X), so pins 2-9 cannot be driven and nothing "
                              "reached them; turn them to output first (Bidirectional > In/Out in the window)",
                              base, *control, wanted, shown);
                tellLine(line);
                return EXIT_FAILED;
            }
        }
    }
    return EXIT_OK;
}

// Lines of text for standard output, each on its own: false once the reader has
// gone. A line with no room at once is dropped and counted: the recording and the
// sampling never wait for a slow reader.
bool writeOut(TraceWriter& out, std::string& text)
{
    std::size_t start = 0;
    while (start < text.size() && !out.stopped()) {
        const std::size_t end = text.find('\n', start);
        out.writeLine(std::string_view(text).substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    text.clear();
    return !out.stopped();
}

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
    if (recorder)
        recorder->setTimeUnit(command.timeUnitNs);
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
        watch.setTap(decoding.get());
        watch.setChangeLines(false);
    }
    // With nothing recorded, a watch whose decoders failed has nothing more to do.
    const auto stop = [&] { return stopSignal() != 0 || (decodingFailed && !recorder); };
    const Sampler::Outcome outcome = watch.sampler().run(stop, [&] {
        return watch.output().empty() || (outputOpen = writeOut(out, watch.output()));
    });
    if (outputOpen && !watch.output().empty())
        outputOpen = writeOut(out, watch.output());
    const std::int64_t now = watch.sampler().endedAt();
    std::uint64_t notDecoded = 0;
    if (decoding) {
        decoding->end(now);
        decoding->waitUntilDone();
        notDecoded = decoding->changesNotDecoded();
        decodingFailed = decoding->anyFailed();
        decoding.reset();
    }
    if (recorder && (outcome == Sampler::Outcome::SinkFailed || recorder->failed())) {
        tellLine(recorder->error());
        return EXIT_FAILED;
    }
    // With the reader gone there is nobody to tell.
    if (outputOpen) {
        std::string summary = watch.summary(now);
        if (out.dropped() > 0)
            summary += std::to_string(out.dropped()) + " line" + (out.dropped() == 1 ? "" : "s")
                       + " not printed: standard output was not read fast enough"
                       + (recorder ? " (the recording has every change)\n" : "\n");
        if (notDecoded > 0)
            summary += std::to_string(notDecoded) + " change" + (notDecoded == 1 ? "" : "s")
                       + " not decoded: the decoders fell behind the port\n";
        std::fputs(summary.c_str(), stderr);
    }
    return decodingFailed ? EXIT_USAGE : EXIT_OK;
}

} // namespace

// A simulated machine's ports at classic addresses are found as real ones are, by
// reading them; its other ports stand for the kernel's list.
ReadOnlyPortChoice chooseCommandPort(PortSession& session)
{
    PortSources sources = session.sources();
    std::erase_if(sources.listed, [](const PortEntry& entry) {
        return entry.origin == PortOrigin::Simulation
               && std::find(PORT_CANDIDATES.begin(), PORT_CANDIDATES.end(), entry.base) != PORT_CANDIDATES.end();
    });
    return choosePortReadOnly(session, sources);
}

bool parseVcdTimescale(const QString& text, std::int64_t& ns)
{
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
    command = PinCommand{};
    if (!arguments.positional.isEmpty()) {
        const QString name = arguments.positional.first();
        for (const CommandName& known : COMMANDS) {
            if (name == QLatin1String(known.name))
                command.kind = known.kind;
        }
    }
    const bool isWatch = command.kind == PinCommandKind::Watch;
    const bool isDecode = !arguments.positional.isEmpty() && arguments.positional.first() == QLatin1String("decode");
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
    if (command.kind == PinCommandKind::None)
        return {}; // the window, or a command of another kind
    const QStringList rest = arguments.positional.mid(1);
    if (command.kind == PinCommandKind::Set) {
        if (rest.isEmpty())
            return QStringLiteral("set: no pin given (such as: kelvaro set 2=1 14=0)");
        for (const QString& text : rest) {
            if (isByteSetting(text)) {
                if (const QString error = parseByteSetting(text, command.bytes); !error.isEmpty())
                    return error;
                continue;
            }
            PinSetting setting{};
            if (const QString error = parseSetting(text, setting); !error.isEmpty())
                return error;
            for (const PinSetting& earlier : command.settings) {
                if (earlier.pin == setting.pin)
                    return QStringLiteral("set: pin %1 is given twice").arg(setting.pin);
            }
            command.settings.push_back(setting);
        }
        if (const QString error = checkByteSettings(command.bytes, command.settings); !error.isEmpty())
            return error;
    } else if (!rest.isEmpty()) {
        return QStringLiteral("%1 takes no argument %2").arg(arguments.positional.first(), echo(rest.first()));
    }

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
    if (arguments.timescale) {
        if (!parseVcdTimescale(*arguments.timescale, command.timeUnitNs))
            return QStringLiteral("--timescale: %1 is not one of 1us, 100ns, 10ns, 1ns").arg(echo(*arguments.timescale));
        if (!arguments.vcd && arguments.decode.isEmpty())
            return QStringLiteral("--timescale goes only with watch --vcd or watch --decode");
    }
    if (!arguments.decode.isEmpty()) {
        bool list = false;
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

int runPinCommand(PortSession& session, const PinCommand& command, const PinNames& names)
{
    // A stop now ends the command in order: watch ends its file, set puts back what it wrote.
    if (command.kind != PinCommandKind::Get)
        catchStopSignals();
    // The file first: a name that cannot be used is a mistake on the command line,
    // and the port has not been touched yet.
    std::unique_ptr<PinRecorder> recorder;
    if (!command.recordPath.empty()) {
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
            return decoderBackend ? EXIT_USAGE : EXIT_FAILED;
        }
    }
    const ReadOnlyPortChoice choice = chooseCommandPort(session);
    const PortAddress base = choice.found ? choice.entry.base : PortAddress{0};
    if (base == 0) {
        // The recorder removes a file it created; one that was there stays as it was.
        tellLine("no parallel port: none named with --port, none in the kernel's list, and none answers at 0x378, 0x278 or 0x3BC");
        return EXIT_FAILED;
    }
    char used[64];
    std::snprintf(used, sizeof used, "port 0x%X", base);
    tellLine(used);
    switch (command.kind) {
    case PinCommandKind::Get:
        return get(session, base, names, command.json);
    case PinCommandKind::Set:
        return set(session, base, command.settings, command.bytes);
    case PinCommandKind::Watch: {
        if (command.input && !turnDataLinesToInput(session, base))
            return EXIT_FAILED;
        const int status = watch(session, base, names, command, recorder.get(), decoderBackend, std::move(plans));
        // The lines stay inputs, so an ECP chip stays in byte mode: said, as by the window.
        for (const std::string& note : restoreEveryEcr(session))
            tellLine(note);
        return status;
    }
    case PinCommandKind::None:
        break;
    }
    return EXIT_OK;
}
