// Runs as /init of an emulated PC and drives its ISA parallel ports through the
// direct I/O backend: the only place where inb/outb, ioperm and the privilege drop
// meet a real chip. argv[1] names the chips the host configured ("378,278", "278"
// or "none"; the kernel hands everything after "--" on its command line to init).
// argv[2] "ppdev" or "lockdown" checks the kernel's driver instead: the guest loads
// parport, parport_pc and ppdev from /modules and drives the chips as an ordinary
// user in group lp; under lockdown, direct I/O must be refused even to root.
// Every finding is a "CHECK <name> PASS|FAIL ..." line on the console, then one
// "RESULT PASS|FAIL" line; the host reads those.
//
// No chip ever sits at 0x3BC here: QEMU 7.2 decodes a chip configured there at
// 0x3C0 to 0x3C2, so 0x3BC always reads 0xFF. A port at 0x3BC is covered by the
// simulated-port tests; here 0x3BC is the candidate that must be rejected.

#include "port/AccessChoice.h"
#include "port/Bidirectional.h"
#include "port/IoPortBackend.h"
#include "port/KernelLockdown.h"
#include "port/PpdevBackend.h"
#include "port/PortDiscovery.h"
#include "port/Privileges.h"
#include "port/RecordingPort.h"
#include "pins/PinMap.h"
#include "selftest/SelfTest.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <functional>
#include <map>
#include <string>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/io.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uid_t NOBODY = 65534;
constexpr std::uint8_t CONTROL_IDLE = 0x0C; // init high, select-in set, nothing else
constexpr std::uint8_t BIT5 = 0x20;

using Traffic = std::vector<PortAccess>;

int s_failures = 0;

void Check(const std::string& name, bool ok, const std::string& details = {})
{
    std::printf("CHECK %s %s%s%s\n", name.c_str(), ok ? "PASS" : "FAIL", details.empty() ? "" : " ",
                details.c_str());
    if (!ok)
        ++s_failures;
}

std::string Hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

PortAccess R(PortAddress address, std::uint8_t value)
{
    return {PortAccess::Read, address, value};
}

PortAccess W(PortAddress address, std::uint8_t value)
{
    return {PortAccess::Write, address, value};
}

// On a mismatch both sequences go to the console: that is the whole diagnosis.
void CheckTraffic(const std::string& name, const Traffic& actual, const Traffic& expected)
{
    const bool same = actual == expected;
    Check(name, same, std::to_string(actual.size()) + " accesses");
    if (same)
        return;
    for (const PortAccess& access : expected)
        std::printf("  expected %s\n", FormatAccess(access).c_str());
    for (const PortAccess& access : actual)
        std::printf("  actual   %s\n", FormatAccess(access).c_str());
}

Traffic At(const Traffic& traffic, PortAddress address)
{
    Traffic only;
    for (const PortAccess& access : traffic)
        if (access.address == address)
            only.push_back(access);
    return only;
}

PortAddress Control(PortAddress base)
{
    return static_cast<PortAddress>(base + CONTROL_REGISTER);
}

// A different value per chip, so that a mixed-up address cannot pass.
std::uint8_t KnownData(PortAddress base)
{
    return base == 0x378 ? 0x5A : 0xA5;
}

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
        const unsigned long base = std::strtoul(list.substr(from, comma - from).c_str(), nullptr, 16);
        if (base != 0x378 && base != 0x278)
            return false;
        chips.push_back(static_cast<PortAddress>(base));
        from = comma + 1;
    }
    return true;
}

std::map<std::string, std::string> ProcessStatus()
{
    std::map<std::string, std::string> fields;
    std::ifstream file("/proc/self/status");
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        fields[line.substr(0, colon)] = value;
    }
    return fields;
}

