// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseWidth.h"

#include "GuestProgram.h"
#include "GuestReport.h"

#include "port/PortDiscovery.h"

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The width each pulse asks for with --width=8ms; a run passes only when its shortest measured
// width is at least this.
constexpr double ASKED_MS = 8.0;

void RunSeries(PortAddress base, int pulses, bool realtime)
{
    const std::string name = realtime ? "pulse-direct-realtime" : "pulse-direct";
    // substr(2) drops the two-character prefix hex() puts before the digits.
    const std::string port = "--port=" + hex(base).substr(2);
    const std::string count = "--count=" + std::to_string(pulses);
    std::vector<const char*> arguments = {"pulse", "0x2A", port.c_str(), "--access=direct", "--width=8ms",
                                          count.c_str(), "--every=10ms", "--rest=0"};
    if (realtime)
        arguments.push_back("--realtime");
    int pipe = -1;
    const pid_t child = StartProgram(arguments, false, pipe, false, true);
    if (child < 0) {
        check(name + "-started", false);
        return;
    }
    // The timeout grows with the series: 1000 pulses give 1000 / 50 + 60 = 80 seconds, and any
    // count under 50 gives 60.
    const int limit = pulses / 50 + 60;
    // The read stops once "jitter" appears, then waits one more second for the rest of the output.
    const std::string text = ReadUntil(pipe, "jitter", limit) + ReadUntil(pipe, "", 1);
    close(pipe);
    const int status = WaitStatus(child, limit);
    double min = 0, median = 0, p99 = 0, max = 0;
    const std::size_t at = text.find(": width min ");
    // All four widths must be read, in milliseconds, from the summary that starts at ": width min
    // ".
    const bool parsed = at != std::string::npos
                        && std::sscanf(text.c_str() + at, ": width min %lf / median %lf / p99 %lf / max %lf", &min,
                                       &median, &p99, &max)
                               == 4;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && parsed && min >= ASKED_MS;
    check(name, ok, "status " + std::to_string(status) + ": " + text.substr(0, 400));
    if (!ok)
        return;
    // A width is never shorter than asked: the error is how much longer, in microseconds.
    std::printf("FIGURE %s-error-median-us %.1f\n", name.c_str(), (median - ASKED_MS) * 1000);
    std::printf("FIGURE %s-error-p99-us %.1f\n", name.c_str(), (p99 - ASKED_MS) * 1000);
    std::printf("FIGURE %s-error-max-us %.1f\n", name.c_str(), (max - ASKED_MS) * 1000);
}

} // namespace

void PulseWidthsInGuest(PortAddress base, int pulses)
{
    // The ordinary run comes first, then the same series with --realtime, each in its own child
    // process.
    RunSeries(base, pulses, false);
    RunSeries(base, pulses, true);
}
