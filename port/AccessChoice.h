// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/IoPortBackend.h"
#include "port/PortTable.h"
#include "port/PpdevBackend.h"

#include <functional>
#include <string>
#include <vector>

// How the real ports are reached: --access=auto|ppdev|direct.
enum class AccessMode { Auto, Ppdev, Direct };

// A port the kernel lists as parportN, at base.
struct KernelPort {
    int index;
    PortAddress base;
};

struct AccessSetup {
    std::string deviceDir = "/dev";                 // where parportN device files are
    std::string kernelDir = "/proc/sys/dev/parport"; // where the kernel says who holds a port
    std::string lockdownFile = LOCKDOWN_FILE;
    // Asks for direct I/O; only called when direct access is allowed and needed.
    std::function<PortPermissionResult()> requestDirect;
};

struct AccessChoice {
    enum Path { None, Ppdev, Direct };
    Path path = None;
    std::vector<KernelPort> claimed;   // the ports ppdev holds, in kernel order
    std::vector<std::string> notes;    // ports left out, one line each
    std::string refusal;               // when None: why, and what to do
};

// auto: every listed port this user can open and claim goes through ppdev; when
// none can, direct I/O as before. ppdev or direct: that way only. Claims go into
// ppdev; nothing is read from or written to a register here.
AccessChoice chooseAccess(AccessMode mode, const std::vector<KernelPort>& kernelPorts, PpdevBackend& ppdev,
                          const AccessSetup& setup);

// The ports the kernel lists in kernelDir (parportN/base-addr), parport0 first.
std::vector<KernelPort> readKernelPorts(const std::string& kernelDir);
// The same, from a list already read: the kernel's entries among them.
std::vector<KernelPort> kernelPortsOf(const std::vector<PortEntry>& entries);

// The device file of parportN.
std::string parportDevice(const std::string& deviceDir, int index);

// Who has registered with parportN besides us ("lp0", "ppdev0"), as the kernel lists them.
std::vector<std::string> portHolders(const std::string& kernelDir, int index);

// The message for one port ppdev could not take.
std::string ppdevRefusal(const PpdevClaim& claim, const std::string& device, PortAddress base,
                         const std::vector<std::string>& holders);