// Started by an ordinary user without CAP_SYS_RAWIO: the request must be refused
// with a message that says how to grant it, and the process must stay unable to
// touch a port.
void StartedWithoutCapability()
{
    std::string error;
    const bool dropped = DropPrivileges({NOBODY, NOBODY}, error);
    Check("refused-drop", dropped, error);

    IoPortBackend io;
    RecordingPort recorder(io);
    SetPortBackend(&recorder);
    const PortPermissionResult result = RequestPortPermission();
    Check("refused-outcome", result.outcome == PortPermission::Refused && result.error == EPERM,
          "errno " + std::to_string(result.error));
    const bool names = result.message.find("sudo") != std::string::npos
                       && result.message.find("setcap") != std::string::npos;
    Check("refused-message", names, "\"" + result.message + "\"");
    Check("refused-no-traffic", recorder.Count() == 0, std::to_string(recorder.Count()) + " accesses");

    // Nothing may have been granted: a port read has to fault.
    std::fflush(stdout);
    const pid_t prober = fork();
    if (prober == 0) {
        ReadPortByte(0x378);
        _exit(0);
    }
    int status = 0;
    waitpid(prober, &status, 0);
    Check("refused-read-faults", WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV,
          "status " + std::to_string(status));
}

// As under sudo: take the permission as root, then become the invoking user for good.
bool GrantAndDrop()
{
    const PortPermissionResult result = RequestPortPermission();
    Check("granted", result.outcome == PortPermission::Granted, result.message);
    if (result.outcome != PortPermission::Granted)
        return false;

    setenv("SUDO_UID", "65534", 1);
    setenv("SUDO_GID", "65534", 1);
    // No user database in this PC: sudo's variables are all it has to go by.
    const InvokingUser invoking = FindInvokingUser(getuid(), getgid(), [](const char* name) { return getenv(name); }, {});
    const UnprivilegedIdentity who = invoking.identity;
    Check("invoking-identity", invoking.ok && invoking.known && who.uid == NOBODY && who.gid == NOBODY,
          std::to_string(who.uid) + ":" + std::to_string(who.gid));
    std::string error;
    const bool dropped = DropPrivileges(who, error);
    Check("dropped", dropped, error);

    auto status = ProcessStatus();
    const std::string ids = "65534\t65534\t65534\t65534";
    const std::string noCaps = "0000000000000000";
    Check("status-uid", status["Uid"] == ids, status["Uid"]);
    Check("status-gid", status["Gid"] == ids, status["Gid"]);
    Check("status-groups", status["Groups"] == "65534", status["Groups"]);
    for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapAmb", "CapBnd"})
        Check(std::string("status-") + field, status[field] == noCaps, status[field]);
    Check("status-nonewprivs", status["NoNewPrivs"] == "1", status["NoNewPrivs"]);
    return dropped;
}

void Discovery(const std::vector<PortAddress>& chips, RecordingPort& recorder)
{
    // Known data on every chip, written and read back as the unprivileged user.
    for (PortAddress base : chips) {
        WritePortByte(Control(base), CONTROL_IDLE);
        WritePortByte(base, KnownData(base));
        const std::uint8_t back = ReadPortByte(base);
        Check("access-after-drop-" + Hex(base), back == KnownData(base),
              "wrote " + Hex(KnownData(base)) + ", read " + Hex(back));
    }

    ResetPortState();
    recorder.Clear();
    DiscoverPorts();
    const Traffic traffic = recorder.Accesses();

    Traffic expected;
    std::vector<PortAddress> accepted;
    for (PortAddress candidate : PORT_CANDIDATES) {
        Traffic probe;
        if (std::find(chips.begin(), chips.end(), candidate) != chips.end()) {
            const std::uint8_t saved = KnownData(candidate);
            probe = {R(candidate, saved), W(candidate, 0x00), R(candidate, 0x00),
                     W(candidate, 0xFF), R(candidate, 0xFF), W(candidate, saved)};
            accepted.push_back(candidate);
        } else {
            // The empty bus reads 0xFF, so the 0x00 read-back ends the probe.
            probe = {R(candidate, 0xFF), W(candidate, 0x00), R(candidate, 0xFF)};
        }
        CheckTraffic("probe-" + Hex(candidate), At(traffic, candidate), probe);
        expected.insert(expected.end(), probe.begin(), probe.end());
        // A failed read-back looks at the control register once: lines left as inputs?
        if (probe.size() == 3)
            expected.push_back(R(Control(candidate), 0xFF));
    }
    CheckTraffic("probe-order", traffic, expected);

    std::vector<PortAddress> table;
    if (g_portList)
        table.assign(g_portList, g_portList + g_portCount);
    std::string listed;
    for (PortAddress base : table)
        listed += Hex(base) + " ";
    Check("port-table", g_portList && table == accepted, std::to_string(g_portCount) + " ports: " + listed);

    for (PortAddress base : accepted) {
        const std::uint8_t data = ReadPortByte(base);
        Check("data-restored-" + Hex(base), data == KnownData(base), "read " + Hex(data));
    }
}

