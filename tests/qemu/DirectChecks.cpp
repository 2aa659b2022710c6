// SPDX-License-Identifier: GPL-3.0-or-later
#include "DirectChecks.h"

#include "GuestReport.h"

#include "pins/PinMap.h"
#include "port/Bidirectional.h"
#include "port/IoPortBackend.h"
#include "port/PortDiscovery.h"
#include "port/PortTable.h"
#include "port/Privileges.h"
#include "selftest/SelfTest.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>


namespace {

// Discovery runs with every access recorded, and its traffic is then rebuilt candidate by
// candidate in PORT_CANDIDATES order: six accesses on a chip that holds its latch, three on an
// empty address plus one control read.
void Discovery(PortSession& session, const std::vector<PortAddress>& chips, RecordingPort& recorder)
{
    // Known data on every chip, written and read back as the unprivileged user.
    for (PortAddress base : chips) {
        // Writing idle to control before the data lets the lines drive the latch, so the read-back
        // below sees the byte just written.
        session.write(Control(base), CONTROL_IDLE);
        session.write(base, KnownData(base));
        const std::uint8_t back = session.read(base);
        check("access-after-drop-" + hex(base), back == KnownData(base),
              "wrote " + hex(KnownData(base)) + ", read " + hex(back));
    }

    // After the clear, the recorder holds only the accesses discovery makes.
    recorder.clear();
    discoverPorts(session);
    const Traffic traffic = recorder.accesses();

    Traffic expected;
    std::vector<PortAddress> accepted;
    for (PortAddress candidate : PORT_CANDIDATES) {
        Traffic probe;
        if (std::find(chips.begin(), chips.end(), candidate) != chips.end()) {
            const std::uint8_t saved = KnownData(candidate);
            // A present chip is probed with 0x00 and then 0xFF, each read back, and the last write
            // puts the saved byte back, which the data-restored check below confirms.
            probe = {R(candidate, saved), W(candidate, 0x00), R(candidate, 0x00),
                     W(candidate, 0xFF), R(candidate, 0xFF), W(candidate, saved)};
            accepted.push_back(candidate);
        } else {
            // The empty bus reads 0xFF, so the 0x00 read-back ends the probe.
            probe = {R(candidate, 0xFF), W(candidate, 0x00), R(candidate, 0xFF)};
        }
        // At keeps only the accesses to the data register, so the control read after a failed
        // probe is covered by probe-order instead.
        CheckTraffic("probe-" + hex(candidate), At(traffic, candidate), probe);
        expected.insert(expected.end(), probe.begin(), probe.end());
        // A failed read-back looks at the control register once: lines left as inputs?
        if (probe.size() == 3)
            expected.push_back(R(Control(candidate), 0xFF));
    }
    // The whole stream must match, which also fixes the order in which candidates are visited.
    CheckTraffic("probe-order", traffic, expected);

    const std::vector<PortAddress> table = TableOf(session);
    std::string listed;
    for (PortAddress base : table)
        listed += hex(base) + " ";
    // The table must list the accepted chips in candidate order, with nothing added and nothing
    // left out.
    check("port-table", table == accepted, std::to_string(table.size()) + " ports: " + listed);

    for (PortAddress base : accepted) {
        const std::uint8_t data = session.read(base);
        check("data-restored-" + hex(base), data == KnownData(base), "read " + hex(data));
    }
}

// Nothing is plugged into the emulated port: each status line idles where the chip keeps
// it, so every wire of the standard plug fails, open where its input idles high and
// stuck at 0 where it idles low. Only data bits 0-4 move, and the registers end as they were.
void PlugTestWithNothingPlugged(PortSession& session, PortAddress base, RecordingPort& recorder)
{
    const PortAddress control = Control(base);
    const std::uint8_t latch = KnownData(base);
    session.write(base, latch);
    // Control is read to check later that it is restored, and status to predict each wire's
    // verdict.
    const std::uint8_t controlBefore = session.read(control);
    const std::uint8_t status = session.read(static_cast<PortAddress>(base + STATUS_REGISTER));

    recorder.clear();
    // The standard profile is dereferenced without a check, so it must exist; its wires are run
    // with no bidirectional mode.
    const PlugProfile& standard = *findPlugProfile("standard");
    const SelfTestReport report = runSelfTest(session, base, standard.wires, BIDIR_NONE);
    bool right = report.wires.size() == standard.wires.size();
    std::string reasons = "status " + hex(status) + ":";
    for (const WireResult& wire : report.wires) {
        // The status byte read beforehand gives the level each wire's input pin idles at: a pin
        // that idles high must be reported open, and one that idles low stuck at 0.
        const bool idlesHigh = shownLevel(pinAt(wire.wire.in), status) != 0;
        right = right && wire.reason() == (idlesHigh ? "open" : "stuck at 0");
        reasons += " " + wireName(wire.wire) + " " + wire.reason() + ";";
    }
    // Every wire of the profile needs a verdict, and none may pass.
    check("plug-test-verdicts-" + hex(base), right && report.passedCount() == 0, reasons);

    bool onlyPlugBits = true;
    for (const PortAccess& access : recorder.accesses()) {
        // Writes to data must keep bits 5-7 of the latch, writes to control must keep bits 0-4 as
        // found, and a write to any other address fails the check; reads are not limited.
        if (access.kind == PortAccess::Write && access.address == base)
            onlyPlugBits = onlyPlugBits && (access.value & 0xE0) == (latch & 0xE0);
        else if (access.kind == PortAccess::Write && access.address == control)
            onlyPlugBits = onlyPlugBits && (access.value & 0x1F) == (controlBefore & 0x1F);
        else if (access.kind == PortAccess::Write)
            onlyPlugBits = false;
    }
    check("plug-test-drives-plug-bits-" + hex(base), onlyPlugBits,
          std::to_string(recorder.accesses().size()) + " accesses");
    // After the test, data and control must read exactly as they did before it.
    const std::uint8_t data = session.read(base);
    const std::uint8_t after = session.read(control);
    check("plug-test-restored-" + hex(base), data == latch && after == controlBefore,
          "data " + hex(data) + ", control " + hex(after));
}

} // namespace

