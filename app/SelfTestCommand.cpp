// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SelfTestCommand.h"

#include "app/Application.h"
#include "app/ConsoleLines.h"
#include "app/PinCommands.h"
#include "app/StopSignals.h"
#include "app/CaptureCheckCommand.h"
#include "app/TimingCommand.h"
#include "port/Ecr.h"
#include "port/PortDiscovery.h"
#include "text/PrintableText.h"
#include "selftest/PlugFile.h"
#include "selftest/SelfTest.h"

#include "port/UserFile.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t MAX_PLUG_FILE_BYTES = 64 * 1024;
// A file of anything but pairs would give a line per word: a few say enough.
constexpr std::size_t MAX_PLUG_ERRORS_PRINTED = 5;

void print(const std::string& line)
{
    std::printf("%s\n", line.c_str());
}

std::string hex(PortAddress base)
{
    char text[8];
    std::snprintf(text, sizeof text, "%X", base);
    return text;
}

// The plug's wires from a profile name or a plug file; false after saying why not.
bool loadPlug(const QString& plug, std::vector<PlugWire>& wires, std::string& title)
{
    const std::string name = plug.toStdString();
    if (const PlugProfile* profile = findPlugProfile(name)) {
        wires.assign(profile->wires.begin(), profile->wires.end());
        title = "the " + name + " plug";
        return true;
    }
    const std::string quoted = QuotedText(name);
    // Cut short, "2-15" could read as "2-1" and drive a pin the file never named.
    const Result<std::string> text = readUserFile(name, MAX_PLUG_FILE_BYTES);
    if (!text) {
        tellLine("--selftest: " + quoted + " is neither standard, extended, data, discover nor a usable plug file ("
                 + text.error() + ")");
        return false;
    }
    const PlugFileParse parsed = parsePlugText(text.value());
    for (std::size_t i = 0; i < parsed.errors.size() && i < MAX_PLUG_ERRORS_PRINTED; ++i)
        tellLine(quoted + ", " + printableText(parsed.errors[i], 200));
    if (parsed.errors.size() > MAX_PLUG_ERRORS_PRINTED)
        tellLine(quoted + ": and " + std::to_string(parsed.errors.size() - MAX_PLUG_ERRORS_PRINTED) + " more bad pairs");
    if (!parsed.ok())
        return false;
    wires = parsed.wires;
    title = "the plug in " + quoted;
    return true;
}

int stopped()
{
    tellLine(std::string("stopped by SIG") + sigabbrev_np(stopSignal()) + " before the end; "
             + SELF_TEST_RESTORED);
    return 128 + stopSignal();
}

int testPort(PortSession& session, PortAddress base, bool discover, const std::vector<PlugWire>& wires, const std::string& title)
{
    // A stop signal ends the test at its next step; the port is put back all the same.
    catchStopSignals();
    const StopRequest stop = [] { return stopSignal() != 0; };
    if (discover) {
        const WiringDiscovery found = discoverWiring(session, base, BIDIR_NONE, stop);
        if (found.stopped)
            return stopped();
        std::vector<std::string> comments = {"wires found on port " + hex(base)};
        comments.insert(comments.end(), found.notes.begin(), found.notes.end());
        comments.push_back(SELF_TEST_RESTORED);
        std::fputs(formatPlugText(found.wires, comments).c_str(), stdout);
        return found.wires.empty() ? 1 : 0;
    }

    print("Port " + hex(base) + ", " + title + ":");
    const SelfTestReport report = runSelfTest(session, base, wires, BIDIR_NONE, stop);
    if (report.stopped)
        return stopped();
    for (const WireResult& wire : report.wires)
        print(wireName(wire.wire) + (wire.passed() ? " OK" : " FAILED: " + wire.reason()));
    print(report.summary());
    print(SELF_TEST_RESTORED);
    return report.allPassed() ? 0 : 1;
}

} // namespace

int runSelfTestCommand(PortSession& session, const QString& plug)
{
    if (plug == QLatin1String("timing"))
        return runTimingCommand(session);
    if (plug == QLatin1String("capture"))
        return runCaptureCheckCommand(session);
    const bool discover = plug == QLatin1String("discover");
    std::vector<PlugWire> wires;
    std::string title;
    if (!discover && !loadPlug(plug, wires, title))
        return EXIT_BAD_COMMAND_LINE;

    // Found by reading only, as the commands find theirs: the window's write-and-read-
    // back probe would pulse pins the plug does not wire, on ports that are not tested.
    const ReadOnlyPortChoice choice = chooseCommandPort(session);
    if (!commandPortFound(choice, "nothing tested"))
        return EXIT_NO_PORT;
    // The one port in the table, so that its ECR is found and put back.
    session.clearPorts();
    session.addPort(choice.entry);
    const PortAddress base = choice.entry.base;
    const int status = testPort(session, base, discover, wires, title);
    for (const std::string& note : restoreEveryEcr(session))
        tellLine(note);
    return status;
}

