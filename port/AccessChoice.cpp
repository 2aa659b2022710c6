// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/AccessChoice.h"

#include "port/KernelLockdown.h"
#include "port/KernelPortList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>

namespace {

const char* const LOAD_DRIVER =
    "load the kernel's parallel-port driver: sudo modprobe -a parport_pc ppdev (to load it at every "
    "start: echo ppdev | sudo tee /etc/modules-load.d/ppdev.conf); then kelvaro reaches the port "
    "through /dev/parport0 without any privilege.";

const char* const JOIN_GROUP =
    "Add yourself to group lp: sudo usermod -aG lp $USER, then log in again.";

std::string hexAddress(PortAddress base)
{
    // Seven hex digits and the terminator fit; snprintf truncates anything longer instead of
    // overrunning.
    char text[8];
    std::snprintf(text, sizeof text, "%X", base);
    return text;
}

// "lp0" is the printer driver; "ppdevN" another program on /dev/parportN.
std::string holderText(const std::vector<std::string>& holders)
{
    // An empty list, from a directory that could not be read or named nobody, still gives the
    // message a subject.
    if (holders.empty())
        return "another driver or program";
    std::string text;
    // Names are joined with commas: {"lp0", "ppdev1"} gives "the printer driver (lp0), another
    // program (ppdev1)".
    for (const std::string& holder : holders) {
        if (!text.empty())
            text += ", ";
        if (holder.starts_with("ppdev"))
            text += "another program (" + holder + ")";
        else if (holder.starts_with("lp"))
            text += "the printer driver (" + holder + ")";
        else
            text += holder;
    }
    return text;
}

// Ranks which refusal becomes the summary for all ports. Missing and any other outcome rank 0;
// since chooseAccess starts at -1, the first rank-0 refusal is still kept.
int rank(PpdevOutcome outcome)
{
    switch (outcome) {
    case PpdevOutcome::Denied:
        return 3;
    case PpdevOutcome::Busy:
        return 2;
    case PpdevOutcome::Failed:
        return 1;
    default:
        return 0;
    }
}

} // namespace

std::vector<KernelPort> kernelPortsOf(const std::vector<PortEntry>& entries)
{
    std::vector<KernelPort> ports;
    for (const PortEntry& entry : entries) {
        // Entries with a negative kernelIndex are not kernel ports and are dropped; the others
        // keep their order.
        if (entry.kernelIndex >= 0)
            ports.push_back({entry.kernelIndex, entry.base});
    }
    return ports;
}

std::vector<KernelPort> readKernelPorts(const std::string& kernelDir)
{
    return kernelPortsOf(readKernelPortList(kernelDir).ports);
}

std::string parportDevice(const std::string& deviceDir, int index)
{
    return deviceDir + "/parport" + std::to_string(index);
}

std::vector<std::string> portHolders(const std::string& kernelDir, int index)
{
    std::vector<std::string> holders;
    // Holders are listed as entries of parportN/devices under kernelDir, e.g.
    // /proc/sys/dev/parport/parport0/devices.
    const std::string dir = kernelDir + "/parport" + std::to_string(index) + "/devices";
    DIR* handle = opendir(dir.c_str());
    if (!handle)
        return holders;
    while (const dirent* item = readdir(handle)) {
        const std::string name = item->d_name;
        // Skips the dot entries and "active", keeps at most eight names, each cut to 32
        // characters; sorting makes the text independent of readdir's order.
        if (name != "." && name != ".." && name != "active" && holders.size() < 8)
            holders.push_back(name.substr(0, 32));
    }
    closedir(handle);
    std::sort(holders.begin(), holders.end());
    return holders;
}

