// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TimingCommand.h"

#include "app/ConsoleLines.h"
#include "app/PinCommands.h"
#include "app/StopSignals.h"
#include "port/Ecr.h"
#include "selftest/TimingTest.h"

#include <cstdio>
#include <cstring>

int runTimingCommand(PortSession& session)
{
    // Found by reading only, as the other self-tests find theirs.
    const ReadOnlyPortChoice choice = chooseCommandPort(session);
    if (!commandPortFound(choice, "nothing tested"))
        return 1;
    // The one port in the table, so that its ECR is looked after as for the plug tests.
    session.clearPorts();
    session.addPort(choice.entry);
    const PortAddress base = choice.entry.base;
    // Before the first line and the first write: a stop ends the test with the line
    // put back, and what was printed still reaches its reader.
    catchStopSignals();
    narrowTimerSlack();
    std::printf("Port %X, the standard plug:\n", base);
    const TimingReport report = runTimingTest(session, base, {}, [] { return stopSignal() != 0; });
    for (const std::string& note : restoreEveryEcr(session))
        tellLine(note);
    if (report.stopped) {
        std::fflush(stdout);
        tellLine(std::string("stopped by SIG") + sigabbrev_np(stopSignal())
                 + " before the end; data register restored as it was; control not written.");
        return 128 + stopSignal();
    }
    for (const std::string& line : formatTimingReport(report))
        std::printf("%s\n", line.c_str());
    return report.ok ? 0 : 1;
}