void InterruptBit(PortAddress base, RecordingPort& recorder)
{
    const PortAddress control = Control(base);
    WritePortByte(control, CONTROL_IDLE | CONTROL_INTERRUPT_ENABLE);
    const std::uint8_t before = ReadPortByte(control);
    Check("irq-bit-set-" + Hex(base), (before & CONTROL_INTERRUPT_ENABLE) != 0, "control " + Hex(before));

    recorder.Clear();
    DisablePortInterrupt(base);
    const std::uint8_t cleared = before & ~CONTROL_INTERRUPT_ENABLE;
    CheckTraffic("irq-disable-traffic-" + Hex(base), recorder.Accesses(),
                 {R(control, before), W(control, cleared)});
    const std::uint8_t after = ReadPortByte(control);
    Check("irq-bit-clear-" + Hex(base), after == cleared, "control " + Hex(after));
}

void Bidirectional(PortAddress base, RecordingPort& recorder)
{
    const PortAddress control = Control(base);
    const std::uint8_t latch = KnownData(base);
    WritePortByte(control, CONTROL_IDLE);
    WritePortByte(base, latch);
    const std::uint8_t idle = ReadPortByte(control);

    // Bit 5 turns the lines round, and nothing drives them: every read gives 0xFF.
    recorder.Clear();
    const BidirMode mode = RunBidirTest(base);
    Check("bidir-mode-" + Hex(base), mode == BIDIR_BIT5, "mode " + std::to_string(mode));
    CheckTraffic("bidir-traffic-" + Hex(base), recorder.Accesses(),
                 {R(static_cast<PortAddress>(base + 0x402), 0xFF), R(base, latch), R(control, idle),
                  W(control, idle | BIT5), R(base, 0xFF),
                  W(base, 0xFF), R(base, 0xFF), W(base, 0x00), R(base, 0xFF), W(control, idle),
                  W(base, latch)});
    const std::uint8_t data = ReadPortByte(base);
    const std::uint8_t after = ReadPortByte(control);
    Check("bidir-restored-" + Hex(base), data == latch && (after & BIT5) == 0,
          "data " + Hex(data) + ", control " + Hex(after));

    // Input reads ignore the latch, even one written meanwhile; leaving shows it again.
    g_controlShadow = CONTROL_IDLE;
    recorder.Clear();
    EnterInputDirection(base, BIDIR_BIT5);
    ReadPortByte(base);
    WritePortByte(base, 0x3C);
    ReadPortByte(base);
    LeaveInputDirection(base, BIDIR_BIT5);
    ReadPortByte(base);
    CheckTraffic("direction-traffic-" + Hex(base), recorder.Accesses(),
                 {W(control, CONTROL_IDLE | BIT5), R(base, 0xFF), W(base, 0x3C), R(base, 0xFF),
                  W(control, CONTROL_IDLE), R(base, 0x3C)});
    WritePortByte(base, latch);
}

