// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CaptureCheckCommand.h"

#include "app/ConsoleLines.h"
#include "app/PinCommands.h"
#include "app/StopSignals.h"
#include "capture/CaptureCheck.h"
#include "port/PortSession.h"

#include <cstdio>
#include <cstring>

int runCaptureCheckCommand(PortSession& session)
{
    const ReadOnlyPortChoice choice = chooseCommandPort(session);
    // Without a port the helper reports it and the run ends with status 1.
    if (!commandPortFound(choice, "nothing sampled"))
        return 1;
    const PortAddress base = choice.entry.base;
    // Signals are caught before sampling, so Ctrl-C reaches the stop callback instead of ending
    // the process.
    catchStopSignals();
    std::printf("Port %X, the capture check:\n", base);
    // Flushed so the heading shows before the seconds of sampling.
    std::fflush(stdout);
    const CaptureCheck::Report report = CaptureCheck::run(session.backend(), base, CaptureCheck::DEFAULT_DURATION_NS,
                                                          [] { return stopSignal() != 0; });
    if (report.stopped) {
        tellLine(std::string("stopped by SIG") + sigabbrev_np(stopSignal()) + " before the end; nothing was written");
        // Status 128 plus the signal number: SIGINT (2) gives 130.
        return 128 + stopSignal();
    }
    for (const std::string& line : CaptureCheck::describe(report))
        std::printf("%s\n", line.c_str());
    return 0;
}