// Started by an ordinary user without CAP_SYS_RAWIO: the request must be refused
// with a message that says how to grant it, and the process must stay unable to
// touch a port.
void StartedWithoutCapability()
{
    // Dropping to nobody first leaves the process without CAP_SYS_RAWIO, so the request that
    // follows has to be refused.
    const Result<void> dropped = dropPrivileges({NOBODY, NOBODY});
    check("refused-drop", dropped.ok(), dropped.error());

    IoPortBackend io;
    RecordingPort recorder(io);
    PortSession session(&recorder);
    // The refusal must carry EPERM, and its message must name both sudo and setcap.
    const PortPermissionResult result = requestPortPermission();
    check("refused-outcome", result.outcome == PortPermission::Refused && result.error == EPERM,
          "errno " + std::to_string(result.error));
    const bool names = result.message.find("sudo") != std::string::npos
                       && result.message.find("setcap") != std::string::npos;
    check("refused-message", names, "\"" + result.message + "\"");
    // A refused request must not have led to any register access through the session.
    check("refused-no-traffic", recorder.count() == 0, std::to_string(recorder.count()) + " accesses");

    // Nothing may have been granted: a port read has to fault.
    std::fflush(stdout);
    // A forked prober keeps the expected SIGSEGV from ending this process, and the check passes
    // only when the child dies of that signal.
    const pid_t prober = fork();
    if (prober == 0) {
        session.read(0x378);
        _exit(0);
    }
    int status = 0;
    waitpid(prober, &status, 0);
    check("refused-read-faults", WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV,
          "status " + std::to_string(status));
}

bool GrantAndDrop(const std::vector<IoWindow>& windows)
{
    // Permission is asked for while still root; without it the drop is skipped and false is
    // returned.
    const PortPermissionResult result = requestPortPermission(windows);
    check("granted", result.outcome == PortPermission::Granted, result.message);
    if (result.outcome != PortPermission::Granted)
        return false;

    // SUDO_UID and SUDO_GID are set here as sudo would set them, so that findInvokingUser has an
    // identity to find.
    setenv("SUDO_UID", "65534", 1);
    setenv("SUDO_GID", "65534", 1);
    // No user database in this PC: sudo's variables are all it has to go by.
    const Result<InvokingUser> invoking =
        findInvokingUser(getuid(), getgid(), [](const char* name) { return getenv(name); }, {});
    // A failed lookup falls back to 0:0, which the identity check then reports as a failure.
    const UnprivilegedIdentity who = invoking ? invoking->identity : UnprivilegedIdentity{0, 0};
    check("invoking-identity", invoking && invoking->known && who.uid == NOBODY && who.gid == NOBODY,
          std::to_string(who.uid) + ":" + std::to_string(who.gid));
    const Result<void> dropped = dropPrivileges(who);
    check("dropped", dropped.ok(), dropped.error());

    // The Uid and Gid lines of /proc/self/status list the real, effective, saved and filesystem
    // ids, so all four columns must show the drop target, and every capability set must be empty.
    auto status = ProcessStatus();
    const std::string ids = "65534\t65534\t65534\t65534";
    const std::string noCaps = "0000000000000000";
    check("status-uid", status["Uid"] == ids, status["Uid"]);
    check("status-gid", status["Gid"] == ids, status["Gid"]);
    check("status-groups", status["Groups"] == "65534", status["Groups"]);
    for (const char* field : {"CapInh", "CapPrm", "CapEff", "CapAmb", "CapBnd"})
        check(std::string("status-") + field, status[field] == noCaps, status[field]);
    // NoNewPrivs 1 means a later exec cannot gain privileges.
    check("status-nonewprivs", status["NoNewPrivs"] == "1", status["NoNewPrivs"]);
    // Only the drop decides the answer; failed status checks are counted but do not stop the
    // caller.
    return dropped.ok();
}

