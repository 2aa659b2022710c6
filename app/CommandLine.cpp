#include "app/CommandLine.h"

#include "port/PrintableText.h"
#include "port/PortListText.h"

#include <QCommandLineParser>
#include <algorithm>
#include <vector>

namespace {

QString Echo(const QString& text)
{
    return QString::fromStdString(QuotedText(text.toStdString()));
}

QString DefaultSimulation()
{
    return QString::fromLatin1(DEFAULT_SIMULATION.data(), DEFAULT_SIMULATION.size());
}

// One of the program's options. Apply sees every value given, in order, so that a bad
// earlier value is an error even when a later one is good; it returns false with a reason.
struct OptionRow {
    const char* name;
    const char* valueName;  // nullptr: a flag
    const char* bareValue;  // the value "--name" alone stands for; nullptr: a value is required
    const char* description; // "{default}" stands for the default simulation
    bool (*Apply)(LaunchOptions& options, const QStringList& values, QString& error);
};

const OptionRow OPTIONS[] = {
    {"simulate", "PORTS", "{default}",
     "Use simulated ports instead of the real I/O ports. PORTS is a comma-separated list of "
     "ADDRESS[/ECPBLOCK][:KIND][+DEVICE]...: ADDRESS any hexadecimal port address (378, D000, ...), "
     "ECPBLOCK as for --port; KIND spp (output only), ps2 (data lines turn to input with control bit 5, "
     "the default), bit6 (with bit 6) or ecp (an ECR that starts in standard mode, where bit 5 does "
     "nothing); +loopback plugs in a loopback plug (pins 2-6 to 15, 13, 12, 10, 11); +input powers the "
     "port on with its data lines as inputs, as an earlier run may leave them; "
     "+clock=PIN:PERIOD flips an input pin (2-13, 15) every PERIOD (such as 5ms; ns, us, ms, s). "
     "+plug=PLUG[:FAULT]... plugs in the standard, extended or data plug, with faults on its wires: "
     "cut=3-13, stuck0=3-13, stuck1=3-13, invert=3-13, short=3-13/4-12. "
     "--simulate alone means {default}; --simulate=none is a machine without a port.",
     [](LaunchOptions& options, const QStringList& values, QString& error) {
         for (const QString& value : values) {
             const QByteArray text = value.toUtf8();
             const SimulationParse ports = ParseSimulatedPorts(std::string_view(text.constData(), text.size()));
             if (!ports.ok) {
                 error = QStringLiteral("--simulate: %1").arg(QString::fromStdString(ports.error));
                 return false;
             }
             options.simulatedPorts = ports.ports;
         }
         options.simulate = true;
         return true;
     }},
    {"selftest", "PLUG", nullptr,
     "Test the port with a loopback plug, without a window: PLUG is standard (2-15 3-13 4-12 5-10 6-11), "
     "extended (2-15 16-10 17-11 14-12 1-13), data (the standard wires plus 1-7 14-8 16-9, on a "
     "bidirectional port) or a file of pairs like \"2-15 3-13\". Prints one line per wire and a "
     "summary; exit status 0 when every wire passes, 1 when one fails. --selftest=discover prints the "
     "wiring found as such a file. Unplug any other device first: the test drives the plug's outputs.",
     [](LaunchOptions& options, const QStringList& values, QString& error) {
         options.selfTest = values.constLast().trimmed();
         if (options.selfTest.isEmpty())
             error = QStringLiteral("--selftest needs a plug: standard, extended, data, discover or a file");
         return error.isEmpty();
     }},
    {"port", "PORTS", nullptr,
     "Use these ports, in this order, instead of looking for ports: a comma-separated list of "
     "ADDRESS[/ECPBLOCK] in hexadecimal, such as D000/D008. ECPBLOCK is the port's ECP block, whose third "
     "register is the ECR (the kernel's second number in /proc/sys/dev/parport/*/base-addr); default "
     "ADDRESS+400, 0 for none. Nothing is written to these ports at start-up.",
     [](LaunchOptions& options, const QStringList& values, QString& error) {
         for (const QString& value : values) {
             const QByteArray text = value.toUtf8();
             const PortListParse ports = ParsePortList(std::string_view(text.constData(), text.size()));
             if (!ports.ok) {
                 error = QStringLiteral("--port: %1").arg(QString::fromStdString(ports.error));
                 return false;
             }
             options.namedPorts = ports.ports;
         }
         return true;
     }},
    {"access", "MODE", nullptr,
     "How to reach the real ports: auto (the default) takes every port the kernel's driver offers "
     "through /dev/parportN, which needs no privilege, and direct I/O otherwise; ppdev or direct takes "
     "only that way. --simulate wins over it.",
     [](LaunchOptions& options, const QStringList& values, QString& error) {
         static const std::pair<const char*, AccessMode> MODES[] = {
             {"auto", AccessMode::Auto}, {"ppdev", AccessMode::Ppdev}, {"direct", AccessMode::Direct}};
         for (const QString& value : values) {
             const auto* found = std::find_if(std::begin(MODES), std::end(MODES),
                                              [&value](const auto& mode) { return value == QLatin1String(mode.first); });
             if (found == std::end(MODES)) {
                 error = QStringLiteral("--access: %1 is not one of auto, ppdev, direct").arg(Echo(value));
                 return false;
             }
             options.access = found->second;
         }
         return true;
     }},
    {"trace", nullptr, nullptr, "Print every register access to standard error as it happens.",
     [](LaunchOptions& options, const QStringList&, QString&) {
         options.trace = true;
         return true;
     }},
    {"names", "FILE", nullptr,
     "Name the pins from FILE: lines of PIN NAME (\"2 X step\"), # starts a comment. Shown in the window and by "
     "get, watch and recordings.",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.namesFile = values.constLast();
         return true;
     }},
    {"json", nullptr, nullptr, "get: print one JSON object.",
     [](LaunchOptions& options, const QStringList&, QString&) {
         options.pinArguments.json = true;
         return true;
     }},
    {"interval", "MS", nullptr, "watch: sample every MS milliseconds (default 1; 0: as fast as the port allows).",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pinArguments.interval = values.constLast();
         return true;
     }},
    {"duration", "S", nullptr, "watch: stop after S seconds (default: at Ctrl-C).",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pinArguments.duration = values.constLast();
         return true;
     }},
    {"vcd", "FILE", nullptr, "watch: also record every change to FILE as a VCD (for waveform viewers).",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pinArguments.vcd = values.constLast();
         return true;
     }},
    {"csv", "FILE", nullptr, "watch: also record every change to FILE as CSV.",
     [](LaunchOptions& options, const QStringList& values, QString&) {
         options.pinArguments.csv = values.constLast();
         return true;
     }},
    {"force", nullptr, nullptr, "watch: replace the recording file if it exists.",
     [](LaunchOptions& options, const QStringList&, QString&) {
         options.pinArguments.force = true;
         return true;
     }},
};

