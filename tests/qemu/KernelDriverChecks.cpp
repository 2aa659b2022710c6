// SPDX-License-Identifier: GPL-3.0-or-later
#include "KernelDriverChecks.h"

#include "GuestProgram.h"
#include "GuestReport.h"

#include "port/AccessChoice.h"
#include "port/Bidirectional.h"
#include "port/IoPortBackend.h"
#include "port/KernelLockdown.h"
#include "port/PortDiscovery.h"
#include "port/PpdevBackend.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/io.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t CONTROL_LINES_WRITTEN = 0x05; // strobe and init: bits 0-3 only

// What udev does on a desktop: the device files belong to group lp, mode 0660.
void GiveDevicesToGroupLp(const std::vector<KernelPort>& ports)
{
    for (const KernelPort& port : ports) {
        const std::string device = parportDevice("/dev", port.index);
        bool ok = false;
        for (int wait = 0; wait < 100 && !ok; ++wait) {
            ok = chown(device.c_str(), 0, LP_GROUP) == 0 && chmod(device.c_str(), 0660) == 0;
            if (!ok)
                usleep(20000);
        }
        check("device-" + device, ok, ok ? "" : std::strerror(errno));
    }
}

// An ordinary user: nobody, with lp as its one supplementary group, no capabilities.
bool BecomeUserInGroupLp()
{
    const gid_t groups[] = {LP_GROUP};
    const bool ok = setgroups(1, groups) == 0 && setresgid(NOBODY, NOBODY, NOBODY) == 0
                    && setresuid(NOBODY, NOBODY, NOBODY) == 0;
    auto status = ProcessStatus();
    check("user-in-group-lp", ok && status["Groups"] == "7" && status["CapEff"] == "0000000000000000",
          "groups " + status["Groups"] + ", CapEff " + status["CapEff"]);
    return ok;
}

// Counts the system calls the backend makes: every one goes through this seam.
class CountingDriver final : public ParportDriver {
public:
    int open(const std::string& path) override { ++calls; return m_real.open(path); }
    int ioctl(int fd, unsigned long request, void* arg) override { ++calls; return m_real.ioctl(fd, request, arg); }
    void close(int fd) override { ++calls; m_real.close(fd); }
    int calls = 0;

private:
    SystemParportDriver m_real;
};

// As the user in group lp: start-up's choice takes every port through ppdev without
// asking for direct I/O, discovery finds the chips by their addresses, writes reach
// them, the bidirectional test finds mode 1 only, and a second claimer is refused.
void ThroughPpdev(const std::vector<PortAddress>& chips, const std::vector<KernelPort>& listed)
{
    if (!BecomeUserInGroupLp())
        return;
    CountingDriver driver;
    PpdevBackend ppdev(driver);
    AccessSetup setup;
    bool askedDirect = false;
    setup.requestDirect = [&askedDirect] {
        askedDirect = true;
        return requestPortPermission();
    };
    const AccessChoice choice = chooseAccess(AccessMode::Auto, listed, ppdev, setup);
    check("ppdev-chosen", choice.path == AccessChoice::Ppdev && choice.claimed.size() == listed.size(),
          std::to_string(choice.claimed.size()) + " claimed; " + choice.refusal);
    check("ppdev-no-direct-request", !askedDirect);
    if (choice.path != AccessChoice::Ppdev)
        return;

    RecordingPort recorder(ppdev);
    PortSession session(&recorder);
    for (PortAddress base : chips) {
        session.write(base, KnownData(base));
        session.write(Control(base), CONTROL_LINES_WRITTEN);
    }
    discoverPorts(session);
    const std::vector<PortAddress> table = TableOf(session);
    check("ppdev-port-table", table == chips, Bases(table));

    for (PortAddress base : chips) {
        check("ppdev-data-" + hex(base), session.read(base) == KnownData(base));
        const std::uint8_t control = session.read(Control(base));
        check("ppdev-control-lines-" + hex(base), (control & 0x0F) == CONTROL_LINES_WRITTEN, hex(control));
        const std::string path = session.backend().accessPath(base);
        check("ppdev-access-path-" + hex(base), path.starts_with("through /dev/parport"), path);

        recorder.clear();
        session.disableInterrupt(base);
        check("ppdev-irq-bit-left-to-driver-" + hex(base), recorder.count() == 0);

        // A quiet poll tick is three register reads: count the system calls they cost.
        driver.calls = 0;
        session.read(static_cast<PortAddress>(base + STATUS_REGISTER));
        session.read(Control(base));
        session.read(base);
        std::printf("FIGURE ppdev-quiet-tick-syscalls %d\n", driver.calls);
        check("ppdev-tick-syscalls-" + hex(base), driver.calls == 3, std::to_string(driver.calls));

        const std::uint8_t latch = KnownData(base);
        const std::uint8_t idle = CONTROL_LINES_WRITTEN;
        recorder.clear();
        const BidirMode mode = runBidirTest(session, base);
        check("ppdev-bidir-mode-1-" + hex(base), mode == BIDIR_BIT5, "mode " + std::to_string(mode));
        CheckTraffic("ppdev-bidir-traffic-" + hex(base), recorder.accesses(),
                     {R(static_cast<PortAddress>(base + 0x402), 0xFF), R(base, latch), R(Control(base), idle),
                      W(Control(base), idle | BIT5), R(base, 0xFF),
                      W(base, 0xFF), R(base, 0xFF), W(base, 0x00), R(base, 0xFF), W(Control(base), idle),
                      W(base, latch)});

        // Another program wants the same port while this one holds it.
        CountingDriver other;
        PpdevBackend second(other);
        const KernelPort* entry = nullptr;
        for (const KernelPort& port : listed)
            if (port.base == base)
                entry = &port;
        const std::string device = entry ? parportDevice("/dev", entry->index) : std::string();
        const PpdevClaim claim = second.attach(device, base);
        const std::string message = ppdevRefusal(claim, device, base, portHolders("/proc/sys/dev/parport", entry ? entry->index : 0));
        check("ppdev-second-claimer-" + hex(base), claim.outcome == PpdevOutcome::Busy,
              std::string(strerrorname_np(claim.error)) + ": " + message);
        check("ppdev-second-claimer-message-" + hex(base),
              message.find(device) != std::string::npos && message.find("another program") != std::string::npos);
    }
    // Leave the chips with known lines for the root helper's direct look.
    for (PortAddress base : chips) {
        recorder.out(base, KnownData(base));
        recorder.out(Control(base), CONTROL_LINES_WRITTEN);
    }
    ppdev.releaseAll();
}

