// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Report.h"

#include <vector>

struct DecodeSettings {
    double seconds = 2; // of signal per decoder
};

// How many changes a second the SPI and UART decoders follow on the live path (the
// decoders' own thread, one sample a microsecond), fed as fast as they take them: a
// decoder keeps up with a port whose changes come no faster. And that a decoder that
// falls behind says so rather than drop changes silently.
std::vector<ReportRow> DecodeRows(const DecodeSettings& settings);