void InterruptBit(PortSession& session, PortAddress base, RecordingPort& recorder)
{
    const PortAddress control = Control(base);
    // The interrupt-enable bit is set first so that clearing it can be seen.
    session.write(control, CONTROL_IDLE | CONTROL_INTERRUPT_ENABLE);
    const std::uint8_t before = session.read(control);
    check("irq-bit-set-" + hex(base), (before & CONTROL_INTERRUPT_ENABLE) != 0, "control " + hex(before));

    recorder.clear();
    // disableInterrupt must read control once and write back the same byte with only the
    // interrupt-enable bit cleared.
    session.disableInterrupt(base);
    const std::uint8_t cleared = before & ~CONTROL_INTERRUPT_ENABLE;
    CheckTraffic("irq-disable-traffic-" + hex(base), recorder.accesses(),
                 {R(control, before), W(control, cleared)});
    const std::uint8_t after = session.read(control);
    check("irq-bit-clear-" + hex(base), after == cleared, "control " + hex(after));
}

void Bidirectional(PortSession& session, PortAddress base, RecordingPort& recorder)
{
    const PortAddress control = Control(base);
    const std::uint8_t latch = KnownData(base);
    session.write(control, CONTROL_IDLE);
    session.write(base, latch);
    // idle is read back rather than taken from CONTROL_IDLE, so the expected writes use what the
    // chip actually holds.
    const std::uint8_t idle = session.read(control);

    // Bit 5 turns the lines round, and nothing drives them: every read gives 0xFF.
    recorder.clear();
    const BidirMode mode = runBidirTest(session, base);
    check("bidir-mode-" + hex(base), mode == BIDIR_BIT5, "mode " + std::to_string(mode));
    // QEMU's chip has no ECR: its address reads 0xFF, and the detection ends there.
    Traffic expected;
    const PortEntry* entry = session.findPort(base);
    // The ECR is read only when the table entry has an ECP block, and reading it as 0xFF ends
    // detection before the bit-5 test.
    if (entry && entry->ecpBlock != 0)
        expected.push_back(R(entry->ecrAddress(), 0xFF));
    // With bit 5 set, both the 0xFF and the 0x00 write read back 0xFF, so the latch no longer
    // reaches the lines; control and latch are then written back.
    expected.insert(expected.end(), {R(base, latch), R(control, idle), W(control, idle | BIT5), R(base, 0xFF),
                                     W(base, 0xFF), R(base, 0xFF), W(base, 0x00), R(base, 0xFF), W(control, idle),
                                     W(base, latch)});
    CheckTraffic("bidir-traffic-" + hex(base), recorder.accesses(), expected);
    // entry is tested before use, and any ECR state except Present passes.
    check("ecr-none-" + hex(base), entry && entry->ecr != EcrPresence::Present,
          entry && entry->ecpBlock ? "looked at " + hex(entry->ecrAddress()) : "no ECP block");
    const std::uint8_t data = session.read(base);
    const std::uint8_t after = session.read(control);
    check("bidir-restored-" + hex(base), data == latch && (after & BIT5) == 0,
          "data " + hex(data) + ", control " + hex(after));

    // Input reads ignore the latch, even one written meanwhile; leaving shows it again.
    session.shadows().control = CONTROL_IDLE;
    recorder.clear();
    enterInputDirection(session, base, BIDIR_BIT5);
    session.read(base);
    // A write during input still goes to the latch: the next read gives 0xFF, and only after
    // leaving does 0x3C appear.
    session.write(base, 0x3C);
    session.read(base);
    leaveInputDirection(session, base, BIDIR_BIT5);
    session.read(base);
    CheckTraffic("direction-traffic-" + hex(base), recorder.accesses(),
                 {W(control, CONTROL_IDLE | BIT5), R(base, 0xFF), W(base, 0x3C), R(base, 0xFF),
                  W(control, CONTROL_IDLE), R(base, 0x3C)});
    // The known byte is put back so later checks on this port start from it.
    session.write(base, latch);
}


