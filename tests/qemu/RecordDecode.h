// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A recording of the emulated chip through ppdev, for the host to decode: an SPI master
// (the simulated port's waveform, PatternPlayer::spi) plays frames onto the data lines
// by direct I/O while "kelvaro watch --access=ppdev --bytes --vcd" records the port,
// each level held until the command has printed it. The VCD goes to the console as
// "VCD <line>" lines; the host decodes it and compares the bytes.

#include "port/PortAccess.h"

#include <cstdint>
#include <vector>

// Clock on pin 2 (D0), data on pin 3 (D1), chip select on pin 4 (D2).
constexpr int RECORDED_SPI_CLK_PIN = 2;
constexpr int RECORDED_SPI_MOSI_PIN = 3;
constexpr int RECORDED_SPI_CS_PIN = 4;

// parport, parport_pc and ppdev loaded from /modules; each frame played with its own
// chip select, each level held for halfBitMs at the least.
void RecordSpiThroughPpdev(PortAddress base, double halfBitMs, const std::vector<std::vector<std::uint8_t>>& frames);
