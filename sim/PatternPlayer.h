// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sim/SimulatedPort.h"

#include <cstdint>
#include <vector>

// Plays a stream of levels on some pins over and over, on the wall clock: a device
// that talks a protocol (SPI, a serial line) so that decoders can be shown and tested
// without hardware. The stream is a list of steps, each the levels from its time on.
class PatternPlayer final : public PortDevice {
public:
    using Clock = ClockDevice::Clock;
    struct Step {
        std::int64_t atNs; // from the cycle's start, ascending, the first at 0
        PinLevels levels;
    };
    PatternPlayer(PinLevels mask, std::vector<Step> steps, std::int64_t cycleNs, Clock clock = steadyNowNs);
    PinDrive drive(PinLevels lines) const override;
    PinLevels levelsAt(std::int64_t ns) const;

    // SPI mode 0 on the given pins, most significant bit first: chip select low for
    // the bytes, a bit every bitNs, then eight bit times with it high.
    static PatternPlayer spi(const std::vector<std::uint8_t>& bytes, std::int64_t bitNs, int clk, int mosi, int cs,
                             Clock clock = steadyNowNs);
    // 8N1 at a baud rate on one pin, idle high, the bytes one after the other, then
    // ten bit times of idle.
    static PatternPlayer uart(const std::vector<std::uint8_t>& bytes, int baud, int pin, Clock clock = steadyNowNs);

private:
    PinLevels m_mask;
    std::vector<Step> m_steps;
    std::int64_t m_cycle;
    Clock m_clock;
    std::int64_t m_start;
};
