// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"
#include "kelvaro/Version.h"
#include "app/CommandLine.h"
#include "app/DisplayCheck.h"
#include "app/PinCommands.h"
#include "board/PinNamesSetting.h"
#include "app/SelfTestCommand.h"
#include "app/ServeCommand.h"
#include "port/AccessChoice.h"
#include "port/IoPortBackend.h"
#include "text/PrintableText.h"
#include "port/Realtime.h"
#include "port/KernelPortList.h"
#include "port/Privileges.h"
#include "port/Realtime.h"
#include "port/RecordingPort.h"
#include "port/PortDiscovery.h"
#include "sim/SimulatedPort.h"
#include "port/TraceWriter.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace {

// One line, whatever the text holds: no control character reaches the terminal.
void printLine(std::FILE* stream, const QString& text)
{
    const std::string line = printableText(text.toStdString(), std::string::npos);
    std::fprintf(stream, "kelvaro: %s\n", QString::fromStdString(line).toLocal8Bit().constData());
}

// Under sudo (pkexec, doas) HOME still names root's home, which the user we became
// cannot write. Anyone else's HOME is theirs to choose and is left alone.
void useHomeOf(const UnprivilegedIdentity& user)
{
    const passwd* entry = getpwuid(user.uid);
    if (entry && entry->pw_dir && *entry->pw_dir)
        setenv("HOME", entry->pw_dir, 1);
}

// The window wakes twenty times a second for as long as it is open. Qt's own event
// loop does that with less than half the work of the GLib one, and nothing here
// needs GLib's: no GTK dialogs, no GLib-based libraries. QT_NO_GLIB set to empty
// brings it back.
void useQtEventLoop()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

// A person who started the program from a desktop menu sees no standard error.
void showStartupError(int& argc, char** argv, const QStringList& arguments, const QString& message)
{
    const DisplayEnvironment environment = currentDisplayEnvironment(arguments);
    if (!displayProblem(arguments, environment).isEmpty())
        return;
    usePlatformToChoose(arguments, environment);
    std::optional<DisplayGuard> guard(std::in_place, EXIT_NO_PORT);
    Application app(argc, argv);
    guard.reset();
    app.setStartupBoxes(!Application::isHeadlessPlatform(Application::platformName()));
    app.showStartupError(message);
}

