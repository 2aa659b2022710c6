// SPDX-License-Identifier: GPL-3.0-or-later
#include "CardChecks.h"

#include "DirectChecks.h"
#include "GuestReport.h"
#include "KernelDriverChecks.h"

#include "port/IoPortBackend.h"
#include "port/KernelPortList.h"
#include "port/PortDiscovery.h"
#include "port/PortListText.h"
#include "port/PortTable.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reading an address outside the windows granted must fault.
bool ReadFaults(PortSession& session, PortAddress address)
{
    // Output is flushed before forking so text still in the stdio buffer is not printed twice,
    // once by each process.
    std::fflush(stdout);
    // The read runs in a child so the expected SIGSEGV kills only the child; the answer is true
    // only when the child died of that signal, and false when the read returned and the child
    // exited 0.
    const pid_t prober = fork();
    if (prober == 0) {
        session.read(address);
        _exit(0);
    }
    int status = 0;
    waitpid(prober, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
}

// Only the interrupt bit and the bidirectional test run on a card's port; the plug test is left
// out.
void OnTheCard(PortSession& session, PortAddress base, RecordingPort& recorder)
{
    InterruptBit(session, base, recorder);
    Bidirectional(session, base, recorder);
}

} // namespace

void CardNamedByHand(PortAddress base)
{
    // hex gives "0x" followed by the digits, so dropping the first two characters leaves the bare
    // hexadecimal text that follows --port=.
    const std::string text = hex(base).substr(2);
    const auto parsed = parsePortList(text);
    check("card-port-option", parsed.ok() && parsed.value().size() == 1, "--port=" + text + ": " + parsed.error());
    if (!parsed.ok())
        return;
    PortSources sources;
    sources.named = parsed.value();

    // Exactly the three registers and the ECR of the default ECP block.
    const std::vector<IoWindow> windows = portWindows(sources);
    // The ECR is 0x402 above the base, so the base and the ECR make two separate windows, and the
    // comparison demands exactly those two and nothing else.
    const PortAddress ecr = static_cast<PortAddress>(base + 0x402);
    const bool exact = windows == std::vector<IoWindow>{{base, 3}, {ecr, 1}};
    std::string asked;
    for (const IoWindow& window : windows)
        asked += hex(window.first) + "+" + std::to_string(window.count) + " ";
    check("card-windows", exact, asked);
    // When permission is refused or the drop fails, GrantAndDrop has already recorded the failing
    // checks, so the case just stops.
    if (!GrantAndDrop(windows))
        return;

    IoPortBackend io;
    RecordingPort recorder(io);
    PortSession session(&recorder);
    // base+3 is one past the three-register window, and 0x378 is a classic address that is not
    // granted here, so both reads must kill the prober.
    check("card-outside-faults",
          ReadFaults(session, static_cast<PortAddress>(base + 3)) && ReadFaults(session, 0x378));
    // Idle control and the known data byte give discovery fixed values to read; status and control
    // are read now so the expected traffic below can quote them.
    session.write(Control(base), CONTROL_IDLE);
    session.write(base, KnownData(base));
    const std::uint8_t status = session.read(static_cast<PortAddress>(base + STATUS_REGISTER));
    const std::uint8_t control = session.read(Control(base));

    // A named port is looked at, never probed: three reads, no write.
    session.setSources(sources);
    // Clearing the recorder leaves only discovery's own accesses for the comparison.
    recorder.clear();
    discoverPorts(session);
    CheckTraffic("card-named-reads-only", recorder.accesses(),
                 {R(base, KnownData(base)), R(static_cast<PortAddress>(base + STATUS_REGISTER), status),
                  R(Control(base), control)});
    const std::vector<PortAddress> table = TableOf(session);
    check("card-named-table", table == std::vector<PortAddress>{base}, Bases(table));
    const std::vector<std::string>& notes = session.discoveryNotes();
    // A named port that answers must leave no discovery note; on failure the first note is shown.
    check("card-named-answers", notes.empty(), notes.empty() ? "" : notes.front());
    OnTheCard(session, base, recorder);
}

void CardListedByKernel(PortAddress base)
{
    MountKernelFilesystems();
    // QEMU lists its chips in ACPI; parport_pc finds them there (PnP), at any address.
    if (!LoadModule("parport") || !LoadModule("parport_pc"))
        return;
    const KernelPortList kernel = readKernelPortList(KERNEL_PORT_LIST_DIR);
    std::string listed;
    for (const PortEntry& entry : kernel.ports)
        listed += hex(entry.base) + "/" + hex(entry.ecpBlock) + " ";
    // The kernel must list exactly one port, at the card's base, with no notes; the listed bases
    // and ECP blocks are printed either way.
    check("card-kernel-lists-it", kernel.ports.size() == 1 && kernel.ports.front().base == base
                                      && kernel.notes.empty(),
          listed);
    if (kernel.ports.empty())
        return;

    // The privilege drop happens inside a child, so the calling process keeps its identity for the
    // cases that follow, and the child's outcome comes back as one check.
    RunAsChild("card-kernel-list", [&kernel, base] {
        PortSources sources;
        sources.listed = kernel.ports;
        if (!GrantAndDrop(portWindows(sources)))
            return;
        IoPortBackend io;
        RecordingPort recorder(io);
        PortSession session(&recorder);
        session.write(Control(base), CONTROL_IDLE);
        session.write(base, KnownData(base));
        const std::uint8_t control = session.read(Control(base));

        // The classic addresses are probed as always and are empty here; the kernel's
        // port follows, looked at through its control register alone.
        session.setSources(sources);
        recorder.clear();
        discoverPorts(session);
        Traffic expected;
        // Each empty classic candidate reads 0xFF, takes the 0x00 write, reads 0xFF again and so
        // fails the read-back, then gets its one control read.
        for (PortAddress candidate : PORT_CANDIDATES)
            expected.insert(expected.end(), {R(candidate, 0xFF), W(candidate, 0x00), R(candidate, 0xFF),
                                             R(Control(candidate), 0xFF)});
        // The listed port is touched only at its control register, and the read must return the
        // value read just before discovery.
        expected.push_back(R(Control(base), control));
        CheckTraffic("card-listed-traffic", recorder.accesses(), expected);
        const PortEntry* entry = session.findPort(base);
        const std::vector<PortAddress> table = TableOf(session);
        // entry is tested before it is dereferenced; the port must carry the KernelList origin as
        // well as being the table's only base.
        check("card-listed-table", table == std::vector<PortAddress>{base} && entry
                                       && entry->origin == PortOrigin::KernelList,
              Bases(table));
        OnTheCard(session, base, recorder);
    });
}