// Root, after the user's run has ended: the chip itself holds what went through ppdev.
void ChipHoldsWhatPpdevWrote(const std::vector<PortAddress>& chips)
{
    for (PortAddress base : chips) {
        if (ioperm(base, 3, 1) != 0) {
            check("direct-look-" + hex(base), false, std::strerror(errno));
            continue;
        }
        const std::uint8_t data = inb(base);
        const std::uint8_t control = inb(Control(base));
        check("chip-data-" + hex(base), data == KnownData(base), hex(data));
        check("chip-control-lines-" + hex(base), (control & 0x0F) == CONTROL_LINES_WRITTEN, hex(control));
    }
}

// Under lockdown=integrity: no direct I/O for root (ioperm, /dev/port), and without
// ppdev start-up names lockdown as the reason.
void LockedDown(const std::vector<KernelPort>& listed)
{
    const KernelLockdown mode = readKernelLockdown();
    check("lockdown-integrity", mode == KernelLockdown::Integrity, lockdownName(mode));
    const PortPermissionResult direct = requestPortPermission();
    check("lockdown-ioperm-refused", direct.outcome == PortPermission::Locked, direct.message);
    const int port = open("/dev/port", O_RDWR | O_CLOEXEC);
    check("lockdown-dev-port-refused", port < 0 && errno == EPERM, port < 0 ? std::strerror(errno) : "opened");
    if (port >= 0)
        close(port);

    SystemParportDriver driver;
    PpdevBackend ppdev(driver);
    AccessSetup setup;
    setup.requestDirect = [] { return requestPortPermission(); };
    const AccessChoice choice = chooseAccess(AccessMode::Auto, listed, ppdev, setup);
    check("lockdown-no-ppdev-refusal",
          choice.path == AccessChoice::None && choice.refusal.find("lockdown") != std::string::npos
              && choice.refusal.find("modprobe") != std::string::npos,
          choice.refusal);
}