// ppdev where the kernel offers it, else direct I/O, as --access allows. Ports left
// out are named on standard error; a refusal says what to do.
PortBackend* openRealPorts(AccessMode mode, const PortSources& sources, PpdevBackend& ppdev,
                           IoPortBackend& direct, QString& refusal)
{
    AccessSetup setup;
    setup.requestDirect = [&sources] { return requestPortPermission(portWindows(sources)); };
    const AccessChoice choice = chooseAccess(mode, kernelPortsOf(sources.listed), ppdev, setup);
    for (const std::string& note : choice.notes)
        printLine(stderr, QString::fromStdString(note));
    switch (choice.path) {
    case AccessChoice::Ppdev:
        return &ppdev;
    case AccessChoice::Direct:
        return &direct;
    case AccessChoice::None:
        break;
    }
    refusal = QString::fromStdString(choice.refusal);
    if (refusal.isEmpty())
        refusal = QStringLiteral("No way to reach a parallel port was found. Use --simulate to try kelvaro without one.");
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit (ulimit -f) a write then fails with EFBIG and a recording
    // ends as on a full disk: a message and whole lines, not a silent kill mid-line.
    std::signal(SIGXFSZ, SIG_IGN);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const LaunchOptions options = parseCommandLine(arguments);

    for (const QString& warning : options.warnings)
        printLine(stderr, warning);
    if (!options.error.isEmpty()) {
        printLine(stderr, options.error);
        return EXIT_BAD_COMMAND_LINE;
    }
    if (options.showHelp) {
        std::fputs(options.helpText.toLocal8Bit().constData(), stdout);
        return EXIT_CLOSED;
    }
    if (options.showVersion) {
        std::puts("kelvaro " KELVARO_VERSION);
        return EXIT_CLOSED;
    }

    const bool isCommand = options.pinCommand.kind != PinCommandKind::None || options.pulseCommand.requested
                           || options.serveCommand.requested;
    // These time pulses: real-time scheduling for the process, asked for below.
    const bool timesPulses = options.pulseCommand.requested || options.serveCommand.requested;

    // Known before any port is touched: an unclear invoking user must not leave us root.
    const Result<InvokingUser> invoking = findInvokingUser();
    if (!invoking) {
        printLine(stderr, QString::fromStdString(invoking.error()));
        return EXIT_NO_PORT;
    }
    const InvokingUser& user = invoking.value();

    // Decoding a recording touches no port: only the file, read as the invoking user.
    const uid_t startedAs = getuid();
    if (options.decodeCommand.requested) {
        if (const Result<void> dropped = dropPrivileges(user.identity); !dropped) {
            printLine(stderr, QStringLiteral("could not give up privileges (%1); stopping.")
                                  .arg(QString::fromStdString(dropped.error())));
            return EXIT_NO_PORT;
        }
        useHomeOf(user.identity);
        DecodeCommand decode = options.decodeCommand;
        if (becomesAnotherUser(startedAs, user))
            decode.readsAs = user.identity.uid;
        return runDecodeCommand(decode);
    }

    // The ports of this run: named ones, else the probe plus the kernel's list (or,
    // on a simulated machine, its own ports; the host's list is not read then).
    PortSources sources;
    sources.named = options.namedPorts;
    if (options.simulate) {
        sources.listed = simulatedPortEntries(options.simulatedPorts);
        sources.probePath = PortPath::Simulated;
        for (PortEntry& entry : sources.named)
            entry.path = PortPath::Simulated;
    } else {
        KernelPortList kernel = readKernelPortList();
        for (const std::string& note : kernel.notes)
            printLine(stderr, QString::fromStdString(note));
        sources.listed = std::move(kernel.ports);
    }

    // A capture (watch, the window's sampler) asks for locked memory too, and ends when
    // refused: before the privileges are given up and before any port is opened (a
    // refusal touches none). Watch runs on this thread; the window's sampler takes the
    // priority on its own thread, so the window itself never runs real-time.
    if (options.realtime && !timesPulses && options.selfTest.isEmpty()) {
        std::string realtimeError;
        if (!enterRealtime(isCommand, realtimeError)) {
            printLine(stderr, QString::fromStdString(realtimeError));
            return EXIT_NO_PORT;
        }
    }

    SimulatedBus simulatedBus;
    IoPortBackend ioPorts;
    SystemParportDriver parportDriver;
    PpdevBackend ppdev(parportDriver); // its ports are released on every way out of main
    PortBackend* backend = &simulatedBus;
    QString refusal;
    if (options.simulate)
        buildSimulatedBus(simulatedBus, options.simulatedPorts);
    else
        backend = openRealPorts(options.access, sources, ppdev, ioPorts, refusal);

    // Only a privileged process may ask for it; it outlives the drop below. Pulse, serve
    // and the plug test go on without it.
    if (options.pulseArguments.realtime && (timesPulses || !options.selfTest.isEmpty())) {
        if (const std::string refused = requestRealtimeScheduling(); !refused.empty())
            printLine(stderr, QString::fromStdString(refused));
    }

    // The port permission, if any, is held; nothing else needs privileges, and the
    // display connection below must never be made with them.
    if (const Result<void> dropped = dropPrivileges(user.identity); !dropped) {
        printLine(stderr, QStringLiteral("could not give up privileges (%1); stopping.")
                              .arg(QString::fromStdString(dropped.error())));
        return EXIT_NO_PORT;
    }
    if (becomesAnotherUser(startedAs, user))
        useHomeOf(user.identity);

    // Every file the user names is read as the user: read as root, its lines would be
    // echoed back to whoever may run this program through sudo.
    // "--names=" is no names at all, not the remembered ones.
    const bool noNames = options.namesFile && options.namesFile->isEmpty();
    const StartupNames startupNames = noNames ? StartupNames{} : loadStartupNames(options.namesFile.value_or(QString()));
    for (const QString& message : startupNames.messages)
        printLine(stderr, message);
    if (startupNames.failed)
        return EXIT_BAD_COMMAND_LINE;
    const PinNames& pinNames = startupNames.names;
    if (const std::string note = windowsAsRootNote(user, backend == &ioPorts); !note.empty())
        printLine(stderr, QString::fromStdString(note));
    // Recordings need no port: without one they open alone.
    if (!refusal.isEmpty() && !options.recordings.isEmpty() && !isCommand && options.selfTest.isEmpty()) {
        printLine(stderr, refusal);
        refusal.clear();
        backend = &simulatedBus; // with no port on it
    }
    if (!refusal.isEmpty()) {
        printLine(stderr, refusal);
        if (!isCommand && options.selfTest.isEmpty())
            showStartupError(argc, argv, arguments, refusal);
        return EXIT_NO_PORT;
    }

    // A window needs a display; without one, say so before any port is touched
    // (asking for the permission above touched none).
    if (!isCommand && options.selfTest.isEmpty()) {
        const DisplayEnvironment environment = currentDisplayEnvironment(arguments);
        if (const QString problem = displayProblem(arguments, environment); !problem.isEmpty()) {
            printLine(stderr, problem);
            return EXIT_NO_DISPLAY;
        }
        usePlatformToChoose(arguments, environment);
    }

    RecordingPort tracer(*backend, false);
    TraceWriter traceOut(STDERR_FILENO);
    PortSession session(backend);
    session.setSources(sources);
    if (options.trace) {
        // Whoever reads the trace may go away; the window must not go with it.
        std::signal(SIGPIPE, SIG_IGN);
        tracer.setListener([&traceOut](const PortAccess& access) { traceOut.writeLine(formatAccess(access)); });
        session.setBackend(&tracer);
    }

    if (!options.selfTest.isEmpty())
        return runSelfTestCommand(session, options.selfTest);
    if (options.pulseCommand.requested) {
        const int status = runPulseCommand(session, options.pulseCommand);
        ppdev.releaseAll();
        return status;
    }
    if (options.serveCommand.requested) {
        const int status = runServeCommand(session, options.serveCommand);
        ppdev.releaseAll();
        return status;
    }
    if (isCommand) {
        const int status = runPinCommand(session, options.pinCommand, pinNames);
        ppdev.releaseAll();
        return status;
    }

    useQtEventLoop();
    std::optional<DisplayGuard> guard(std::in_place, EXIT_NO_DISPLAY);
    Application app(argc, argv);
    guard.reset();
    app.setStartupBoxes(!Application::isHeadlessPlatform(Application::platformName()));
    std::optional<CodeServerSettings> codes;
    if (options.serveCommand.window)
        codes = CodeServerSettings{options.serveCommand.socketPath, options.serveCommand.group,
                                   options.serveCommand.groupName};
    const int status = app.run(session, pinNames, options.realtime, codes, options.recordings, options.recordingDecoders);
    ppdev.releaseAll();
    return status;
}
