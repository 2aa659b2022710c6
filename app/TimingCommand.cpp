// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TimingCommand.h"

#include "app/PinCommands.h"
#include "selftest/TimingTest.h"

#include <cstdio>

int runTimingCommand(PortSession& session)
{
    // Found by reading only, as the other self-tests find theirs.
    const ReadOnlyPortChoice choice = chooseCommandPort(session);
    if (!choice.found) {
        std::fprintf(stderr, "kelvaro: no parallel port: none named with --port, none in the kernel's list, and none "
                             "answers at 378, 278 or 3BC; nothing tested\n");
        return 1;
    }
    const PortAddress base = choice.entry.base;
    narrowTimerSlack();
    std::printf("Port %X, the standard plug:\n", base);
    const TimingReport report = runTimingTest(session, base);
    for (const std::string& line : formatTimingReport(report))
        std::printf("%s\n", line.c_str());
    return report.ok ? 0 : 1;
}
