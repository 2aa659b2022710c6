// SPDX-License-Identifier: GPL-3.0-or-later
// Runs as /init of an emulated PC and drives its ISA parallel ports through the
// direct I/O backend: the only place where inb/outb, ioperm and the privilege drop
// meet a real chip. argv[1] names the chips the host configured ("378,278", "278",
// "D000" or "none"; the kernel hands everything after "--" on its command line to
// init). argv[2] chooses what is checked:
//   direct    (the default) the classic addresses, then a port left as input
//   ppdev     the kernel's driver: parport, parport_pc and ppdev from /modules, the
//             chips driven as an ordinary user in group lp
//   lockdown  the same, where direct I/O must be refused even to root
//   app       the program itself through ppdev
//   card      one chip at an address of its own: by --port, then by the kernel's list
//   watch     "kelvaro watch" beside a bare loop; argv[3] seconds, argv[4] rounds
//   watch-ppdev  the same through ppdev, the kernel's modules loaded from /modules
//   pulse     "kelvaro pulse" series of 8 ms, plain and --realtime; argv[3] pulses
//   record-ppdev  "kelvaro watch --access=ppdev --vcd" records SPI frames played on the
//             data lines; argv[3] the half bit in ms, then one frame an argument (AC,53,2A)
// Every finding is a "CHECK <name> PASS|FAIL ..." line on the console, then one
// "RESULT PASS|FAIL" line; the host reads those.
//
// No chip ever sits at 0x3BC here: QEMU 7.2 decodes a chip configured there at
// 0x3C0 to 0x3C2, so 0x3BC always reads 0xFF. A port at 0x3BC is covered by the
// simulated-port tests; here 0x3BC is the candidate that must be rejected.

#include "CardChecks.h"
#include "DirectChecks.h"
#include "GuestReport.h"
#include "KernelDriverChecks.h"
#include "PulseWidth.h"
#include "RecordDecode.h"
#include "WatchRate.h"

#include "port/PortTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

bool ParseChips(const char* text, std::vector<PortAddress>& chips)
{
    if (!text)
        return false;
    const std::string list = text;
    if (list == "none")
        return true;
    std::size_t from = 0;
    while (from <= list.size()) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        char* end = nullptr;
        const std::string item = list.substr(from, comma - from);
        const unsigned long base = std::strtoul(item.c_str(), &end, 16);
        if (item.empty() || *end != '\0' || !portFits(base))
            return false;
        chips.push_back(static_cast<PortAddress>(base));
        from = comma + 1;
    }
    return true;
}

double NumberOr(int argc, char** argv, int index, double fallback)
{
    return argc > index ? std::atof(argv[index]) : fallback;
}

// Hexadecimal bytes separated by commas: "AC,53,00,2A".
bool ParseFrame(const std::string& text, std::vector<std::uint8_t>& frame)
{
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string item = text.substr(from, comma - from);
        char* end = nullptr;
        const unsigned long byte = std::strtoul(item.c_str(), &end, 16);
        if (item.empty() || *end != '\0' || byte > 0xFF)
            return false;
        frame.push_back(static_cast<std::uint8_t>(byte));
        from = comma + 1;
    }
    return true;
}

void RecordFrames(PortAddress base, int argc, char** argv)
{
    std::vector<std::vector<std::uint8_t>> frames(argc > 4 ? argc - 4 : 0);
    for (int i = 4; i < argc; ++i)
        if (!ParseFrame(argv[i], frames[i - 4])) {
            check("arguments", false, std::string("not a frame of hexadecimal bytes: ") + argv[i]);
            return;
        }
    const double halfBitMs = NumberOr(argc, argv, 3, 0);
    if (frames.empty() || !(halfBitMs > 0)) {
        check("arguments", false, "record-ppdev wants the half bit in ms, then frames");
        return;
    }
    RecordSpiThroughPpdev(base, halfBitMs, frames);
}

[[noreturn]] void PowerOff()
{
    std::printf("RESULT %s\n", FailureCount() == 0 ? "PASS" : "FAIL");
    std::fflush(stdout);
    tcdrain(STDOUT_FILENO);
    reboot(RB_POWER_OFF);
    _exit(1); // init exiting panics the kernel, which ends QEMU as well
}

void DirectChecks(const std::vector<PortAddress>& chips)
{
    RunAsChild("refused", StartedWithoutCapability);
    RunAsChild("sudo", [&chips] { EveryClassicPortDirectly(chips); });
    if (chips.empty())
        return;
    // One run leaves the lines as inputs; the next, a new process, starts.
    const PortAddress first = chips.front();
    RunAsChild("input-left", [first] { SwitchToInputAndEnd(first); });
    RunAsChild("input-found", [&chips, first] { StartAgainAfterInput(chips, first); });
}

} // namespace

int main(int argc, char** argv)
{
    if (getpid() != 1) {
        std::fprintf(stderr, "%s pokes at I/O ports and powers the machine off; it only runs as init "
                             "of the emulated PC.\n",
                     argv[0]);
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);

    std::vector<PortAddress> chips;
    if (!ParseChips(argc > 1 ? argv[1] : nullptr, chips)) {
        check("arguments", false, "want hexadecimal port bases separated by commas, or none, after -- on the "
                                  "kernel command line");
        PowerOff();
    }
    std::printf("GUEST chips %s\n", argv[1]);
    mkdir("/proc", 0555);
    const bool mounted = mount("proc", "/proc", "proc", 0, nullptr) == 0;
    check("mount-proc", mounted, mounted ? "" : std::strerror(errno));

    const std::string access = argc > 2 ? argv[2] : "direct";
    if (access == "ppdev" || access == "lockdown" || access == "app") {
        PpdevChecks(chips, access == "lockdown", access == "app");
    } else if ((access == "card" || access == "watch" || access == "watch-ppdev" || access == "pulse"
                || access == "record-ppdev")
               && chips.size() != 1) {
        check("arguments", false, access + " wants one chip");
    } else if (access == "card") {
        const PortAddress base = chips.front();
        RunAsChild("card-named", [base] { CardNamedByHand(base); });
        CardListedByKernel(base);
    } else if (access == "watch" || access == "watch-ppdev") {
        WatchAgainstBareLoop(chips.front(), access == "watch" ? WatchAccess::Direct : WatchAccess::Ppdev,
                             NumberOr(argc, argv, 3, 1), static_cast<int>(NumberOr(argc, argv, 4, 1)));
    } else if (access == "pulse") {
        PulseWidthsInGuest(chips.front(), static_cast<int>(NumberOr(argc, argv, 3, 20)));
    } else if (access == "record-ppdev") {
        RecordFrames(chips.front(), argc, argv);
    } else if (access == "direct") {
        DirectChecks(chips);
    } else {
        check("arguments", false, "unknown access " + access);
    }
    PowerOff();
}