// Each case runs in a child of init, forked before anyone holds a grant (fork would
// pass it on), while init keeps the root it needs to power off.
// Nothing is plugged into the emulated port: each status line idles where the chip keeps
// it, so every wire of the standard plug fails, open where its input idles high and
// stuck at 0 where it idles low. Only data bits 0-4 move, and the registers end as they were.
void PlugTestWithNothingPlugged(PortAddress base, RecordingPort& recorder)
{
    const PortAddress control = Control(base);
    const std::uint8_t latch = KnownData(base);
    WritePortByte(base, latch);
    const std::uint8_t controlBefore = ReadPortByte(control);
    const std::uint8_t status = ReadPortByte(static_cast<PortAddress>(base + STATUS_REGISTER));

    recorder.Clear();
    const PlugProfile& standard = *FindPlugProfile("standard");
    const SelfTestReport report = RunSelfTest(base, standard.wires, BIDIR_NONE);
    bool right = report.wires.size() == standard.wires.size();
    std::string reasons = "status " + Hex(status) + ":";
    for (const WireResult& wire : report.wires) {
        const bool idlesHigh = ShownLevel(PinAt(wire.wire.in), status) != 0;
        right = right && wire.Reason() == (idlesHigh ? "open" : "stuck at 0");
        reasons += " " + WireName(wire.wire) + " " + wire.Reason() + ";";
    }
    Check("plug-test-verdicts-" + Hex(base), right && report.PassedCount() == 0, reasons);

    bool onlyPlugBits = true;
    for (const PortAccess& access : recorder.Accesses()) {
        if (access.kind == PortAccess::Write && access.address == base)
            onlyPlugBits = onlyPlugBits && (access.value & 0xE0) == (latch & 0xE0);
        else if (access.kind == PortAccess::Write && access.address == control)
            onlyPlugBits = onlyPlugBits && (access.value & 0x1F) == (controlBefore & 0x1F);
        else if (access.kind == PortAccess::Write)
            onlyPlugBits = false;
    }
    Check("plug-test-drives-plug-bits-" + Hex(base), onlyPlugBits,
          std::to_string(recorder.Accesses().size()) + " accesses");
    const std::uint8_t data = ReadPortByte(base);
    const std::uint8_t after = ReadPortByte(control);
    Check("plug-test-restored-" + Hex(base), data == latch && after == controlBefore,
          "data " + Hex(data) + ", control " + Hex(after));
}

void RunAsChild(const char* name, const std::function<void()>& body)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        s_failures = 0; // count only this case's findings
        body();
        std::fflush(stdout);
        _exit(std::min(s_failures, 100));
    }
    int status = 0;
    const bool reaped = child > 0 && waitpid(child, &status, 0) == child;
    Check(std::string(name) + "-process", reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0,
          "wait status " + std::to_string(status));
}

// ---- The kernel's driver: /dev/parportN through ppdev ----

constexpr gid_t LP_GROUP = 7; // Debian's group lp, which owns /dev/parport*
constexpr std::uint8_t CONTROL_LINES_WRITTEN = 0x05; // strobe and init: bits 0-3 only

bool LoadModule(const char* name)
{
    const std::string path = std::string("/modules/") + name + ".ko";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const long result = fd < 0 ? -1 : syscall(SYS_finit_module, fd, "", 0);
    const int error = errno;
    if (fd >= 0)
        close(fd);
    Check(std::string("load-") + name, result == 0, result == 0 ? "" : std::strerror(error));
    return result == 0;
}

// What udev does on a desktop: the device files belong to group lp, mode 0660.
void GiveDevicesToGroupLp(const std::vector<KernelPort>& ports)
{
    for (const KernelPort& port : ports) {
        const std::string device = ParportDevice("/dev", port.index);
        bool ok = false;
        for (int wait = 0; wait < 100 && !ok; ++wait) {
            ok = chown(device.c_str(), 0, LP_GROUP) == 0 && chmod(device.c_str(), 0660) == 0;
            if (!ok)
                usleep(20000);
        }
        Check("device-" + device, ok, ok ? "" : std::strerror(errno));
    }
}

// An ordinary user: nobody, with lp as its one supplementary group, no capabilities.
bool BecomeUserInGroupLp()
{
    const gid_t groups[] = {LP_GROUP};
    const bool ok = setgroups(1, groups) == 0 && setresgid(NOBODY, NOBODY, NOBODY) == 0
                    && setresuid(NOBODY, NOBODY, NOBODY) == 0;
    auto status = ProcessStatus();
    Check("user-in-group-lp", ok && status["Groups"] == "7" && status["CapEff"] == "0000000000000000",
          "groups " + status["Groups"] + ", CapEff " + status["CapEff"]);
    return ok;
}

// Counts the system calls the backend makes: every one goes through this seam.
class CountingDriver final : public ParportDriver {
public:
    int Open(const std::string& path) override { ++calls; return m_real.Open(path); }
    int Ioctl(int fd, unsigned long request, void* arg) override { ++calls; return m_real.Ioctl(fd, request, arg); }
    void Close(int fd) override { ++calls; m_real.Close(fd); }
    int calls = 0;

private:
    SystemParportDriver m_real;
};

