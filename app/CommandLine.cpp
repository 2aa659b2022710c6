// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include "text/PrintableText.h"
#include "port/PortListText.h"

#include <QCommandLineParser>
#include <algorithm>
#include <vector>

namespace {

// Puts the typed text through QuotedText, so words repeated in error messages show in that
// printable, quoted form.
QString echo(const QString& text)
{
    return QString::fromStdString(QuotedText(text.toStdString()));
}

QString defaultSimulation()
{
    // DEFAULT_SIMULATION is given by pointer and length, so no terminating zero is needed.
    return QString::fromLatin1(DEFAULT_SIMULATION.data(), DEFAULT_SIMULATION.size());
}

// One of the program's options. Apply sees every value given, in order, so that a bad
// earlier value is an error even when a later one is good; it returns false with a reason.
struct OptionRow {
    // The long option's name without dashes: registered with the parser and added to the names
    // offered as suggestions.
    const char* name;
    const char* valueName;  // nullptr: a flag
    const char* bareValue;  // the value "--name" alone stands for; nullptr: a value is required
    const char* description; // "{default}" stands for the default simulation
    const char* command;     // the commands it belongs to, "watch decode" (their help tells it); nullptr: all
    // Called once, only when the option was given, with every value the parser collected.
    bool (*apply)(LaunchOptions& options, const QStringList& values, QString& error);
};

// parseCommandLine pairs its parser options with these rows by index, and applies them in this
// table's order, not the command line's.
const OptionRow OPTIONS[] = {
    {"simulate", "PORTS", "{default}",
     "Use simulated ports instead of the real I/O ports. PORTS is a comma-separated list of "
     "ADDRESS[/ECPBLOCK][:KIND][+DEVICE]...: ADDRESS any hexadecimal port address (378, D000, ...), "
     "ECPBLOCK as for --port; KIND spp (output only), ps2 (data lines turn to input with control bit 5, "
     "the default), bit6 (with bit 6) or ecp (an ECR that starts in standard mode, where bit 5 does "
     "nothing); +loopback plugs in a loopback plug (pins 2-6 to 15, 13, 12, 10, 11); +input powers the "
     "port on with its data lines as inputs, as an earlier run may leave them; "
     "+clock=PIN:PERIOD flips an input pin (2-13, 15) every PERIOD (such as 5ms; a bare number is "
     "milliseconds). +codes=CODE,CODE,...:PERIOD is a stimulus computer on the data lines: each code for "
     "PERIOD, then 0 for PERIOD, over and over, seen while the data lines are inputs (1,2,0x2A:10ms). "
     "+spi=BYTE,...:BITTIME plays the bytes as SPI (mode 0) over and over, clock on pin 10, data on 12, chip select "
     "on 13; +uart=BYTE,...:BAUD plays them as a serial line (8N1) on pin 15. "
     "+plug=PLUG[:FAULT]... plugs in the standard, extended or data plug, with faults on its wires: "
     "cut=3-13, stuck0=3-13, stuck1=3-13, invert=3-13, short=3-13/4-12. "
     "--simulate alone means {default}; --simulate=none is a machine without a port.",
     nullptr,
     [](LaunchOptions& options, const QStringList& values, QString& error) {
         // Each value is parsed in turn; the first bad one stops with its error, and the last good
         // one is kept.
         for (const QString& value : values) {
             const QByteArray text = value.toUtf8();
             const auto ports = parseSimulatedPorts(std::string_view(text.constData(), text.size()));
             if (!ports.ok()) {
                 error = QStringLiteral("--simulate: %1").arg(QString::fromStdString(ports.error()));
                 return false;
             }
             options.simulatedPorts = ports.value();
         }
         // Set whatever the values were, once all of them parsed.
         options.simulate = true;
         return true;
     }},
    {"selftest", "PLUG", nullptr,
     "Test the port with a loopback plug, without a window: PLUG is standard (2-15 3-13 4-12 5-10 6-11), "
     "extended (2-15 16-10 17-11 14-12 1-13), data (the standard wires plus 1-7 14-8 16-9, on a "
     "bidirectional port) or a file of pairs like \"2-15 3-13\". Prints one line per wire and a "
     "summary; exit status 0 when every wire passes, 1 when one fails. --selftest=discover prints the "
     "wiring found as such a file; --selftest=timing measures over the standard plug's wire 2-15 how long a "
     "write takes to reach the input and how exact an 8 ms pulse is; --selftest=capture needs no plug and "
     "only reads: it samples for 3 s as a capture would and prints the holes it saw by length, the "
     "shortest pulse that is safe and what would help. For a plug, unplug any other device first: the test "
     "drives the plug's outputs. It runs alone, never with a command.",
     nullptr,
     [](LaunchOptions& options, const QStringList& values, QString& error) {
         // Only the last value counts; trimmed, so "--selftest= " is empty and refused.
         options.selfTest = values.constLast().trimmed();
         if (options.selfTest.isEmpty())
             error = QStringLiteral("--selftest needs a plug: standard, extended, data, discover, timing, capture or a file");
         // True exactly when no error was written.
         return error.isEmpty();
     }},
    {"port", "PORTS", nullptr,
     "Use these ports, in this order, instead of looking for ports: a comma-separated list of "
     "ADDRESS[/ECPBLOCK] in hexadecimal, such as D000/D008. ECPBLOCK is the port's ECP block, whose third "
     "register is the ECR (the kernel's second number in /proc/sys/dev/parport/*/base-addr); default "
     "ADDRESS+400, 0 for none. Nothing is written to these ports at start-up.",
     nullptr,
     [](LaunchOptions& options, const QStringList& values, QString& error) {
         for (const QString& value : values) {
             const QByteArray text = value.toUtf8();
             // As for --simulate: any bad value is an error, and the last list is the one used.
             const auto ports = parsePortList(std::string_view(text.constData(), text.size()));
             if (!ports.ok()) {
                 error = QStringLiteral("--port: %1").arg(QString::fromStdString(ports.error()));
                 return false;
             }
             options.namedPorts = ports.value();
         }
         return true;
     }},
    {"access", "MODE", nullptr,
     "How to reach the real ports: auto (the default) takes every port the kernel's driver offers "
     "through /dev/parportN, which needs no privilege, and direct I/O otherwise; ppdev or direct takes "
     "only that way. --simulate wins over it.",
     nullptr,
     [](LaunchOptions& options, const QStringList& values, QString& error) {
         // Matched exactly and case-sensitively, so "Auto" is refused; the last good value wins.
         static const std::pair<const char*, AccessMode> MODES[] = {
             {"auto", AccessMode::Auto}, {"ppdev", AccessMode::Ppdev}, {"direct", AccessMode::Direct}};
         for (const QString& value : values) {
             const auto* found = std::find_if(std::begin(MODES), std::end(MODES),
                                              [&value](const auto& mode) { return value == QLatin1String(mode.first); });
             if (found == std::end(MODES)) {
                 error = QStringLiteral("--access: %1 is not one of auto, ppdev, direct").arg(echo(value));
                 return false;
             }
             options.access = found->second;
         }
         return true;
     }},
    {"trace", nullptr, nullptr, "Print every register access to standard error as it happens.", nullptr,
     [](LaunchOptions& options, const QStringList&, QString&) {
         options.trace = true;
         return true;
     }},
    {"names", "FILE", nullptr,
     "Name the pins from FILE: lines of PIN NAME (\"2 X step\"), # starts a comment. Shown in the window and by "
     "get, watch and recordings.",
     nullptr,
     [](LaunchOptions& options, const QStringList& values, QString&) {
         // The last --names wins.
         options.namesFile = values.constLast();
         return true;
     }},
    {"json", nullptr, nullptr, "Print one JSON object.", "get",
     [](LaunchOptions& options, const QStringList&, QString&) {
         options.pinArguments.json = true;
         return true;
     }},
    {"interval", "MS", nullptr,
     "Sample every MS milliseconds, or a time such as 250us (default 1; 0: as fast as the port allows).", "watch",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         // Kept as typed; the value is read later, when parsePinCommand receives pinArguments.
         options.pinArguments.interval = values.constLast();
         return true;
     }},
    {"duration", "S", nullptr, "Stop after S seconds, or a time such as 250ms (default: at Ctrl-C); with --trigger, "
     "counted from the trigger.", "watch",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pinArguments.duration = values.constLast();
         return true;
     }},
    {"vcd", "FILE", nullptr, "Also record every change to FILE as a VCD (for waveform viewers).", "watch",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pinArguments.vcd = values.constLast();
         return true;
     }},
    {"csv", "FILE", nullptr, "Also record every change to FILE as CSV.", "watch",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pinArguments.csv = values.constLast();
         return true;
     }},
    {"force", nullptr, nullptr, "Replace the recording file if it exists.", "watch",
     [](LaunchOptions& options, const QStringList&, QString&) {
         options.pinArguments.force = true;
         return true;
     }},
    {"verbose", nullptr, nullptr,
     "When a decoder fails: after its one line, the decoder's own report (a Python traceback) in full.", "decode",
     [](LaunchOptions& options, const QStringList&, QString&) {
         options.pinArguments.verbose = true;
         return true;
     }},
    {"bytes", nullptr, nullptr, "Print each change of a register as a byte (data 0x00->0x2A), not per pin.", "watch",
     [](LaunchOptions& options, const QStringList&, QString&) {
         options.pinArguments.bytes = true;
         return true;
     }},
    {"input", nullptr, nullptr,
     "Turn the data lines to input first (after the bidirectional test), to receive codes on them; they "
     "stay inputs.",
     "watch",
     [](LaunchOptions& options, const QStringList&, QString&) {
         options.pinArguments.input = true;
         return true;
     }},
    {"width", "TIME", nullptr,
     "How long the code stays on the data lines, over 0 and up to an hour: a time such as 500us, or "
     "milliseconds as a bare number (default 8).",
     "pulse",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         // Kept as text for parsePulseCommand, which receives pulseArguments.
         options.pulseArguments.width = values.constLast();
         return true;
     }},
    {"count", "N", nullptr, "Send N pulses, one every --every.", "pulse",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pulseArguments.count = values.constLast();
         return true;
     }},
    {"every", "TIME", nullptr,
     "The time from the start of one pulse to the next, longer than --width: a time such as 1s, or "
     "milliseconds as a bare number; a late pulse moves the rest of the series.",
     "pulse",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pulseArguments.every = values.constLast();
         return true;
     }},
    {"rest", "BYTE", nullptr,
     "The byte between pulses (42, 0x2A or 0b101010; default: what the data register holds); not the code.",
     "pulse",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pulseArguments.rest = values.constLast();
         return true;
     }},
    {"accept-codes", nullptr, nullptr,
     "Start the window with Options > Accept codes from programs on: programs send codes and read the pins "
     "through the window's port on a Unix socket, with the protocol of serve; --socket and --socket-group "
     "choose the socket as for serve.",
     nullptr,
     [](LaunchOptions& options, const QStringList&, QString&) {
         // parseCommandLine refuses this flag together with --selftest.
         options.serveArguments.acceptCodes = true;
         return true;
     }},
    {"socket", "PATH", nullptr,
     "Listen on the Unix socket PATH (default: kelvaro.sock in $XDG_RUNTIME_DIR); none: standard input alone, "
     "and the server ends where it ends. Also for the window's --accept-codes.",
     "serve",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.serveArguments.socket = values.constLast();
         return true;
     }},
    {"socket-group", "NAME", nullptr,
     "Open the socket to the members of group NAME too (mode 0660; without it 0600, the user alone). Also for "
     "the window's --accept-codes.",
     "serve",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.serveArguments.socketGroup = values.constLast();
         return true;
     }},
    {"timescale", "UNIT", nullptr,
     "The time unit: 1us, 100ns, 10ns or 1ns. watch: that of its VCD (default 1us, which opens at once in "
     "PulseView), and of its decoders' samples. decode: the decoders get one sample a unit (default: the "
     "recording's own).",
     "watch decode",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         // Checked in parseCommandLine through parseVcdTimescale, before the decode command is
         // parsed.
         options.pinArguments.timescale = values.constLast();
         return true;
     }},
    {"max-gap", "TIME", nullptr,
     "A stretch without a sample longer than the interval plus TIME is a gap: counted, marked in the "
     "recording and reported at the end, with the longest stretch between two samples, gap or not "
     "(default 1ms; a bare number is milliseconds). With --decode the default is the longest hole "
     "the decoders survive (half a bit of a UART, half a clock period of a bus), said in the first line.",
     "watch",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pinArguments.maxGap = values.constLast();
         return true;
     }},
    {"trigger", "WHEN", nullptr,
     "Start the capture when a pin rises or falls (11:rise, 14:fall) or when a register, as read, "
     "holds a value under a mask (data=0x2A/0xFF, status=0x80/0x80; a mask of pin bits only); "
     "--duration counts from there.",
     "watch",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pinArguments.trigger = values.constLast();
         return true;
     }},
    {"stop-trigger", "WHEN", nullptr,
     "End the capture where WHEN happens, in the forms of --trigger (a register value: where it comes to "
     "hold); with --trigger, only after it.",
     "watch",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pinArguments.stopTrigger = values.constLast();
         return true;
     }},
    {"pre", "TIME", nullptr, "With --trigger: keep TIME before the trigger too, such as 10ms (a bare number is milliseconds), "
     "at most 60s and 4194304 changes held in memory; the summary says when less was kept.", "watch",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pinArguments.pre = values.constLast();
         return true;
     }},
    {"decode", "DECODER", nullptr,
     "Read the pins through a protocol decoder of libsigrokdecode, in the form of sigrok-cli -P with pin numbers "
     "(1-17) for channels: DECODER:CHANNEL=PIN...:OPTION=VALUE..., such as spi:clk=2:mosi=3:cs=4 or "
     "uart:rx=11:baudrate=9600; a decoder after a comma reads the one before it (spi:clk=2:mosi=3,spiflash). "
     "May be repeated. Each annotation is a line: start and end in seconds, decoder, class and text. "
     "--decode=list lists the decoders with their channels and options.",
     "watch decode",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         // Every value is kept in order, unlike the options above, since --decode may be repeated.
         options.pinArguments.decode = values;
         return true;
     }},
    {"realtime", nullptr, nullptr,
     "Ask for real-time scheduling (SCHED_FIFO): pulse, serve and --selftest go on without it when it is refused; "
     "watch and the window's sampler (with memory locked, so that a busy machine does not make it miss "
     "changes) end with status 1. Needs root, or CAP_SYS_NICE, CAP_IPC_LOCK and CAP_SYS_RESOURCE; asked for "
     "before privileges are dropped.",
     nullptr,
     [](LaunchOptions& options, const QStringList&, QString&) {
         // One flag feeds two places: the pulse command's arguments and the options the window and
         // other commands read.
         options.pulseArguments.realtime = true;
         options.realtime = true;
         return true;
     }},
};

