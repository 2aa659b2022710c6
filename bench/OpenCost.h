// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Report.h"

#include <string>
#include <vector>

struct OpenSettings {
    double timeoutSeconds = 60; // a program that has not settled by then is reported as such
};

// Opening a recording: the time from the start of the program until it has read and
// drawn the file (its CPU time stops growing), and its peak memory, for Kelvaro and,
// where installed, PulseView, on three files the benchmark writes: a 60 s recording of
// a 1 ms and a 5 ms clock at 1 us, a file of 4 M changes, and a 3 s recording at 1 ns.
std::vector<ReportRow> OpenRows(const std::string& kelvaro, const OpenSettings& settings);
