// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PinLevels.h"

#include <cstdint>
#include <functional>
#include <string>

// Reads back a recording in the formats PinRecorder writes (VCD with one wire per
// signal pin and the wire sampler_gap; CSV with time_s, one column per pin and
// gap_s), one change at a time, so that a long recording needs no memory.
class RecordingReader {
public:
    struct Visitor {
        // The levels at time 0.
        std::function<bool(PinLevels levels)> started;
        std::function<bool(std::int64_t ns, PinLevels levels)> changed;
        std::function<bool(std::int64_t fromNs, std::int64_t toNs)> gap;
        std::function<bool(std::int64_t ns)> ended;
    };

    // Opens a regular file; false with a reason.
    bool open(const std::string& path);
    ~RecordingReader();

    bool isCsv() const { return m_csv; }
    // A VCD's unit; a CSV's finest unit (1 us, 100 ns, 10 ns, 1 ns) that keeps two
    // changes of the file apart where they were apart, found by reading it once.
    std::int64_t unitNs();
    // Reads the whole file from its start; false with a reason (the line it failed on),
    // or when a visitor returned false.
    bool read(const Visitor& visitor);
    const std::string& error() const { return m_error; }

private:
    bool readVcd(const Visitor& visitor);
    bool readCsv(const Visitor& visitor, std::int64_t* closest);
    bool fail(const std::string& why);
    bool nextLine(std::string& line);

    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_csv = false;
    std::int64_t m_unitNs = 0;
    long m_line = 0;
    std::string m_error;
    static constexpr std::size_t MAX_LINE = 1 << 16;
    bool m_lineTooLong = false; // the first one ends the reading, with its place
    std::string m_tooLongError;
};
