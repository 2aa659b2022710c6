#include "app/SelfTestCommand.h"

#include "app/Application.h"
#include "app/PinCommands.h"
#include "app/StopSignals.h"
#include "port/Ecr.h"
#include "app/TimingCommand.h"
#include "port/PortDiscovery.h"
#include "port/PrintableText.h"
#include "selftest/PlugFile.h"
#include "selftest/SelfTest.h"

#include "port/UserFile.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t MAX_PLUG_FILE_BYTES = 64 * 1024;
// A file of anything but pairs would give a line per word: a few say enough.
constexpr std::size_t MAX_PLUG_ERRORS_PRINTED = 5;

void Print(const std::string& line)
{
    std::printf("%s\n", line.c_str());
}

void Complain(const std::string& line)
{
    std::fprintf(stderr, "kelvaro: %s\n", line.c_str());
}

std::string Hex(PortAddress base)
{
    char text[8];
    std::snprintf(text, sizeof text, "%X", base);
    return text;
}

// The plug's wires from a profile name or a plug file; false after saying why not.
bool LoadPlug(const QString& plug, std::vector<PlugWire>& wires, std::string& title)
{
    const std::string name = plug.toStdString();
    if (const PlugProfile* profile = FindPlugProfile(name)) {
        wires.assign(profile->wires.begin(), profile->wires.end());
        title = "the " + name + " plug";
        return true;
    }
    const std::string quoted = QuotedText(name);
    // Cut short, "2-15" could read as "2-1" and drive a pin the file never named.
    const Result<std::string> text = ReadUserFile(name, MAX_PLUG_FILE_BYTES);
    if (!text) {
        Complain("--selftest: " + quoted + " is neither standard, extended, data, discover nor a usable plug file ("
                 + text.error() + ")");
        return false;
    }
    const PlugFileParse parsed = ParsePlugText(text.value());
    for (std::size_t i = 0; i < parsed.errors.size() && i < MAX_PLUG_ERRORS_PRINTED; ++i)
        Complain(quoted + ", " + PrintableText(parsed.errors[i], 200));
    if (parsed.errors.size() > MAX_PLUG_ERRORS_PRINTED)
        Complain(quoted + ": and " + std::to_string(parsed.errors.size() - MAX_PLUG_ERRORS_PRINTED) + " more bad pairs");
    if (!parsed.Ok())
        return false;
    wires = parsed.wires;
    title = "the plug in " + quoted;
    return true;
}

int Stopped()
{
    Complain(std::string("stopped by SIG") + sigabbrev_np(StopSignal()) + " before the end; "
             + SELF_TEST_RESTORED);
    return 128 + StopSignal();
}

int TestPort(PortSession& session, PortAddress base, bool discover, const std::vector<PlugWire>& wires, const std::string& title)
{
    // A stop signal ends the test at its next step; the port is put back all the same.
    CatchStopSignals();
    const StopRequest stop = [] { return StopSignal() != 0; };
    if (discover) {
        const WiringDiscovery found = DiscoverWiring(session, base, BIDIR_NONE, stop);
        if (found.stopped)
            return Stopped();
        std::vector<std::string> comments = {"wires found on port " + Hex(base)};
        comments.insert(comments.end(), found.notes.begin(), found.notes.end());
        comments.push_back(SELF_TEST_RESTORED);
        std::fputs(FormatPlugText(found.wires, comments).c_str(), stdout);
        return found.wires.empty() ? 1 : 0;
    }

    Print("Port " + Hex(base) + ", " + title + ":");
    const SelfTestReport report = RunSelfTest(session, base, wires, BIDIR_NONE, stop);
    if (report.stopped)
        return Stopped();
    for (const WireResult& wire : report.wires)
        Print(WireName(wire.wire) + (wire.Passed() ? " OK" : " FAILED: " + wire.Reason()));
    Print(report.Summary());
    Print(SELF_TEST_RESTORED);
    return report.AllPassed() ? 0 : 1;
}

} // namespace

int RunSelfTestCommand(PortSession& session, const QString& plug)
{
    if (plug == QLatin1String("timing"))
        return RunTimingCommand(session);
    const bool discover = plug == QLatin1String("discover");
    std::vector<PlugWire> wires;
    std::string title;
    if (!discover && !LoadPlug(plug, wires, title))
        return EXIT_BAD_COMMAND_LINE;

    // Found by reading only, as the commands find theirs: the window's write-and-read-
    // back probe would pulse pins the plug does not wire, on ports that are not tested.
    const ReadOnlyPortChoice choice = ChooseCommandPort(session);
    if (!choice.found) {
        Complain("no parallel port: none named with --port, none in the kernel's list, and none answers at 378, "
                 "278 or 3BC; nothing tested");
        return EXIT_NO_PORT;
    }
    // The one port in the table, so that its ECR is found and put back.
    session.clearPorts();
    session.addPort(choice.entry);
    const PortAddress base = choice.entry.base;
    const int status = TestPort(session, base, discover, wires, title);
    for (const std::string& note : RestoreEveryEcr(session))
        Complain(note);
    return status;
}

