// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/IoPortBackend.h"

#include "port/PortDiscovery.h"

#include <cerrno>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define KELVARO_HAS_PORT_IO 1
#else
#define KELVARO_HAS_PORT_IO 0
#endif

namespace {

const char* const HOW_TO_GRANT =
    "Direct access to the parallel port needs the CAP_SYS_RAWIO capability. Start kelvaro with sudo, "
    "or grant it once to the program file: sudo setcap cap_sys_rawio+ep $(command -v kelvaro). "
    "Kelvaro drops the privilege again before it opens any window. To try kelvaro without a port, "
    "use --simulate.";

} // namespace

PortPermissionResult explainPortRefusal(int error, const std::string& lockdownPath)
{
    // Only EPERM and EACCES read the lockdown file; any other errno means the system offers no
    // port access at all.
    if (error == EPERM || error == EACCES) {
        const KernelLockdown lockdown = readKernelLockdown(lockdownPath);
        // Lockdown refuses everyone, root included, so the advice comes from the lockdown state
        // instead of the CAP_SYS_RAWIO text.
        if (lockdownForbidsPortAccess(lockdown))
            return {PortPermission::Locked, error, lockdownAdvice(lockdown)};
        return {PortPermission::Refused, error,
                std::string("Permission to access the parallel port registers was refused (")
                    + std::strerror(error) + "). " + HOW_TO_GRANT};
    }
    return {PortPermission::Unavailable, error,
            std::string("This system offers no direct access to I/O ports (") + std::strerror(error)
                + "), so no parallel port can be driven here. Use --simulate to work with a "
                  "simulated port."};
}

#if KELVARO_HAS_PORT_IO

std::uint8_t IoPortBackend::in(PortAddress address)
{
    return inb(address);
}

void IoPortBackend::out(PortAddress address, std::uint8_t value)
{
    // sys/io.h takes the value first and the port second, the reverse of this method's parameters.
    outb(value, address);
}

PortPermissionResult requestPortPermission(const std::vector<IoWindow>& windows, const std::string& lockdownPath)
{
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (ioperm(windows[i].first, windows[i].count, 1) == 0)
            continue;
        // errno is saved before the undo calls, which could overwrite it.
        const int error = errno;
        // Give back what was granted so far: all windows or none.
        for (std::size_t granted = 0; granted < i; ++granted)
            ioperm(windows[granted].first, windows[granted].count, 0);
        return explainPortRefusal(error, lockdownPath);
    }
    return {PortPermission::Granted, 0, {}};
}

#else

std::uint8_t IoPortBackend::in(PortAddress)
{
    // Without port instructions a read looks like an empty address, all ones, and writes are
    // dropped.
    return 0xFF;
}

void IoPortBackend::out(PortAddress, std::uint8_t)
{
}

PortPermissionResult requestPortPermission(const std::vector<IoWindow>&, const std::string&)
{
    return {PortPermission::Unavailable, ENOSYS,
            "Direct parallel-port access exists only on x86 PCs; this machine is not one. Use --simulate "
            "to work with a simulated port."};
}

#endif

PortPermissionResult requestPortPermission(const std::string& lockdownPath)
{
    // The same all-or-none request, on the windows portWindows returns for an empty argument.
    return requestPortPermission(portWindows({}), lockdownPath);
}