std::string Bases(const std::vector<PortAddress>& bases)
{
    std::string text;
    for (PortAddress base : bases)
        text += Hex(base) + " ";
    return text;
}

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
        return RequestPortPermission();
    };
    const AccessChoice choice = ChooseAccess(AccessMode::Auto, listed, ppdev, setup);
    Check("ppdev-chosen", choice.path == AccessChoice::Ppdev && choice.claimed.size() == listed.size(),
          std::to_string(choice.claimed.size()) + " claimed; " + choice.refusal);
    Check("ppdev-no-direct-request", !askedDirect);
    if (choice.path != AccessChoice::Ppdev)
        return;

    RecordingPort recorder(ppdev);
    SetPortBackend(&recorder);
    for (PortAddress base : chips) {
        WritePortByte(base, KnownData(base));
        WritePortByte(Control(base), CONTROL_LINES_WRITTEN);
    }
    ResetPortState();
    DiscoverPorts();
    const std::vector<PortAddress> table(g_portList, g_portList + g_portCount);
    Check("ppdev-port-table", table == chips, Bases(table));

    for (PortAddress base : chips) {
        Check("ppdev-data-" + Hex(base), ReadPortByte(base) == KnownData(base));
        const std::uint8_t control = ReadPortByte(Control(base));
        Check("ppdev-control-lines-" + Hex(base), (control & 0x0F) == CONTROL_LINES_WRITTEN, Hex(control));
        Check("ppdev-access-path-" + Hex(base), CurrentPortBackend().AccessPath(base).starts_with("through /dev/parport"),
              CurrentPortBackend().AccessPath(base));

        recorder.Clear();
        DisablePortInterrupt(base);
        Check("ppdev-irq-bit-left-to-driver-" + Hex(base), recorder.Count() == 0);

        // A quiet poll tick is three register reads: count the system calls they cost.
        driver.calls = 0;
        ReadPortByte(static_cast<PortAddress>(base + STATUS_REGISTER));
        ReadPortByte(Control(base));
        ReadPortByte(base);
        std::printf("FIGURE ppdev-quiet-tick-syscalls %d\n", driver.calls);
        Check("ppdev-tick-syscalls-" + Hex(base), driver.calls == 3, std::to_string(driver.calls));

        const std::uint8_t latch = KnownData(base);
        const std::uint8_t idle = CONTROL_LINES_WRITTEN;
        recorder.Clear();
        const BidirMode mode = RunBidirTest(base);
        Check("ppdev-bidir-mode-1-" + Hex(base), mode == BIDIR_BIT5, "mode " + std::to_string(mode));
        CheckTraffic("ppdev-bidir-traffic-" + Hex(base), recorder.Accesses(),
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
        const std::string device = entry ? ParportDevice("/dev", entry->index) : std::string();
        const PpdevClaim claim = second.Attach(device, base);
        const std::string message = PpdevRefusal(claim, device, base, PortHolders("/proc/sys/dev/parport", entry ? entry->index : 0));
        Check("ppdev-second-claimer-" + Hex(base), claim.outcome == PpdevOutcome::Busy,
              std::string(strerrorname_np(claim.error)) + ": " + message);
        Check("ppdev-second-claimer-message-" + Hex(base),
              message.find(device) != std::string::npos && message.find("another program") != std::string::npos);
    }
    SetPortBackend(nullptr);
    // Leave the chips with known lines for the root helper's direct look.
    for (PortAddress base : chips) {
        recorder.Out(base, KnownData(base));
        recorder.Out(Control(base), CONTROL_LINES_WRITTEN);
    }
    ppdev.ReleaseAll();
}

// Root, after the user's run has ended: the chip itself holds what went through ppdev.
void ChipHoldsWhatPpdevWrote(const std::vector<PortAddress>& chips)
{
    for (PortAddress base : chips) {
        if (ioperm(base, 3, 1) != 0) {
            Check("direct-look-" + Hex(base), false, std::strerror(errno));
            continue;
        }
        const std::uint8_t data = inb(base);
        const std::uint8_t control = inb(Control(base));
        Check("chip-data-" + Hex(base), data == KnownData(base), Hex(data));
        Check("chip-control-lines-" + Hex(base), (control & 0x0F) == CONTROL_LINES_WRITTEN, Hex(control));
    }
}

