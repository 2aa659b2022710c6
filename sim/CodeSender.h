// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sim/SimulatedPort.h"

#include <cstdint>
#include <vector>

// A stimulus computer on the data lines: each code of a sequence for one period, then
// 0 for one period, the whole sequence over and over, on the wall clock. What it drives
// shows only while the port's data lines are inputs; as outputs the port wins.
class CodeSender final : public PortDevice {
public:
    using Clock = ClockDevice::Clock;
    CodeSender(std::vector<std::uint8_t> codes, std::int64_t periodNs, Clock clock = steadyNowNs);
    PinDrive drive(PinLevels lines) const override;
    // The byte on the lines at a time of the clock given.
    std::uint8_t codeAt(std::int64_t ns) const;

private:
    std::vector<std::uint8_t> m_codes;
    std::int64_t m_period;
    Clock m_clock;
    std::int64_t m_start;
};