std::string ppdevRefusal(const PpdevClaim& claim, const std::string& device, PortAddress base,
                         const std::vector<std::string>& holders)
{
    const std::string port = device + " (port " + hexAddress(base) + ")";
    // Claimed gives an empty string; Failed breaks out to the generic message after the switch,
    // with the kernel's error text.
    switch (claim.outcome) {
    case PpdevOutcome::Claimed:
        return {};
    case PpdevOutcome::Missing:
        return "There is no " + device + ": " + LOAD_DRIVER;
    case PpdevOutcome::Denied:
        return "You may not open " + port + " (" + std::strerror(claim.error) + "). " + JOIN_GROUP;
    case PpdevOutcome::Busy:
        // The kernel says ENXIO or EBUSY here; its own words for either would mislead.
        return port + " is held by " + holderText(holders)
               + ". Close that program, or unload the printer driver (sudo modprobe -r lp), or use "
                 "another port.";
    case PpdevOutcome::Failed:
        break;
    }
    return "Could not claim " + port + ": " + std::strerror(claim.error) + ".";
}

AccessChoice chooseAccess(AccessMode mode, const std::vector<KernelPort>& kernelPorts, PpdevBackend& ppdev,
                          const AccessSetup& setup)
{
    AccessChoice choice;
    std::string worst;
    int worstRank = -1;
    if (mode != AccessMode::Direct) {
        // Each listed port is attached in turn. Claimed ports are collected; every refusal becomes
        // a note, and only a strictly higher rank replaces worst, so among equal ranks the first
        // port's message wins.
        for (const KernelPort& port : kernelPorts) {
            const std::string device = parportDevice(setup.deviceDir, port.index);
            const PpdevClaim claim = ppdev.attach(device, port.base);
            if (claim.outcome == PpdevOutcome::Claimed) {
                choice.claimed.push_back(port);
                continue;
            }
            std::string why = ppdevRefusal(claim, device, port.base,
                                           claim.outcome == PpdevOutcome::Busy ? portHolders(setup.kernelDir, port.index)
                                                                               : std::vector<std::string>{});
            if (rank(claim.outcome) > worstRank) {
                worstRank = rank(claim.outcome);
                worst = why;
            }
            choice.notes.push_back(std::move(why));
        }
        // One claimed port is enough for ppdev; the notes then say which other ports were left
        // out.
        if (!choice.claimed.empty()) {
            choice.path = AccessChoice::Ppdev;
            return choice;
        }
        choice.notes.clear(); // nothing was taken: the refusal says it all
    }
    // With nothing listed, worst gets the load-driver advice; in ppdev mode it becomes the whole
    // refusal.
    if (kernelPorts.empty())
        worst = std::string("The kernel lists no parallel port. If this machine has one, ") + LOAD_DRIVER;

    // ppdev mode returns before requestDirect, so it never asks for direct I/O.
    if (mode == AccessMode::Ppdev) {
        choice.refusal = worst;
        return choice;
    }
    // Without a requestDirect callback, direct access counts as Unavailable with an empty message.
    const PortPermissionResult direct = setup.requestDirect ? setup.requestDirect()
                                                            : PortPermissionResult{PortPermission::Unavailable, 0, {}};
    if (direct.outcome == PortPermission::Granted) {
        choice.path = AccessChoice::Direct;
        return choice;
    }
    // Direct mode refuses with the permission message only; under lockdown it points at ppdev, the
    // way that still works.
    if (mode == AccessMode::Direct) {
        choice.refusal = direct.message;
        if (direct.outcome == PortPermission::Locked)
            choice.refusal += " The kernel's driver works under lockdown: kelvaro --access=ppdev.";
        return choice;
    }
    // Auto, and neither way works: the ppdev reason first when a device was there,
    // since that one the user can fix without privileges.
    if (worstRank > 0)
        choice.refusal = worst;
    else if (direct.outcome == PortPermission::Locked)
        choice.refusal = std::string("The kernel is in lockdown mode (")
                         + lockdownName(readKernelLockdown(setup.lockdownFile))
                         + "), which forbids direct I/O port access to every program, root included. The way "
                           "that works under lockdown is the kernel's driver: "
                         + LOAD_DRIVER;
    else
        choice.refusal = worst + " Otherwise: " + direct.message;
    // In auto mode, a rank of 0 means every port was Missing or none was listed: lockdown then
    // gets its own text, else both reasons join, e.g. the load-driver advice, then " Otherwise: "
    // and the CAP_SYS_RAWIO advice.
    return choice;
}