// Under lockdown=integrity: no direct I/O for root (ioperm, /dev/port), and without
// ppdev start-up names lockdown as the reason.
void LockedDown(const std::vector<KernelPort>& listed)
{
    const KernelLockdown mode = ReadKernelLockdown();
    Check("lockdown-integrity", mode == KernelLockdown::Integrity, LockdownName(mode));
    const PortPermissionResult direct = RequestPortPermission();
    Check("lockdown-ioperm-refused", direct.outcome == PortPermission::Locked, direct.message);
    const int port = open("/dev/port", O_RDWR | O_CLOEXEC);
    Check("lockdown-dev-port-refused", port < 0 && errno == EPERM, port < 0 ? std::strerror(errno) : "opened");
    if (port >= 0)
        close(port);

    SystemParportDriver driver;
    PpdevBackend ppdev(driver);
    AccessSetup setup;
    setup.requestDirect = [] { return RequestPortPermission(); };
    const AccessChoice choice = ChooseAccess(AccessMode::Auto, listed, ppdev, setup);
    Check("lockdown-no-ppdev-refusal",
          choice.path == AccessChoice::None && choice.refusal.find("lockdown") != std::string::npos
              && choice.refusal.find("modprobe") != std::string::npos,
          choice.refusal);
}

// Starts /kelvaro as the user in group lp with the given arguments, on Qt's offscreen
// platform or with no display at all; its standard error comes back through the pipe.
pid_t StartProgram(const std::vector<const char*>& arguments, bool display, int& errorPipe)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], STDERR_FILENO);
        const gid_t groups[] = {LP_GROUP};
        if (setgroups(1, groups) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 || setresuid(NOBODY, NOBODY, NOBODY) != 0)
            _exit(120);
        if (display)
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_QPA_PLATFORM_PLUGIN_PATH", "/plugins/platforms", 1);
        setenv("LD_LIBRARY_PATH", "/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu", 1);
        setenv("HOME", "/tmp", 1);
        setenv("XDG_RUNTIME_DIR", "/tmp", 1);
        std::vector<char*> argv = {const_cast<char*>("/kelvaro")};
        for (const char* argument : arguments)
            argv.push_back(const_cast<char*>(argument));
        argv.push_back(nullptr);
        execv("/kelvaro", argv.data());
        _exit(121);
    }
    close(fds[1]);
    errorPipe = fds[0];
    return child;
}

// Reads what the program writes to standard error until the text holds `until` or the
// program ends; gives up after `seconds`.
std::string ReadUntil(int fd, const std::string& until, int seconds)
{
    std::string text;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    for (int i = 0; i < seconds * 20 && (until.empty() || text.find(until) == std::string::npos); ++i) {
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else
            usleep(50000);
    }
    return text;
}