// The program itself, as a user in group lp: it finds the chips through ppdev, its
// window polls them, a second copy is refused with the holder named, and SIGTERM ends
// the first with the ports given back.
void ProgramThroughPpdev(const std::vector<PortAddress>& chips)
{
    int traceFd = -1;
    const pid_t first = StartProgram({"--trace"}, true, traceFd);
    // The probe of the first chip, then the window polling: the last read of a tick is data.
    const std::string probe = "write " + hex(chips.front()).replace(0, 2, "0x") + " <- 0xFF\n";
    std::string trace = ReadUntil(traceFd, probe, 90);
    trace += ReadUntil(traceFd, "read  0x378", 60);
    trace += ReadUntil(traceFd, "", 1);
    const bool polled = trace.find("read  0x379") != std::string::npos && trace.find(probe) != std::string::npos;
    check("app-probe-and-poll-through-ppdev", polled, std::to_string(trace.size()) + " bytes of trace");
    if (!polled)
        std::printf("%s\n", trace.substr(0, 3000).c_str());

    // Without a display: a refusal with one would wait in its message box.
    int secondFd = -1;
    const pid_t second = StartProgram({}, false, secondFd);
    const std::string refusal = ReadUntil(secondFd, "\n", 60);
    const int secondStatus = WaitStatus(second, 60);
    check("app-second-copy-refused",
          WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 1 && refusal.find("is held by another program (ppdev")
                                                                          != std::string::npos,
          "status " + std::to_string(secondStatus) + ": " + refusal.substr(0, 400));
    close(secondFd);

    kill(first, SIGTERM);
    const int status = WaitStatus(first, 60);
    const std::string tail = ReadUntil(traceFd, "", 1);
    close(traceFd);
    check("app-ends-on-sigterm", status != -1, "wait status " + std::to_string(status));
    check("app-writes-nothing-at-the-end", tail.find("write") == std::string::npos, tail.substr(0, 200));
    // Nobody holds the ports any more.
    for (int index = 0; index < 2; ++index) {
        const std::string dir = "/proc/sys/dev/parport/parport" + std::to_string(index) + "/devices/ppdev"
                                + std::to_string(index);
        struct stat info;
        check("app-released-parport" + std::to_string(index), stat(dir.c_str(), &info) != 0);
    }
}

} // namespace

bool LoadModule(const char* name)
{
    const std::string path = std::string("/modules/") + name + ".ko";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const long result = fd < 0 ? -1 : syscall(SYS_finit_module, fd, "", 0);
    const int error = errno;
    if (fd >= 0)
        close(fd);
    check(std::string("load-") + name, result == 0, result == 0 ? "" : std::strerror(error));
    return result == 0;
}

void MountKernelFilesystems()
{
    mkdir("/dev", 0755);
    mkdir("/sys", 0555);
    // securityfs: a desktop's init mounts it; without it the lockdown file is missing,
    // which means unknown.
    const char* const mounts[][3] = {
        {"devtmpfs", "/dev", "devtmpfs"},
        {"sysfs", "/sys", "sysfs"},
        {"securityfs", "/sys/kernel/security", "securityfs"},
    };
    for (const auto& [source, target, type] : mounts) {
        const bool mounted = mount(source, target, type, 0, nullptr) == 0;
        check(std::string("mount-") + type, mounted, mounted ? "" : std::strerror(errno));
    }
}

bool KernelListsChips(const std::vector<PortAddress>& chips, std::vector<KernelPort>& listed)
{
    MountKernelFilesystems();

    // No io= or irq=: under lockdown the kernel refuses hardware parameters, so the
    // chips are found through ACPI PnP, the same way in every boot.
    if (!LoadModule("parport") || !LoadModule("parport_pc"))
        return false;
    listed = readKernelPorts("/proc/sys/dev/parport");
    std::vector<PortAddress> bases;
    for (const KernelPort& port : listed)
        bases.push_back(port.base);
    std::vector<PortAddress> sorted = bases, expected = chips;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    check("kernel-lists-the-chips", sorted == expected, Bases(bases));
    return true;
}

bool LoadPpdev(const std::vector<KernelPort>& listed)
{
    if (!LoadModule("ppdev"))
        return false;
    GiveDevicesToGroupLp(listed);
    return true;
}

void PpdevChecks(const std::vector<PortAddress>& chips, bool lockdown, bool app)
{
    std::vector<KernelPort> listed;
    if (!KernelListsChips(chips, listed))
        return;
    if (lockdown)
        RunAsChild("lockdown", [&listed] { LockedDown(listed); });
    if (!LoadPpdev(listed))
        return;
    if (app) {
        ProgramThroughPpdev(chips);
        return;
    }
    RunAsChild("ppdev-user", [&] { ThroughPpdev(chips, listed); });
    if (!lockdown)
        RunAsChild("root-look", [&chips] { ChipHoldsWhatPpdevWrote(chips); });
}
