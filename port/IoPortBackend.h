// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/KernelLockdown.h"
#include "port/PortBackend.h"
#include "port/PortDiscovery.h"

#include <string>

// Direct x86 port instructions on the three parallel-port windows.
class IoPortBackend final : public PortBackend {
public:
    std::uint8_t in(PortAddress address) override;
    void out(PortAddress address, std::uint8_t value) override;
    std::string accessPath(PortAddress) const override { return "by direct I/O"; }
};

enum class PortPermission {
    Granted,
    Refused,     // the kernel said no: the process lacks CAP_SYS_RAWIO
    Locked,      // the kernel said no to everyone: it is in lockdown mode
    Unavailable, // no direct port access on this system at all
};

struct PortPermissionResult {
    PortPermission outcome;
    int error;           // errno of the refusal, 0 when granted
    std::string message; // what to tell the user when not granted
};

// ioperm() on exactly the given windows (all or none), never iopl(). Must run before
// any privilege is dropped; the grant outlives the drop. The lockdown file tells a
// refusal that privileges could lift from one that nothing can.
PortPermissionResult requestPortPermission(const std::vector<IoWindow>& windows,
                                           const std::string& lockdownPath = LOCKDOWN_FILE);
// The windows of the probe: the three classic ports and their ECRs.
PortPermissionResult requestPortPermission(const std::string& lockdownPath = LOCKDOWN_FILE);

// What a refused ioperm() with this errno means, and what to tell the user.
PortPermissionResult explainPortRefusal(int error, const std::string& lockdownPath = LOCKDOWN_FILE);
