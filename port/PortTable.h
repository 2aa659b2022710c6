// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/Bidirectional.h"
#include "port/PortAccess.h"

#include <cstdint>
#include <string>

// The most ports one run keeps; more are reported and left out.
constexpr int MAX_PORTS = 16;

// Where the program learnt of a port.
enum class PortOrigin : std::uint8_t {
    Probe,       // one of the classic addresses, answered the read-back probe
    KernelList,  // /proc/sys/dev/parport/parportN
    CommandLine, // --port
    Simulation,  // a simulated machine's port
};

// How its registers are reached.
enum class PortPath : std::uint8_t {
    Direct,    // in/out instructions after ioperm
    Ppdev,     // the kernel's /dev/parportN
    Simulated, // the simulated bus
};

// What the program knows of the extended control register of a port's ECP block.
enum class EcrPresence : std::uint8_t { Unknown, Absent, Present };

struct PortEntry {
    PortAddress base = 0;
    PortAddress ecpBlock = 0; // its third register is the ECR; 0: the port has no ECP block
    PortOrigin origin = PortOrigin::Probe;
    PortPath path = PortPath::Direct;
    std::string device;   // the /dev/parportN to use when path is Ppdev
    int kernelIndex = -1; // N of the kernel's parportN, -1 when the kernel does not list it
    std::string modes;    // the kernel's modes line, e.g. "PCSPP,TRISTATE,EPP,ECP"
    // Found with its data lines as inputs (an earlier run left them so): the mode
    // whose direction bit holds them there; BIDIR_NONE when they drive.
    BidirMode inputMode = BIDIR_NONE;

    // The ECR, once looked at: the value it had the first time, to be written back.
    EcrPresence ecr = EcrPresence::Unknown;
    bool ecrSaved = false;
    std::uint8_t ecrSavedValue = 0;

    PortAddress ecrAddress() const { return static_cast<PortAddress>(ecpBlock + 2); }
};

// The ECP block a port has when nobody says otherwise: base + 0x400, if that fits.
PortAddress defaultEcpBlock(PortAddress base);

// True when the three registers of a port at base fit in the 16-bit I/O space.
constexpr bool portFits(unsigned long base)
{
    return base != 0 && base + 2 <= 0xFFFF;
}

// "D000 (kernel parport1)", for messages.
std::string describePort(const PortEntry& entry);
