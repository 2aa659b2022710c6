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
bool ReadFaults(PortAddress address)
{
    std::fflush(stdout);
    const pid_t prober = fork();
    if (prober == 0) {
        ReadPortByte(address);
        _exit(0);
    }
    int status = 0;
    waitpid(prober, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV;
}

std::vector<PortAddress> Table()
{
    return std::vector<PortAddress>(g_portList, g_portList + g_portCount);
}

void OnTheCard(PortAddress base, RecordingPort& recorder)
{
    InterruptBit(base, recorder);
    Bidirectional(base, recorder);
}

} // namespace

void CardNamedByHand(PortAddress base)
{
    const std::string text = Hex(base).substr(2);
    const PortListParse parsed = ParsePortList(text);
    Check("card-port-option", parsed.ok && parsed.ports.size() == 1, "--port=" + text + ": " + parsed.error);
    if (!parsed.ok)
        return;
    PortSources sources;
    sources.named = parsed.ports;

    // Exactly the three registers and the ECR of the default ECP block.
    const std::vector<IoWindow> windows = PortWindows(sources);
    const PortAddress ecr = static_cast<PortAddress>(base + 0x402);
    const bool exact = windows == std::vector<IoWindow>{{base, 3}, {ecr, 1}};
    std::string asked;
    for (const IoWindow& window : windows)
        asked += Hex(window.first) + "+" + std::to_string(window.count) + " ";
    Check("card-windows", exact, asked);
    if (!GrantAndDrop(windows))
        return;

    IoPortBackend io;
    RecordingPort recorder(io);
    SetPortBackend(&recorder);
    Check("card-outside-faults", ReadFaults(static_cast<PortAddress>(base + 3)) && ReadFaults(0x378));
    WritePortByte(Control(base), CONTROL_IDLE);
    WritePortByte(base, KnownData(base));
    const std::uint8_t status = ReadPortByte(static_cast<PortAddress>(base + STATUS_REGISTER));
    const std::uint8_t control = ReadPortByte(Control(base));

    // A named port is looked at, never probed: three reads, no write.
    ResetPortState();
    SetPortSources(sources);
    recorder.Clear();
    DiscoverPorts();
    CheckTraffic("card-named-reads-only", recorder.Accesses(),
                 {R(base, KnownData(base)), R(static_cast<PortAddress>(base + STATUS_REGISTER), status),
                  R(Control(base), control)});
    Check("card-named-table", Table() == std::vector<PortAddress>{base}, Bases(Table()));
    Check("card-named-answers", DiscoveryNotes().empty(), DiscoveryNotes().empty() ? "" : DiscoveryNotes().front());
    OnTheCard(base, recorder);
    SetPortBackend(nullptr);
}

void CardListedByKernel(PortAddress base)
{
    MountKernelFilesystems();
    // QEMU lists its chips in ACPI; parport_pc finds them there (PnP), at any address.
    if (!LoadModule("parport") || !LoadModule("parport_pc"))
        return;
    const KernelPortList kernel = ReadKernelPortList(KERNEL_PORT_LIST_DIR);
    std::string listed;
    for (const PortEntry& entry : kernel.ports)
        listed += Hex(entry.base) + "/" + Hex(entry.ecpBlock) + " ";
    Check("card-kernel-lists-it", kernel.ports.size() == 1 && kernel.ports.front().base == base
                                      && kernel.notes.empty(),
          listed);
    if (kernel.ports.empty())
        return;

    RunAsChild("card-kernel-list", [&kernel, base] {
        PortSources sources;
        sources.listed = kernel.ports;
        if (!GrantAndDrop(PortWindows(sources)))
            return;
        IoPortBackend io;
        RecordingPort recorder(io);
        SetPortBackend(&recorder);
        WritePortByte(Control(base), CONTROL_IDLE);
        WritePortByte(base, KnownData(base));
        const std::uint8_t control = ReadPortByte(Control(base));

        // The classic addresses are probed as always and are empty here; the kernel's
        // port follows, looked at through its control register alone.
        ResetPortState();
        SetPortSources(sources);
        recorder.Clear();
        DiscoverPorts();
        Traffic expected;
        for (PortAddress candidate : PORT_CANDIDATES)
            expected.insert(expected.end(), {R(candidate, 0xFF), W(candidate, 0x00), R(candidate, 0xFF),
                                             R(Control(candidate), 0xFF)});
        expected.push_back(R(Control(base), control));
        CheckTraffic("card-listed-traffic", recorder.Accesses(), expected);
        const PortEntry* entry = FindPortEntry(base);
        Check("card-listed-table", Table() == std::vector<PortAddress>{base} && entry
                                       && entry->origin == PortOrigin::KernelList,
              Bases(Table()));
        OnTheCard(base, recorder);
        SetPortBackend(nullptr);
    });
}