void EveryClassicPortDirectly(const std::vector<PortAddress>& chips)
{
    // Empty sources give windows for the classic addresses only.
    if (!GrantAndDrop(portWindows(PortSources{})))
        return;
    // From here on the process is nobody, without capabilities.
    IoPortBackend io;
    RecordingPort recorder(io);
    PortSession session(&recorder);
    Discovery(session, chips, recorder);
    // Each port that discovery kept gets the three further checks in this order; they share one
    // recorder, and each clears it before recording.
    for (PortAddress base : TableOf(session)) {
        InterruptBit(session, base, recorder);
        Bidirectional(session, base, recorder);
        PlugTestWithNothingPlugged(session, base, recorder);
    }
}

void SwitchToInputAndEnd(PortAddress base)
{
    if (!GrantAndDrop(portWindows(PortSources{})))
        return;
    IoPortBackend io;
    // No recorder is used here, because only the state left on the chip matters to the next run.
    PortSession session(&io);
    discoverPorts(session);
    session.write(Control(base), CONTROL_IDLE);
    session.write(base, KnownData(base));
    session.setCurrentPort(base);
    // The shadow is set to the value just written, so enterInputDirection builds its write from
    // idle.
    session.shadows().control = CONTROL_IDLE;
    const BidirMode mode = runBidirTest(session, base);
    check("input-left-mode", mode == BIDIR_BIT5, "mode " + std::to_string(mode));
    // The function then returns with bit 5 still set, leaving the lines as inputs for
    // StartAgainAfterInput.
    enterInputDirection(session, base, mode);
    const std::uint8_t control = session.read(Control(base));
    check("input-left-control", (control & BIT5) != 0, "control " + hex(control));
}

void StartAgainAfterInput(const std::vector<PortAddress>& chips, PortAddress base)
{
    if (!GrantAndDrop(portWindows(PortSources{})))
        return;
    IoPortBackend io;
    RecordingPort recorder(io);
    PortSession session(&recorder);
    discoverPorts(session);
    const Traffic traffic = recorder.accesses();

    // The read-back fails on lines that do not drive; one read of the control register
    // tells why, and nothing is written to it. QEMU's chip reads its two unused bits as 1.
    CheckTraffic("input-found-probe", At(traffic, base), {R(base, 0xFF), W(base, 0x00), R(base, 0xFF)});
    const Traffic atControl = At(traffic, Control(base));
    // Exactly one access may touch the control register: a read whose low six bits are idle with
    // bit 5 set.
    const bool oneRead = atControl.size() == 1 && atControl.front().kind == PortAccess::Read
                         && (atControl.front().value & 0x3F) == (CONTROL_IDLE | BIT5);
    check("input-found-control-read", oneRead,
          std::to_string(atControl.size()) + " accesses"
              + (atControl.empty() ? "" : ", first " + formatAccess(atControl.front())));
    const std::vector<PortAddress> table = TableOf(session);
    // A port with input lines must still get into the table, in its place among the chips.
    check("input-found-table", table == chips, Bases(table));
    const PortEntry* entry = session.findPort(base);
    check("input-found-as-input", entry && entry->inputMode == BIDIR_BIT5,
          entry ? "mode " + std::to_string(entry->inputMode) : "not in the table");
    const std::uint8_t after = session.read(Control(base));
    check("input-found-still-input", (after & 0x3F) == (CONTROL_IDLE | BIT5), "control " + hex(after));

    // The user switches them back: the lines drive the latch again.
    session.setCurrentPort(base);
    // The shadow takes the value just read, so leaveInputDirection clears bit 5 from what the chip
    // actually holds.
    session.shadows().control = after;
    leaveInputDirection(session, base, BIDIR_BIT5);
    // The write after leaving shows the lines drive the latch again, because the read must return
    // the byte written.
    session.write(base, KnownData(base));
    const std::uint8_t data = session.read(base);
    check("input-switched-back", data == KnownData(base), "data " + hex(data));
}
