// SPDX-License-Identifier: GPL-3.0-or-later
#include "pins/PinWriter.h"

#include "pins/PinMap.h"
#include "port/Bidirectional.h"
#include "port/SteadyClock.h"

#include <algorithm>
#include <optional>

// Control is read at most once, up front. Each of the two registers is then written at most once,
// and a stop or a failed read-back puts registers back from the values recorded in writes.
PinWriteOutcome writePins(PortSession& session, PortAddress base, const PinRequest& request, const StopCheck& stop)
{
    const std::vector<PinSetting>& settings = request.pins;
    const ByteSettings& bytes = request.bytes;
    PinWriteOutcome outcome;
    std::optional<std::uint8_t> control;
    // Bit 6 may or may not hold the lines: the data write is read back to tell.
    bool readBack = false;
    // The control register is read only when the data register will be written, to tell whether
    // the data lines are outputs. The same read is then reused as the control register's starting
    // value.
    if (bytes.data || std::any_of(settings.begin(), settings.end(), [](const PinSetting& s) { return isDataPin(s.pin); })) {
        control = session.read(base + CONTROL_REGISTER);
        const DataLinesSeen dataLines = dataLinesFromControl(*control, session.capabilities());
        readBack = dataLines == DataLinesSeen::InputsIfBit6Chip;
        if (dataLines == DataLinesSeen::Inputs) {
            outcome.status = PinWriteOutcome::DataLinesInput;
            outcome.control = *control;
            return outcome;
        }
    }
    // The data register is handled before the control register. Each pass gathers the bits to set
    // and to clear from the pins on that register.
    for (PortAddress offset : {PortAddress{DATA_REGISTER}, PortAddress{CONTROL_REGISTER}}) {
        bool touched = false;
        std::uint8_t set = 0;
        std::uint8_t clear = 0;
        for (const PinSetting& setting : settings) {
            const PinInfo& info = pinAt(setting.pin);
            if (pinRegister(info) != offset)
                continue;
            touched = true;
            // An inverted pin drives the opposite bit: high on an inverted pin clears it.
            const auto bit = static_cast<std::uint8_t>(1u << info.bit);
            (setting.high != info.inverted ? set : clear) |= bit;
        }
        const std::optional<std::uint8_t>& whole = offset == DATA_REGISTER ? bytes.data : bytes.control;
        // A register with neither a pin nor a whole value gets no read and no write.
        if (!touched && !whole)
            continue;
        const auto address = static_cast<PortAddress>(base + offset);
        const bool dataWhole = offset == DATA_REGISTER && whole;
        const bool controlFollows = offset == DATA_REGISTER && (bytes.control || controlPinsIn(settings));
        // Start from the control read made above. A whole data= with no control write after it and
        // no read-back skips the read, since its old value would only serve an undo; otherwise the
        // register is read now.
        const std::uint8_t value = offset == CONTROL_REGISTER && control           ? *control
                                   : dataWhole && !controlFollows && !readBack ? std::uint8_t{0}
                                                                               : session.read(address);
        // data= replaces the byte and control= replaces only the pin bits; individual pins are
        // then applied on top.
        const std::uint8_t start = dataWhole ? *whole : whole ? withControlBits(value, *whole) : value;
        // Checked before each write. Everything already written is put back last first, using each
        // write's before value.
        if (stop) {
            if (const int signal = stop()) {
                for (auto undo = outcome.writes.rbegin(); undo != outcome.writes.rend(); ++undo)
                    session.write(undo->address, undo->before);
                outcome.status = PinWriteOutcome::Stopped;
                outcome.signal = signal;
                return outcome;
            }
        }
        // Example: start 0x2A, clear 0x08, set 0x01 gives (0x2A & 0xF7) | 0x01 = 0x23.
        const auto wanted = static_cast<std::uint8_t>((start & ~clear) | set);
        session.write(address, wanted);
        const std::int64_t mono = steadyNowNs();
        // For a data= whose read was skipped, before is 0, not a read value.
        outcome.writes.push_back({address, value, wanted, mono, wallNowNs()});
        // A write that changes nothing cannot tell: the pins are at the levels asked either way.
        if (offset == DATA_REGISTER && readBack && wanted != value) {
            // A read-back that differs from what was written means the lines did not take it.
            const std::uint8_t shown = session.read(address);
            if (shown != wanted) {
                // Inputs: the pins never moved. The register gets back what it read.
                session.write(address, value);
                outcome.status = PinWriteOutcome::DataLinesHeldByBit6;
                outcome.control = *control;
                outcome.wanted = wanted;
                outcome.shown = shown;
                return outcome;
            }
        }
    }
    return outcome;
}
