// SPDX-License-Identifier: GPL-3.0-or-later
#include "WatchRate.h"

#include "GuestProgram.h"
#include "GuestReport.h"

#include "port/IoPortBackend.h"
#include "port/PortDiscovery.h"
#include "port/PortSession.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double NowSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The three reads of a watch sample, status, control, data, through the same backend.
double BareLoopRate(PortAddress base, double seconds)
{
    IoPortBackend io;
    PortSession session(&io);
    const PortAddress status = static_cast<PortAddress>(base + STATUS_REGISTER);
    const PortAddress control = static_cast<PortAddress>(base + CONTROL_REGISTER);
    const double start = NowSeconds();
    double now = start;
    unsigned long long samples = 0;
    unsigned sink = 0;
    while (now - start < seconds) {
        for (int i = 0; i < 256; ++i) {
            sink += session.read(status);
            sink += session.read(control);
            sink += session.read(base);
        }
        samples += 256;
        now = NowSeconds();
    }
    asm volatile("" : : "r"(sink));
    return double(samples) / (now - start);
}

// Samples per second from the summary the command prints as it ends; 0 when it failed.
double WatchRate(PortAddress base, double seconds)
{
    const std::string port = "--port=" + hex(base).substr(2);
    const std::string duration = "--duration=" + std::to_string(seconds);
    int errorPipe = -1;
    const pid_t watch = StartProgram({"watch", port.c_str(), "--access=direct", "--interval=0", duration.c_str()},
                                     false, errorPipe, false);
    if (watch < 0) {
        check("watch-started", false);
        return 0;
    }
    const int limit = static_cast<int>(seconds) + 60;
    const std::string text = ReadUntil(errorPipe, " s\n", limit) + ReadUntil(errorPipe, "", 1);
    close(errorPipe);
    const int status = WaitStatus(watch, limit);
    unsigned long long samples = 0;
    double elapsed = 0;
    const std::size_t at = text.find(" samples in ");
    const std::size_t line = at == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const bool summary = at != std::string::npos
                         && std::sscanf(text.c_str() + line, "%llu samples in %lf s", &samples, &elapsed) == 2;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && summary && samples > 0 && elapsed > 0
                    && text.find("port 0x" + hex(base).substr(2)) != std::string::npos;
    check("watch-direct-sampled", ok, "status " + std::to_string(status) + ": " + text.substr(0, 400));
    return ok ? double(samples) / elapsed : 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

void WatchAgainstBareLoop(PortAddress base, double seconds, int rounds)
{
    // Root, as init: the command runs as root too, with no invoking user to become.
    const PortPermissionResult granted = requestPortPermission(std::vector<IoWindow>{{base, 3}});
    check("watch-bare-loop-granted", granted.outcome == PortPermission::Granted, granted.message);
    if (granted.outcome != PortPermission::Granted)
        return;
    // Side by side, round after round: the machine's pace wanders between boots and
    // within one, so the figure is the median of each round's own ratio, and every other
    // round runs the command first so that a drift does not always favour one side.
    std::vector<double> bare, watch, ratios;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            bare.push_back(BareLoopRate(base, seconds));
            watch.push_back(WatchRate(base, seconds));
        } else {
            watch.push_back(WatchRate(base, seconds));
            bare.push_back(BareLoopRate(base, seconds));
        }
        ratios.push_back(bare.back() > 0 ? watch.back() / bare.back() : 0.0);
        std::printf("ROUND %d bare %.4g watch %.4g ratio %.3f\n", round + 1, bare.back(), watch.back(),
                    ratios.back());
    }
    std::printf("FIGURE direct-bare-loop-rate %.4g\n", Median(bare));
    std::printf("FIGURE direct-watch-rate %.4g\n", Median(watch));
    std::printf("FIGURE direct-watch-ratio %.3f\n", Median(ratios));
}