// How every time and byte is written, told once at the end of the help.
constexpr const char* VALUE_FORMS =
    "Times are a number, decimals allowed, with ns, us, ms or s (8ms, 0.5s, 250us); a bare number is in the "
    "unit its option names. Bytes, masks and codes are 42, 0x2A or 0b101010.";

// Words that start a command instead of the window; everything after one is its own.
struct CommandWord {
    // The word that starts the command, matched exactly against the first positional argument.
    const char* name;
    // The command's usage line after "kelvaro [options] ".
    const char* synopsis;
    // Shown as the positional argument's text in the program help and as the description in the
    // command's own help.
    const char* description;
};

// Its order is that of the usage lines and of the help's Arguments, and it is also the list of
// commands offered as suggestions.
const std::vector<CommandWord> COMMAND_WORDS = {
    {"get", "get [--json]",
     "Print the three registers and the level of every signal pin (reads only)."},
    {"set", "set PIN=LEVEL...",
     "Drive output pins (1-9, 14, 16, 17) to levels 0 or 1: the data register, then the control register, each "
     "read once and written once. data=BYTE (42, 0x2A, 0b101010) writes the data register whole; control=BITS "
     "(0x00-0x0F) the four control bits that carry pins."},
    {"watch",
     "watch [--interval=MS] [--duration=S] [--vcd=FILE [--timescale=UNIT] | --csv=FILE] [--force] [--bytes] "
     "[--input] [--max-gap=TIME] [--trigger=WHEN [--pre=TIME]] [--stop-trigger=WHEN] [--decode=DECODER:CHANNEL=PIN...]",
     "Print each change of a pin with its time until Ctrl-C, then the edges of each pin, the samples, the "
     "gaps and the longest stretch between two samples."},
    {"decode", "decode FILE --decode=DECODER:CHANNEL=PIN... [--timescale=UNIT] [--verbose] | decode --decode=list",
     "Read a recording Kelvaro wrote (VCD or CSV) through protocol decoders and print each annotation with its "
     "time; --decode=list lists the decoders installed. Touches no port."},
    {"pulse", "pulse CODE [--width=TIME] [--count=N --every=TIME] [--rest=BYTE] [--realtime]",
     "Put an event code (0-255: 42, 0x2A, 0b101010) on the data lines for --width, then the byte that was there "
     "before; prints the widths measured."},
    {"serve", "serve [--socket=PATH|none] [--socket-group=NAME] [--realtime]",
     "Hold the port and take requests from programs, one per line, on a Unix socket and on standard input: hello, "
     "ping, get, set, pulse CODE [WIDTH], watch, unwatch, help. Each answer is one line with the times of the "
     "writes; see the README or the manual page for the protocol."},
};

