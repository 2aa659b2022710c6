// SPDX-License-Identifier: GPL-3.0-or-later
#include "WatchRate.h"

#include "GuestProgram.h"
#include "GuestReport.h"
#include "KernelDriverChecks.h"

#include "port/IoPortBackend.h"
#include "port/PortDiscovery.h"
#include "port/PortSession.h"
#include "port/PpdevBackend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// How one side of a round reaches the chip: the command's --access and, for the bare
// loop, the same backend class the program uses.
struct WatchPath {
    const char* name; // in check and FIGURE names
    std::string device; // /dev/parportN for ppdev
    int kernelIndex = -1; // N of parportN
};

// The three reads of a watch sample, status, control, data, through the given backend.
double BareLoopRate(PortBackend& backend, PortAddress base, double seconds)
{
    PortSession session(&backend);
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

// Claimed once per round, so that the command can claim the port (exclusively) between.
double BareLoopRate(const WatchPath& path, PortAddress base, double seconds)
{
    if (path.device.empty()) {
        IoPortBackend io;
        return BareLoopRate(io, base, seconds);
    }
    SystemParportDriver driver;
    PpdevBackend ppdev(driver);
    const PpdevClaim claim = ppdev.attach(path.device, base);
    const bool claimed = claim.outcome == PpdevOutcome::Claimed;
    check("watch-ppdev-bare-loop-claimed", claimed, claimed ? "" : path.device + ": " + std::strerror(claim.error));
    return claimed ? BareLoopRate(ppdev, base, seconds) : 0.0;
}

// Whoever holds parportN by the kernel's count: "ppdevN" while a program has it through ppdev.
std::string Holders(const WatchPath& path)
{
    std::string names;
    for (const std::string& holder : portHolders("/proc/sys/dev/parport", path.kernelIndex))
        names += holder + " ";
    return names;
}

// Samples per second from the summary the command prints as it ends; 0 when it failed.
double WatchRate(const WatchPath& path, PortAddress base, double seconds)
{
    const std::string port = "--port=" + hex(base).substr(2);
    const std::string access = std::string("--access=") + path.name;
    const std::string duration = "--duration=" + std::to_string(seconds);
    int errorPipe = -1;
    const pid_t watch = StartProgram({"watch", port.c_str(), access.c_str(), "--interval=0", duration.c_str()},
                                     false, errorPipe, false);
    if (watch < 0) {
        check("watch-started", false);
        return 0;
    }
    const int limit = static_cast<int>(seconds) + 60;
    // The port line comes once the port is taken; the command samples for seconds after it.
    std::string text = ReadUntil(errorPipe, "port 0x" + hex(base).substr(2) + "\n", limit);
    if (!path.device.empty()) {
        const std::string holders = Holders(path);
        check("watch-ppdev-holds-port", holders.starts_with("ppdev"),
              holders.empty() ? "nobody holds it; " + text.substr(0, 400) : holders);
    }
    text += ReadUntil(errorPipe, " s\n", limit);
    text += ReadUntil(errorPipe, "", 1);
    close(errorPipe);
    const int status = WaitStatus(watch, limit);
    if (!path.device.empty()) {
        const std::string holders = Holders(path);
        check("watch-ppdev-released", holders.empty(), holders);
    }
    unsigned long long samples = 0;
    double elapsed = 0;
    const std::size_t at = text.find(" samples in ");
    const std::size_t line = at == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    const bool summary = at != std::string::npos
                         && std::sscanf(text.c_str() + line, "%llu samples in %lf s", &samples, &elapsed) == 2;
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && summary && samples > 0 && elapsed > 0
                    && text.find("port 0x" + hex(base).substr(2)) != std::string::npos;
    check(std::string("watch-") + path.name + "-sampled", ok,
          "status " + std::to_string(status) + ": " + text.substr(0, 400));
    return ok ? double(samples) / elapsed : 0;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

void WatchAgainstBareLoop(PortAddress base, WatchAccess access, double seconds, int rounds)
{
    // Root, as init: the command runs as root too, with no invoking user to become.
    WatchPath path{access == WatchAccess::Direct ? "direct" : "ppdev", {}};
    if (access == WatchAccess::Direct) {
        const PortPermissionResult granted = requestPortPermission(std::vector<IoWindow>{{base, 3}});
        check("watch-bare-loop-granted", granted.outcome == PortPermission::Granted, granted.message);
        if (granted.outcome != PortPermission::Granted)
            return;
    } else {
        std::vector<KernelPort> listed;
        if (!KernelListsChips({base}, listed) || !LoadPpdev(listed))
            return;
        for (const KernelPort& port : listed)
            if (port.base == base) {
                path.device = parportDevice("/dev", port.index);
                path.kernelIndex = port.index;
            }
        if (path.device.empty())
            return; // the kernel's list was checked above
    }
    // Side by side, round after round: the machine's pace wanders between boots and
    // within one, so the figure is the median of each round's own ratio, and every other
    // round runs the command first so that a drift does not always favour one side.
    std::vector<double> bare, watch, ratios;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            bare.push_back(BareLoopRate(path, base, seconds));
            watch.push_back(WatchRate(path, base, seconds));
        } else {
            watch.push_back(WatchRate(path, base, seconds));
            bare.push_back(BareLoopRate(path, base, seconds));
        }
        ratios.push_back(bare.back() > 0 ? watch.back() / bare.back() : 0.0);
        std::printf("ROUND %d bare %.4g watch %.4g ratio %.3f\n", round + 1, bare.back(), watch.back(),
                    ratios.back());
    }
    std::printf("FIGURE %s-bare-loop-rate %.4g\n", path.name, Median(bare));
    std::printf("FIGURE %s-watch-rate %.4g\n", path.name, Median(watch));
    std::printf("FIGURE %s-watch-ratio %.3f\n", path.name, Median(ratios));
}