int WaitStatus(pid_t child, int seconds)
{
    int status = -1;
    for (int i = 0; i < seconds * 20; ++i) {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        usleep(50000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// The program itself, as a user in group lp: it finds the chips through ppdev, its
// window polls them, a second copy is refused with the holder named, and SIGTERM ends
// the first with the ports given back.
void ProgramThroughPpdev(const std::vector<PortAddress>& chips)
{
    int traceFd = -1;
    const pid_t first = StartProgram({"--trace"}, true, traceFd);
    // The probe of the first chip, then the window polling: the last read of a tick is data.
    const std::string probe = "write " + Hex(chips.front()).replace(0, 2, "0x") + " <- 0xFF\n";
    std::string trace = ReadUntil(traceFd, probe, 90);
    trace += ReadUntil(traceFd, "read  0x378", 60);
    trace += ReadUntil(traceFd, "", 1);
    const bool polled = trace.find("read  0x379") != std::string::npos && trace.find(probe) != std::string::npos;
    Check("app-probe-and-poll-through-ppdev", polled, std::to_string(trace.size()) + " bytes of trace");
    if (!polled)
        std::printf("%s\n", trace.substr(0, 3000).c_str());

    // Without a display: a refusal with one would wait in its message box.
    int secondFd = -1;
    const pid_t second = StartProgram({}, false, secondFd);
    const std::string refusal = ReadUntil(secondFd, "\n", 60);
    const int secondStatus = WaitStatus(second, 60);
    Check("app-second-copy-refused",
          WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 1 && refusal.find("is held by another program (ppdev")
                                                                          != std::string::npos,
          "status " + std::to_string(secondStatus) + ": " + refusal.substr(0, 400));
    close(secondFd);

    kill(first, SIGTERM);
    const int status = WaitStatus(first, 60);
    const std::string tail = ReadUntil(traceFd, "", 1);
    close(traceFd);
    Check("app-ends-on-sigterm", status != -1, "wait status " + std::to_string(status));
    Check("app-writes-nothing-at-the-end", tail.find("write") == std::string::npos, tail.substr(0, 200));
    // Nobody holds the ports any more.
    for (int index = 0; index < 2; ++index) {
        const std::string dir = "/proc/sys/dev/parport/parport" + std::to_string(index) + "/devices/ppdev"
                                + std::to_string(index);
        struct stat info;
        Check("app-released-parport" + std::to_string(index), stat(dir.c_str(), &info) != 0);
    }
}

void PpdevChecks(const std::vector<PortAddress>& chips, bool lockdown, bool app)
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
        Check(std::string("mount-") + type, mounted, mounted ? "" : std::strerror(errno));
    }

    // No io= or irq=: under lockdown the kernel refuses hardware parameters, so the
    // chips are found through ACPI PnP, the same way in both boots.
    if (!LoadModule("parport") || !LoadModule("parport_pc"))
        return;
    const std::vector<KernelPort> listed = ReadKernelPorts("/proc/sys/dev/parport");
    std::vector<PortAddress> bases;
    for (const KernelPort& port : listed)
        bases.push_back(port.base);
    std::vector<PortAddress> sorted = bases, expected = chips;
    std::sort(sorted.begin(), sorted.end());
    std::sort(expected.begin(), expected.end());
    Check("kernel-lists-the-chips", sorted == expected, Bases(bases));

    if (lockdown)
        RunAsChild("lockdown", [&listed] { LockedDown(listed); });
    if (!LoadModule("ppdev"))
        return;
    GiveDevicesToGroupLp(listed);
    if (app) {
        ProgramThroughPpdev(chips);
        return;
    }
    RunAsChild("ppdev-user", [&] { ThroughPpdev(chips, listed); });
    if (!lockdown)
        RunAsChild("root-look", [&chips] { ChipHoldsWhatPpdevWrote(chips); });
}

[[noreturn]] void PowerOff()
{
    std::fflush(stdout);
    tcdrain(STDOUT_FILENO);
    reboot(RB_POWER_OFF);
    _exit(1); // init exiting panics the kernel, which ends QEMU as well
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
        Check("arguments", false, "want 378, 278, 378,278 or none after -- on the kernel command line");
    } else {
        std::printf("GUEST chips %s\n", argv[1]);
        mkdir("/proc", 0555);
        const bool mounted = mount("proc", "/proc", "proc", 0, nullptr) == 0;
        Check("mount-proc", mounted, mounted ? "" : std::strerror(errno));

        const std::string access = argc > 2 ? argv[2] : "direct";
        if (access == "ppdev" || access == "lockdown" || access == "app") {
            PpdevChecks(chips, access == "lockdown", access == "app");
            std::printf("RESULT %s\n", s_failures == 0 ? "PASS" : "FAIL");
            PowerOff();
        }
        RunAsChild("refused", StartedWithoutCapability);
        RunAsChild("sudo", [&chips] {
            if (!GrantAndDrop())
                return;
            // From here on the process is nobody, without capabilities.
            IoPortBackend io;
            RecordingPort recorder(io);
            SetPortBackend(&recorder);
            Discovery(chips, recorder);
            for (std::uint8_t i = 0; i < g_portCount; ++i) {
                InterruptBit(g_portList[i], recorder);
                Bidirectional(g_portList[i], recorder);
                PlugTestWithNothingPlugged(g_portList[i], recorder);
            }
            SetPortBackend(nullptr);
        });
    }

    std::printf("RESULT %s\n", s_failures == 0 ? "PASS" : "FAIL");
    PowerOff();
}
