// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The direct I/O backend on the emulated chips: ioperm, the privilege drop, and the
// register traffic of discovery, the bidirectional test and the plug test.

#include "port/PortDiscovery.h"
#include "port/PortSession.h"
#include "port/RecordingPort.h"

#include <vector>

// Started by an ordinary user without CAP_SYS_RAWIO: the request must be refused
// with a message that says how to grant it, and the process must stay unable to
// touch a port.
void StartedWithoutCapability();

// As under sudo: take the permission for these windows as root, then become the
// invoking user (nobody) for good, with no capability left.
bool GrantAndDrop(const std::vector<IoWindow>& windows);

// Discovery of the classic addresses with these chips on them, then on each port found
// the interrupt bit, the bidirectional test, In and Out, and the plug test.
void EveryClassicPortDirectly(const std::vector<PortAddress>& chips);

// On a port of the session's table, whose backend is the recorder:
// control bit 4 cleared on the chip from what the register holds.
void InterruptBit(PortSession& session, PortAddress base, RecordingPort& recorder);
// Mode 1 found, the registers as they were, In and Out seen on the data lines.
void Bidirectional(PortSession& session, PortAddress base, RecordingPort& recorder);

// One run switches the data lines of the chip at base to input and ends; the next
// run, a new process, must find the port again with its lines as inputs, write
// nothing to its control register, and let the user switch them back.
void SwitchToInputAndEnd(PortAddress base);
void StartAgainAfterInput(const std::vector<PortAddress>& chips, PortAddress base);