// A word that stands for a recording to show rather than a mistyped command: a path, or
// a name with a recording's ending.
bool namesRecording(const QString& word)
{
    // Any slash makes a path, so "./watch" is a recording while "watch" is the command; the
    // endings are compared regardless of case.
    return word.contains(QLatin1Char('/')) || word.endsWith(QLatin1String(".vcd"), Qt::CaseInsensitive)
           || word.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
}

// Options the toolkit itself takes from the command line; not ours to refuse.
const char* const TOOLKIT_OPTIONS_WITH_VALUE[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "display", "style", "stylesheet",
    "geometry", "qwindowgeometry", "qwindowtitle", "qwindowicon", "session", "name", "title", "qmljsdebugger",
};
// Toolkit options that take no value; registered hidden so the parser accepts them.
const char* const TOOLKIT_FLAGS[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Dashes a word processor or a web page puts where "--" was typed.
bool isDashLike(QChar c)
{
    const char16_t u = c.unicode();
    // Accepts the ASCII hyphen as well as a handful of Unicode dash, minus and hyphen code points.
    return u == u'-' || (u >= 0x2010 && u <= 0x2015) || u == 0x2212 || u == 0xFE58 || u == 0xFE63 || u == 0xFF0D;
}

// Edits from one word to the other; two neighbouring letters swapped ("wacth") count as one.
int editDistance(const QString& a, const QString& b)
{
    // A table of (a.size()+1) by (b.size()+1) cells, row after row: cell (i, j) is the distance
    // between the first i characters of a and the first j of b.
    const qsizetype columns = b.size() + 1;
    std::vector<int> d((a.size() + 1) * columns);
    const auto at = [&d, columns](qsizetype i, qsizetype j) -> int& { return d[i * columns + j]; };
    // Turning a prefix of i characters into the empty string takes i deletions.
    for (qsizetype i = 0; i <= a.size(); ++i)
        at(i, 0) = int(i);
    // Likewise, building j characters from nothing takes j insertions.
    for (qsizetype j = 0; j <= b.size(); ++j)
        at(0, j) = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of a deletion, an insertion, or a substitution (free when the
            // characters match).
            at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
            // A swap of two neighbours costs one: for "wacth" and "watch" at i = j = 4, 't' and
            // 'c' cross, so cell (2, 2) plus 1 gives 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
        }
    }
    // The bottom-right cell compares both words in full.
    return at(a.size(), b.size());
}

