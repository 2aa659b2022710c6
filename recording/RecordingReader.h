// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PinLevels.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

class PinNames;

// Reads back a recording in the formats PinRecorder writes (VCD with one wire per
// signal pin and the wire sampler_gap; CSV with time_s, one column per pin and
// gap_s), one change at a time, so that a long recording needs no memory. A VCD that
// another program wrote (sigrok-cli, GTKWave, a simulator) is read by a choice of its
// 1-bit wires, each standing for a pin; its other wires are passed over.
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

    // A VCD's wire as its definitions give it.
    struct Wire {
        std::string id;
        std::string name;  // with its scopes: "top.cpu.clk"
        int width = 1;
        int pin = 0;       // the pin its name matches (1-17), -1 for the gap wire, 0 none
    };
    // Reads a VCD's definitions (its wires, $date and $timescale); a wire is matched by
    // Kelvaro's names (pin2_D0, sampler_gap), the standard signal names or the names
    // given. False with a reason.
    bool readWires(std::vector<Wire>& wires, const PinNames& names);
    // The pin of a wire's name, as readWires() matches it; 0 for none.
    static int pinOfWireName(const std::string& name, const PinNames& names);
    // From now on a VCD is read by these wires (id to pin 1-17, or -1 for the gap wire)
    // and every other wire is passed over.
    void setWirePins(std::unordered_map<std::string, int> pins);
    // The VCD's $date as written; empty for none.
    const std::string& date() const { return m_date; }
    // How far the reading has come, in bytes, and the file's size when opened.
    std::int64_t position() const;
    std::int64_t fileSize() const { return m_size; }

private:
    bool readVcd(const Visitor& visitor);
    bool readCsv(const Visitor& visitor, std::int64_t* closest);
    bool fail(const std::string& why);
    bool nextLine(std::string& line);
    std::string keywordText(const std::string& line, const char* keyword);

    std::string m_path;
    std::FILE* m_file = nullptr;
    bool m_csv = false;
    std::int64_t m_unitNs = 0;
    long m_line = 0;
    std::string m_error;
    std::unordered_map<std::string, int> m_wirePins;
    bool m_mapped = false;
    std::int64_t m_unitDivisor = 1; // a unit finer than 1 ns: ns = stamp * unit / divisor
    std::string m_date;
    std::int64_t m_size = 0;
    static constexpr std::size_t MAX_LINE = 1 << 16;
    bool m_lineTooLong = false; // the first one ends the reading, with its place
    std::string m_tooLongError;
};
