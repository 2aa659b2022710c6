// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinSettings.h"
#include "port/PortSession.h"
#include "port/PulseTimer.h"

#include <cstdint>
#include <vector>

// One register write of set, with what the register held before and the times
// taken just after it (monotonic and wall clock).
struct RegisterWrite {
    PortAddress address;
    std::uint8_t before;
    std::uint8_t value;
    std::int64_t monoNs = 0;
    std::int64_t wallNs = 0;
};

struct PinWriteOutcome {
    // DataLinesHeldByBit6: the control register left it open (bit 6 set, bit 5 clear)
    // and the data write did not read back: the lines are inputs, the register got
    // back what it held.
    enum Status { Done, DataLinesInput, DataLinesHeldByBit6, Stopped };
    Status status = Done;
    std::uint8_t control = 0;          // as read, when the data lines were inputs
    std::uint8_t wanted = 0;           // DataLinesHeldByBit6: what was written to the data register
    std::uint8_t shown = 0;            // and what it read back as
    int signal = 0;                    // what stopped it
    std::vector<RegisterWrite> writes; // in order; after a stop, those that were put back
};

// The register sequence of set: the data register first, then the control register,
// each read once, the wanted bits changed in what was read (so bits that carry no
// pin stay as they are), and written once. A register none of the pins is on is not
// touched. Data pins (and data=) are driven only while the data lines are outputs:
// the control register is read first to know, and nothing is written when they are
// inputs. Bit 6 may or may not hold them (port/Bidirectional.h): then the data write
// is read back to tell. data= needs no read of its own: the old value is only wanted
// to undo it, when a control write is still to come (or to be put back should the
// write not read back). A stop before the last write puts back what was written,
// last first.
PinWriteOutcome writePins(PortSession& session, PortAddress base, const PinRequest& request,
                          const StopCheck& stop = {});