// The known word closest to what was typed (lower case), or empty when none is close.
QString nearestWord(const QString& name, const QStringList& known)
{
    QString best;
    // A candidate must lie below max(1, length/3) + 1: for "wacth" (5 letters) that is 2, so one
    // edit at most; for 9 letters up to three. Being strictly less, a tie keeps the first
    // candidate in the list.
    int bestDistance = std::max(1, int(name.size()) / 3) + 1;
    for (const QString& candidate : known) {
        const int distance = editDistance(name, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

// The known option closest to what was typed, or empty when none is close.
QString nearestOption(const QString& typed, const QStringList& known)
{
    int start = 0;
    // Leading dashes, typographic ones included, are skipped before comparing.
    while (start < typed.size() && isDashLike(typed[start]))
        ++start;
    QString name = typed.mid(start).toLower();
    // The name is cut at its first '=', ':' or space, so "--simulat=378" compares "simulat"; a
    // separator at position 0 is left alone, so the name never becomes empty this way.
    for (QChar separator : {QLatin1Char('='), QLatin1Char(':'), QLatin1Char(' ')}) {
        if (const int at = name.indexOf(separator); at > 0)
            name.truncate(at);
    }
    const QString best = nearestWord(name, known);
    return best.isEmpty() ? QString() : QStringLiteral("--") + best;
}

QString unknownArgumentError(const QString& typed)
{
    QStringList commands;
    for (const CommandWord& word : COMMAND_WORDS)
        commands << QString::fromLatin1(word.name);
    // Lower-cased before comparing, so "Wacth" suggests watch.
    const QString nearest = nearestWord(typed.toLower(), commands);
    QString error = QStringLiteral("unknown argument %1").arg(echo(typed));
    if (!nearest.isEmpty())
        error += QStringLiteral(" (did you mean %1?)").arg(nearest);
    return error + QStringLiteral("; see --help");
}

QString unknownOptionError(const QString& typed, const QStringList& known)
{
    const QString nearest = nearestOption(typed, known);
    QString error = QStringLiteral("unknown option %1").arg(echo(typed));
    if (!nearest.isEmpty())
        error += QStringLiteral(" (did you mean %1?)").arg(nearest);
    return error + QStringLiteral("; see --help");
}

// The argument as typed that the parser reported as the unknown option NAME.
QString typedSpelling(const QStringList& arguments, const QString& name)
{
    // Starts after the program name and stops at "--", beyond which nothing is an option.
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            break;
        QString stripped = arguments[i];
        // Any number of leading ASCII dashes are stripped, since "-simulat" and "--simulat" are
        // both long options here.
        while (stripped.startsWith(QLatin1Char('-')))
            stripped.remove(0, 1);
        if (stripped == name || stripped.startsWith(name + QLatin1Char('=')))
            return arguments[i];
    }
    // Not found as typed: shows the name with two dashes.
    return QStringLiteral("--") + name;
}

// "--simulate[=PORTS]" for an option whose value may be left out, "--port <PORTS>" as
// the parser shows the others.
QString optionSyntax(const OptionRow& row)
{
    const QString name = QStringLiteral("--") + QLatin1String(row.name);
    if (!row.valueName)
        return name;
    // Example: simulate gives "--simulate[=PORTS]", port gives "--port=PORTS", trace just
    // "--trace".
    return row.bareValue ? QStringLiteral("%1[=%2]").arg(name, QLatin1String(row.valueName))
                         : QStringLiteral("%1=%2").arg(name, QLatin1String(row.valueName));
}

QString description(const OptionRow& row, bool nameItsCommand)
{
    // The placeholder is replaced by the default simulation text.
    QString text = QString::fromUtf8(row.description).replace(QLatin1String("{default}"), defaultSimulation());
    // In the program help an option of some commands names them first: --timescale becomes "watch
    // and decode: the time unit...".
    if (nameItsCommand && row.command) {
        text[0] = text[0].toLower();
        text.prepend(QString::fromLatin1(row.command).replace(QLatin1Char(' '), QLatin1String(" and "))
                     + QStringLiteral(": "));
    }
    return text;
}

// The parser's help shows "--simulate <PORTS>" as if the value were needed; the same
// width with brackets keeps its columns.
QString markOptionalValues(QString help)
{
    for (const OptionRow& row : OPTIONS) {
        // Only rows with both a bare value and a value name qualify. "  --simulate <PORTS>" and "
        // --simulate[=PORTS]" are the same length, so the help's columns stay aligned.
        if (row.bareValue && row.valueName)
            help.replace(QStringLiteral("  --%1 <%2>").arg(QLatin1String(row.name), QLatin1String(row.valueName)),
                         QStringLiteral("  --%1[=%2]").arg(QLatin1String(row.name), QLatin1String(row.valueName)));
    }
    return help;
}

// The parser's help with our usage lines in place of its one.
QString withUsage(const QString& help, const QStringList& usage)
{
    QString lines = QStringLiteral("Usage: ") + usage.join(QStringLiteral("\n       "));
    // Everything before the help's first newline, the parser's own usage line, is dropped; further
    // usage lines are indented seven spaces to sit under the text after "Usage: ".
    return lines + help.mid(help.indexOf(QLatin1Char('\n')));
}

// The options the window and every command take alike (--selftest is a run of its own,
// --accept-codes the window's).
bool sharedWithCommands(const OptionRow& row)
{
    // This leaves simulate, port, access, trace, names and realtime: the rows with no command,
    // minus selftest and accept-codes.
    return !row.command && qstrcmp(row.name, "selftest") != 0 && qstrcmp(row.name, "accept-codes") != 0;
}

// Items joined on lines of at most 79 characters, as the parser lays out its own columns.
QString wrapped(const QStringList& items, const QString& joiner, const QString& indent = {})
{
    QString result;
    QString line;
    for (const QString& item : items) {
        // A line is closed when adding the joiner and the next item would pass 79 characters; it
        // ends with the joiner trimmed, "," for ", ". An item longer than 79 still goes on a line
        // of its own.
        if (!line.isEmpty() && line.size() + joiner.size() + item.size() > 79) {
            result += line + joiner.trimmed() + QLatin1Char('\n');
            line.clear();
        }
        // The indent only starts a line; later items follow the joiner.
        line += line.isEmpty() ? indent + item : joiner + item;
    }
    return result + line;
}

QString wrapped(const QString& text)
{
    // Words split on spaces with empty parts skipped, so runs of spaces become one.
    return wrapped(text.split(QLatin1Char(' '), Qt::SkipEmptyParts), QStringLiteral(" "));
}

// What --help-all adds: the toolkit's options that pass through to it.
QString toolkitOptionsHelp()
{
    QStringList names;
    for (const char* name : TOOLKIT_OPTIONS_WITH_VALUE)
        names << QStringLiteral("-%1 VALUE").arg(QLatin1String(name));
    for (const char* name : TOOLKIT_FLAGS)
        names << QStringLiteral("-%1").arg(QLatin1String(name));
    return QStringLiteral("\nOptions of the Qt toolkit, passed on to it (see the Qt documentation):\n") +
           wrapped(names, QStringLiteral(", "), QStringLiteral("  ")) + QLatin1Char('\n');
}

// "kelvaro watch --help": the command's own options, the shared ones named.
QString commandHelp(const CommandWord& word)
{
    // This parser never parses; it only lays out the command's help.
    QCommandLineParser parser;
    parser.setApplicationDescription(wrapped(QString::fromUtf8(word.description)));
    parser.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Displays this help.")));
    QStringList shared;
    for (const OptionRow& row : OPTIONS) {
        // The row's command list is split on spaces and matched exactly, so the "watch decode"
        // rows appear in both commands' help; the shared rows are named only by their syntax.
        if (row.command && QString::fromLatin1(row.command).split(QLatin1Char(' ')).contains(QLatin1String(word.name)))
            parser.addOption(QCommandLineOption(QString::fromLatin1(row.name), description(row, false),
                                                row.valueName ? QString::fromLatin1(row.valueName) : QString()));
        else if (sharedWithCommands(row))
            shared << optionSyntax(row);
    }
    const QString usage = QStringLiteral("kelvaro [options] ") + QString::fromUtf8(word.synopsis);
    // The command's usage, its options, the shared options wrapped to 79 columns, then the forms
    // of times and bytes.
    return withUsage(parser.helpText(), {usage}) +
           QStringLiteral("\nThe options of the ports, as for the window (see kelvaro --help):\n") +
           wrapped(shared, QStringLiteral(", "), QStringLiteral("  ")) + QStringLiteral("\n\n") +
           wrapped(QString::fromLatin1(VALUE_FORMS)) + QLatin1Char('\n');
}

} // namespace

LaunchOptions parseCommandLine(const QStringList& arguments)
{
    LaunchOptions options;

    QCommandLineParser parser;
    // Single-dash words are long options, so "-simulate" equals "--simulate" and the toolkit's
    // "-platform" is understood.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Shows the level of every pin of a PC parallel port and lets you drive its outputs."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Every name registered here is a candidate when suggesting the nearest option.
    QStringList known = {QStringLiteral("help"), QStringLiteral("help-all"), QStringLiteral("version")};
    // Kept in OPTIONS order, so ours[i] and OPTIONS[i] stay the same option.
    std::vector<QCommandLineOption> ours;
    for (const OptionRow& row : OPTIONS) {
        ours.emplace_back(QString::fromLatin1(row.name), description(row, true),
                          row.valueName ? QString::fromLatin1(row.valueName) : QString());
        parser.addOption(ours.back());
        known << QString::fromLatin1(row.name);
    }
    for (const char* name : TOOLKIT_OPTIONS_WITH_VALUE) {
        // Registered hidden so the parser does not refuse them; their values are not read here.
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
        known << QString::fromLatin1(name);
    }
    for (const char* name : TOOLKIT_FLAGS) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
        known << QString::fromLatin1(name);
    }
    // One usage line per way to run the program, not the commands run together.
    QStringList usage = {QStringLiteral("kelvaro [options]")};
    for (const CommandWord& word : COMMAND_WORDS) {
        // These positional arguments only describe the commands in the help; the parsed words are
        // matched against COMMAND_WORDS below.
        parser.addPositionalArgument(QString::fromLatin1(word.name), QString::fromUtf8(word.description));
        usage << QStringLiteral("kelvaro [options] ") + QString::fromUtf8(word.synopsis);
    }
    // Recordings to show: a way to run the window, not a command (the help's Arguments are the commands).
    usage << QStringLiteral("kelvaro [options] FILE.vcd|FILE.csv... [--decode=DECODER:CHANNEL=PIN...]");
    usage << QStringLiteral("kelvaro [options] --selftest=PLUG") << QStringLiteral("kelvaro COMMAND --help");
    // Put together only when asked for: it is the costliest part of reading the options.
    const auto programHelp = [&] {
        return markOptionalValues(withUsage(parser.helpText(), usage)) +
               QStringLiteral("\n\"kelvaro COMMAND --help\" shows the options of one command.\n\n") +
               wrapped(QString::fromLatin1(VALUE_FORMS)) + QLatin1Char('\n');
    };

    // An option that may stand alone gets its implied value, as the parser wants one.
    QStringList args = arguments;
    // The parser wants a value for an option declared with one, so a bare "--simulate" or
    // "-simulate" becomes "--simulate=" plus the default. Only arguments before "--" are
    // rewritten.
    for (int i = 1; i < args.size() && args[i] != QLatin1String("--"); ++i) {
        for (const OptionRow& row : OPTIONS) {
            const QString name = QString::fromLatin1(row.name);
            if (row.bareValue && (args[i] == QLatin1String("--") + name || args[i] == QLatin1String("-") + name))
                args[i] = QStringLiteral("--%1=%2").arg(name, QString::fromUtf8(row.bareValue).replace(
                                                                  QLatin1String("{default}"), defaultSimulation()));
        }
    }

    // An unknown option is reported as the user typed it, from the unrewritten arguments, with a
    // suggestion; any other parser error is made printable and cut to 200 characters.
    if (!parser.parse(args)) {
        const QStringList unknown = parser.unknownOptionNames();
        options.error = unknown.isEmpty()
                            ? QString::fromStdString(printableText(parser.errorText().toStdString(), 200))
                            : unknownOptionError(typedSpelling(arguments, unknown.first()), known);
        return options;
    }

    QStringList positional = parser.positionalArguments();
    const CommandWord* commandWord = nullptr;
    if (!positional.isEmpty()) {
        const QString& first = positional.first();
        const auto word = std::find_if(COMMAND_WORDS.begin(), COMMAND_WORDS.end(),
                                       [&](const CommandWord& w) { return first == QLatin1String(w.name); });
        // With no command word, all positional arguments must name recordings for the window to
        // show them.
        if (word == COMMAND_WORDS.end() && std::all_of(positional.begin(), positional.end(), namesRecording)) {
            options.recordings = positional;
        } else if (word == COMMAND_WORDS.end()) {
            // Beside recordings, the word that is none.
            const QString stray = namesRecording(first)
                                      ? *std::find_if_not(positional.begin(), positional.end(), namesRecording)
                                      : first;
            // Only a typographic dash gets here looking like an option: "--" ended the options.
            options.error = !stray.isEmpty() && stray[0] != QLatin1Char('-') && isDashLike(stray[0])
                                ? unknownOptionError(stray, known)
                                : unknownArgumentError(stray);
            return options;
        } else {
            commandWord = &*word;
            options.command = first;
            // Everything after the command word is the command's own.
            options.commandArguments = positional.mid(1);
        }
    }

    options.showHelp = parser.isSet(help) || parser.isSet(QStringLiteral("help-all"));
    if (options.showHelp)
        options.helpText = commandWord ? commandHelp(*commandWord) : programHelp();
    if (parser.isSet(QStringLiteral("help-all")))
        options.helpText += toolkitOptionsHelp();
    options.showVersion = parser.isSet(version);
    // Rows are applied in table order; the first that fails leaves its error in options.error and
    // ends the parse.
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (parser.isSet(ours[i]) && !OPTIONS[i].apply(options, parser.values(ours[i]), options.error))
            return options;
    }
    // Help returns before the cross-checks below, so "kelvaro pulse --help" works without a code.
    if (options.showHelp)
        return options; // a command's own words need not be complete to ask for its help
    // The plug test is a run of its own: a command beside it would never run.
    if (!options.selfTest.isEmpty() && !options.command.isEmpty()) {
        options.error = QStringLiteral("--selftest runs on its own, not with the command %1: give them to two runs")
                            .arg(options.command);
        return options;
    }
    if (!options.selfTest.isEmpty() && options.serveArguments.acceptCodes) {
        options.error = QStringLiteral("--accept-codes is for the window; --selftest runs without one");
        return options;
    }
    // Decoders given with recordings are theirs, not a command's.
    if (!options.recordings.isEmpty()) {
        // Decoders given beside recordings move to the recordings, and the command's list is
        // emptied so the command parsers below never see them.
        options.recordingDecoders = options.pinArguments.decode;
        options.pinArguments.decode.clear();
        std::vector<DecoderRequest> requests;
        bool list = false;
        // The decoders are checked here; --decode=list, valid for decode alone, is refused with
        // recordings.
        if (QString error = parseDecodeOptions(options.recordingDecoders, requests, list); !error.isEmpty() || list) {
            options.error = list ? QStringLiteral("--decode=list goes with decode alone: kelvaro decode --decode=list") : error;
            return options;
        }
    }
    // get, set and watch check their words and options; another command takes none of theirs.
    options.pinArguments.positional = options.command.isEmpty() ? QStringList()
                                                                 : QStringList(options.command) + options.commandArguments;
    // The pin, pulse, decode and serve parsers run in that order, each only while no error has
    // been found.
    options.error = parsePinCommand(options.pinArguments, options.pinCommand);
    if (options.error.isEmpty())
        options.error = parsePulseCommand(options.pinArguments.positional, options.pulseArguments,
                                          !options.selfTest.isEmpty(), options.pulseCommand);
    if (options.error.isEmpty()) {
        std::optional<std::int64_t> unit;
        std::int64_t ns = 0;
        if (options.pinArguments.timescale) {
            // The timescale becomes nanoseconds; left unset, unit stays empty and the decoders get
            // the recording's own unit.
            if (!parseVcdTimescale(*options.pinArguments.timescale, ns)) {
                options.error = QStringLiteral("--timescale: %1 is not one of 1us, 100ns, 10ns, 1ns")
                                    .arg(echo(*options.pinArguments.timescale));
                return options;
            }
            unit = ns;
        }
        options.error = parseDecodeCommand(options.pinArguments.positional, options.pinArguments.decode, unit,
                                           options.decodeCommand);
        // Copied whatever the decode parse returned.
        options.decodeCommand.verbose = options.pinArguments.verbose;
    }
    if (options.error.isEmpty())
        options.error = parseServeCommand(options.pinArguments.positional, options.serveArguments, options.serveCommand);
    return options;
}