// Words that start a command instead of the window; everything after one is its own.
struct CommandWord {
    const char* name;
    const char* synopsis;
    const char* description;
};

const std::vector<CommandWord> COMMAND_WORDS = {
    {"get", "get [--json]",
     "Print the three registers and the level of every signal pin (reads only)."},
    {"set", "set PIN=LEVEL...",
     "Drive output pins (1-9, 14, 16, 17) to levels 0 or 1: the data register, then the control register, each "
     "read once and written once."},
    {"watch", "watch [--interval=MS] [--duration=S] [--vcd=FILE | --csv=FILE] [--force]",
     "Print each change of a pin with its time until Ctrl-C, then the edges of each pin and the samples."},
};

// Options the toolkit itself takes from the command line; not ours to refuse.
const char* const TOOLKIT_OPTIONS_WITH_VALUE[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "display", "style", "stylesheet",
    "geometry", "qwindowgeometry", "qwindowtitle", "qwindowicon", "session", "name", "title", "qmljsdebugger",
};
const char* const TOOLKIT_FLAGS[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// Dashes a word processor or a web page puts where "--" was typed.
bool IsDashLike(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'-' || (u >= 0x2010 && u <= 0x2015) || u == 0x2212 || u == 0xFE58 || u == 0xFE63 || u == 0xFF0D;
}

int EditDistance(const QString& a, const QString& b)
{
    std::vector<int> row(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known option closest to what was typed, or empty when none is close.
QString NearestOption(const QString& typed, const QStringList& known)
{
    int start = 0;
    while (start < typed.size() && IsDashLike(typed[start]))
        ++start;
    QString name = typed.mid(start).toLower();
    for (QChar separator : {QLatin1Char('='), QLatin1Char(':'), QLatin1Char(' ')}) {
        if (const int at = name.indexOf(separator); at > 0)
            name.truncate(at);
    }
    QString best;
    int bestDistance = std::max(1, int(name.size()) / 3) + 1;
    for (const QString& candidate : known) {
        const int distance = EditDistance(name, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    return best.isEmpty() ? QString() : QStringLiteral("--") + best;
}

QString UnknownOptionError(const QString& typed, const QStringList& known)
{
    const QString nearest = NearestOption(typed, known);
    QString error = QStringLiteral("unknown option %1").arg(Echo(typed));
    if (!nearest.isEmpty())
        error += QStringLiteral(" (did you mean %1?)").arg(nearest);
    return error + QStringLiteral("; see --help");
}

// The argument as typed that the parser reported as the unknown option NAME.
QString TypedSpelling(const QStringList& arguments, const QString& name)
{
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--"))
            break;
        QString stripped = arguments[i];
        while (stripped.startsWith(QLatin1Char('-')))
            stripped.remove(0, 1);
        if (stripped == name || stripped.startsWith(name + QLatin1Char('=')))
            return arguments[i];
    }
    return QStringLiteral("--") + name;
}

} // namespace

LaunchOptions ParseCommandLine(const QStringList& arguments)
{
    LaunchOptions options;

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Shows the level of every pin of a PC parallel port and lets you drive its outputs."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    QStringList known = {QStringLiteral("help"), QStringLiteral("help-all"), QStringLiteral("version")};
    std::vector<QCommandLineOption> ours;
    for (const OptionRow& row : OPTIONS) {
        const QString description = QString::fromUtf8(row.description).replace(QLatin1String("{default}"),
                                                                               DefaultSimulation());
        ours.emplace_back(QString::fromLatin1(row.name), description,
                          row.valueName ? QString::fromLatin1(row.valueName) : QString());
        parser.addOption(ours.back());
        known << QString::fromLatin1(row.name);
    }
    for (const char* name : TOOLKIT_OPTIONS_WITH_VALUE) {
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
    for (const CommandWord& word : COMMAND_WORDS)
        parser.addPositionalArgument(QString::fromLatin1(word.name), QString::fromUtf8(word.description),
                                     QString::fromUtf8(word.synopsis));
    // Read before any application object exists, so the parser cannot know our name.
    options.helpText = parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("kelvaro"));

    // An option that may stand alone gets its implied value, as the parser wants one.
    QStringList args = arguments;
    for (int i = 1; i < args.size() && args[i] != QLatin1String("--"); ++i) {
        for (const OptionRow& row : OPTIONS) {
            const QString name = QString::fromLatin1(row.name);
            if (row.bareValue && (args[i] == QLatin1String("--") + name || args[i] == QLatin1String("-") + name))
                args[i] = QStringLiteral("--%1=%2").arg(name, QString::fromUtf8(row.bareValue).replace(
                                                                  QLatin1String("{default}"), DefaultSimulation()));
        }
    }

    if (!parser.parse(args)) {
        const QStringList unknown = parser.unknownOptionNames();
        options.error = unknown.isEmpty()
                            ? QString::fromStdString(PrintableText(parser.errorText().toStdString(), 200))
                            : UnknownOptionError(TypedSpelling(arguments, unknown.first()), known);
        return options;
    }

    QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        const QString& first = positional.first();
        const auto word = std::find_if(COMMAND_WORDS.begin(), COMMAND_WORDS.end(),
                                       [&](const CommandWord& w) { return first == QLatin1String(w.name); });
        if (word == COMMAND_WORDS.end()) {
            // Only a typographic dash gets here looking like an option: "--" ended the options.
            options.error = !first.isEmpty() && first[0] != QLatin1Char('-') && IsDashLike(first[0])
                                ? UnknownOptionError(first, known)
                                : QStringLiteral("unknown argument %1; see --help").arg(Echo(first));
            return options;
        }
        options.command = first;
        options.commandArguments = positional.mid(1);
    }

    options.showHelp = parser.isSet(help) || parser.isSet(QStringLiteral("help-all"));
    options.showVersion = parser.isSet(version);
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (parser.isSet(ours[i]) && !OPTIONS[i].Apply(options, parser.values(ours[i]), options.error))
            return options;
    }
    // get, set and watch check their words and options; another command takes none of theirs.
    options.pinArguments.positional = options.command.isEmpty() ? QStringList()
                                                                 : QStringList(options.command) + options.commandArguments;
    options.error = ParsePinCommand(options.pinArguments, options.pinCommand);
    return options;
}
