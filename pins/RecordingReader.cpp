// SPDX-License-Identifier: GPL-3.0-or-later
#include "pins/RecordingReader.h"

#include "pins/PinMap.h"
#include "pins/PinRecorder.h"
#include "port/PrintableText.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Upper bound for any time in ns (2^62), well inside int64_t, so stamp * unit can be checked
// against it without overflow.
constexpr std::int64_t MAX_NS = std::int64_t(1) << 62;

// "0.000123456" seconds as whole nanoseconds, exactly.
bool parseSeconds(const std::string& text, std::int64_t& ns)
{
    // Up to 10 whole digits and 9 fraction digits, decimal only, with no sign. The fraction is
    // padded to nine digits, so "1.5" gives 1,500,000,000 and "0.000123456" gives 123,456. Text
    // without a dot is whole seconds, and "." alone fails.
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    if (whole.empty() || whole.size() > 10 || fraction.size() > 9)
        return false;
    for (const std::string* part : {&whole, static_cast<const std::string*>(&fraction)}) {
        for (char c : *part) {
            if (c < '0' || c > '9')
                return false;
        }
    }
    fraction.resize(9, '0');
    ns = std::stoll(whole) * 1'000'000'000 + std::stoll(fraction);
    return true;
}

// "1us", "100 ns": a VCD's unit in nanoseconds.
bool parseTimescale(std::string text, std::int64_t& ns)
{
    // A count of one to three digits and a unit of s, ms, us or ns, with spaces or tabs around and
    // a trailing \r dropped. Example: " 10 us " gives 10,000. A count of 0 fails through the ns >
    // 0 test.
    std::string digits;
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        digits += text[i++];
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::string unit = text.substr(i);
    while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\t' || unit.back() == '\r'))
        unit.pop_back();
    static const struct {
        const char* name;
        std::int64_t ns;
    } UNITS[] = {{"s", 1'000'000'000}, {"ms", 1'000'000}, {"us", 1000}, {"ns", 1}};
    if (digits.empty() || digits.size() > 3)
        return false;
    for (const auto& u : UNITS) {
        if (unit == u.name) {
            ns = std::stoll(digits) * u.ns;
            return ns > 0;
        }
    }
    return false;
}

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        out.push_back(word);
    return out;
}

// Splits on commas outside double quotes. Inside quotes a doubled quote is one literal quote, and
// \r is dropped only outside quotes. Example: a,"b,""c""" gives a and b,"c". An empty line gives
// one empty cell, so the result is never empty.
std::vector<std::string> csvCells(const std::string& line)
{
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"')
                cells.back() += line[++i];
            else if (c == '"')
                quoted = false;
            else
                cells.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else if (c != '\r') {
            cells.back() += c;
        }
    }
    return cells;
}

} // namespace

RecordingReader::~RecordingReader()
{
    if (m_file)
        std::fclose(m_file);
}

bool RecordingReader::fail(const std::string& why)
{
    // Builds "path: line N: why", leaving out the line before any is read. While a too-long line
    // stands, the first such message is kept aside, because read() restores it after later
    // failures overwrite m_error.
    m_error = QuotedText(m_path, 200) + (m_line > 0 ? ": line " + std::to_string(m_line) : std::string()) + ": " + why;
    if (m_lineTooLong && m_tooLongError.empty())
        m_tooLongError = m_error;
    return false;
}

bool RecordingReader::open(const std::string& path)
{
    m_path = path;
    // O_NONBLOCK keeps opening a FIFO or device from blocking before fstat refuses anything that
    // is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    // On success the FILE owns fd, and the destructor closes it; on failure fd is closed here.
    m_file = ::fdopen(fd, "r");
    if (!m_file) {
        ::close(fd);
        return fail(std::strerror(errno));
    }
    // The format follows from the path through PinRecorder::formatFor, not from the content.
    m_csv = PinRecorder::formatFor(path) == RecordFormat::Csv;
    return true;
}

bool RecordingReader::nextLine(std::string& line)
{
    line.clear();
    // Once a too-long line has been met, every later call yields no line, which ends every reading
    // loop.
    if (m_lineTooLong)
        return false;
    int c = 0;
    while ((c = std::getc(m_file)) != EOF && c != '\n') {
        // Kelvaro writes short lines: a long one is not its, and is not held whole.
        if (line.size() >= MAX_LINE) {
            // Counted so that the message names the offending line.
            ++m_line;
            m_lineTooLong = true;
            fail("a line longer than " + std::to_string(MAX_LINE) + " characters: not a recording Kelvaro wrote");
            return false;
        }
        line += char(c);
    }
    // A last line without '\n' still counts; only EOF with nothing read ends the file.
    if (c == EOF && line.empty())
        return false;
    ++m_line;
    return true;
}

std::int64_t RecordingReader::unitNs()
{
    // Cached after the first call or after a VCD read. Without a file the answer is 1000 ns.
    if (m_unitNs > 0)
        return m_unitNs;
    if (!m_file)
        return 1000;
    // A CSV has no unit. A dry run with do-nothing visitors finds the shortest spacing between
    // consecutive changes, and the unit is the largest of 1000, 100, 10 and 1 ns not above it.
    // Example: closest 250 gives 1000, then 100, and stops since 250 is not below 100. With fewer
    // than two changes it stays 1000.
    if (m_csv) {
        std::int64_t closest = MAX_NS;
        Visitor none;
        none.started = [](PinLevels) { return true; };
        none.changed = [](std::int64_t, PinLevels) { return true; };
        none.gap = [](std::int64_t, std::int64_t) { return true; };
        none.ended = [](std::int64_t) { return true; };
        std::rewind(m_file);
        m_line = 0;
        readCsv(none, &closest);
        m_unitNs = 1000;
        while (m_unitNs > 1 && closest < m_unitNs)
            m_unitNs /= 10;
        return m_unitNs;
    }
    // A VCD is scanned only up to $enddefinitions for $timescale, which may run over several lines
    // until $end. A missing or unreadable one falls back to 1000 ns. read() rewinds and resets the
    // line count itself.
    std::rewind(m_file);
    m_line = 0;
    std::string line;
    while (nextLine(line)) {
        const std::size_t at = line.find("$timescale");
        if (at != std::string::npos) {
            // 10 is the length of "$timescale".
            std::string rest = line.substr(at + 10);
            while (rest.find("$end") == std::string::npos) {
                std::string more;
                if (!nextLine(more))
                    break;
                rest += " " + more;
            }
            rest = rest.substr(0, rest.find("$end"));
            if (parseTimescale(rest, m_unitNs))
                return m_unitNs;
            break;
        }
        if (line.find("$enddefinitions") != std::string::npos)
            break;
    }
    m_unitNs = 1000;
    return m_unitNs;
}

bool RecordingReader::read(const Visitor& visitor)
{
    if (!m_file)
        return false;
    std::rewind(m_file);
    m_line = 0;
    m_error.clear();
    const bool read = m_csv ? readCsv(visitor, nullptr) : readVcd(visitor);
    // A too-long line can surface as some other failure, such as the file ending early. The first
    // message, kept by fail, replaces it.
    if (m_lineTooLong) {
        m_error = m_tooLongError;
        return false;
    }
    return read;
}

bool RecordingReader::readVcd(const Visitor& visitor)
{
    // Indexed by the id's character code: 0 is an undeclared id, a positive value a pin, and -1
    // the gap wire. Ids of 128 and above are refused where they are declared.
    std::array<int, 128> pinOf{}; // by the wire's one-character id; -1: sampler_gap
    bool anyPin = false;
    std::int64_t unit = 0;
    std::string line;
    // The definitions.
    while (true) {
        if (!nextLine(line))
            return fail("the file ends before $enddefinitions: not a recording Kelvaro wrote (a VCD)");
        std::vector<std::string> w = words(line);
        if (w.empty())
            continue;
        if (w[0] == "$timescale") {
            std::string rest = line.substr(line.find("$timescale") + 10);
            while (rest.find("$end") == std::string::npos) {
                std::string more;
                if (!nextLine(more))
                    break;
                rest += " " + more;
            }
            if (!parseTimescale(rest.substr(0, rest.find("$end")), unit))
                return fail("a $timescale that is not one such as 1us");
        } else if (w[0] == "$var") {
            // Expects words such as "$var wire 1 ! pin2_D0 $end": width 1 and an id of a single
            // character below 128.
            if (w.size() < 5 || w[2] != "1" || w[3].size() != 1 || std::uint8_t(w[3][0]) >= pinOf.size())
                return fail("a $var that is not one wire with a one-character id, as Kelvaro writes");
            const std::string& name = w[4];
            int pin = 0;
            if (name == "sampler_gap") {
                pin = -1;
            } else if (name.rfind("pin", 0) == 0) {
                // atoi reads the digits after "pin": "pin2_D0" gives 2, while "pinX" gives 0 and
                // fails the range check.
                pin = std::atoi(name.c_str() + 3);
                if (pin < 1 || pin > LAST_SIGNAL_PIN)
                    return fail("wire " + QuotedText(name, 60) + " names no signal pin (1-17)");
                anyPin = true;
            } else {
                return fail("wire " + QuotedText(name, 60) + " is not a pin (pin2_D0) or sampler_gap");
            }
            pinOf[std::uint8_t(w[3][0])] = pin;
        } else if (w[0] == "$enddefinitions") {
            break;
        }
    }
    if (!anyPin)
        return fail("no wire of a pin (such as pin2_D0): not a recording Kelvaro wrote");
    // No $timescale means 1000 ns units, the same default as unitNs.
    if (unit == 0)
        unit = 1000;
    m_unitNs = unit;
    PinLevels levels = 0;
    PinLevels before = 0; // at the start of the current time stamp
    bool started = false;
    bool inGap = false;
    std::int64_t gapFrom = 0;
    std::int64_t stamp = 0;
    // The levels at time 0 start it all; a later stamp's new levels are one change.
    const auto closeStamp = [&]() {
        if (!started) {
            started = true;
            before = levels;
            return visitor.started(levels);
        }
        // All value changes within one stamp count as one change. A stamp that ends at the levels
        // it began with reports nothing, so a pulse inside one stamp is not seen.
        if (levels == before)
            return true;
        before = levels;
        return visitor.changed(stamp * unit, levels);
    };
    bool stamped = false;
    while (nextLine(line)) {
        for (const std::string& word : words(line)) {
            if (word[0] == '#') {
                std::int64_t next = 0;
                // At most 17 digits after '#' keeps stoll within range. next must then stay within
                // MAX_NS / unit, so next * unit cannot overflow. Equal stamps are allowed; earlier
                // ones fail.
                const bool digits = word.size() > 1 && word.size() < 19
                                    && word.find_first_not_of("0123456789", 1) == std::string::npos;
                if (digits)
                    next = std::stoll(word.substr(1));
                if (!digits || next < stamp || next > MAX_NS / unit)
                    return fail("a time stamp that is not a number, goes backwards or too far: " + QuotedText(word, 40));
                // A repeated stamp does not close the current one. A new stamp reports the levels
                // reached at the previous one. Example: "#0 1! #5 0!" calls started when #5
                // arrives, and changed at 5 * unit at the end.
                if (stamped && next != stamp && !closeStamp())
                    return false;
                stamp = next;
                stamped = true;
            } else if (word[0] == '$') {
                continue; // $dumpvars, $end and the like
            } else if (word[0] == '0' || word[0] == '1') {
                if (word.size() != 2 || std::uint8_t(word[1]) >= pinOf.size() || pinOf[std::uint8_t(word[1])] == 0)
                    return fail("a value change of an unknown wire: " + QuotedText(word, 40));
                const int pin = pinOf[std::uint8_t(word[1])];
                const bool high = word[0] == '1';
                if (pin > 0) {
                    levels = high ? (levels | pinBit(pin)) : (levels & ~pinBit(pin));
                } else if (high && !inGap) {
                    inGap = true;
                    gapFrom = stamp * unit;
                } else if (!high && inGap) {
                    inGap = false;
                    if ((!started && !closeStamp()) || !visitor.gap(gapFrom, stamp * unit))
                        return false;
                }
            } else {
                return fail("a line Kelvaro does not write: " + QuotedText(line, 60));
            }
        }
    }
    // getc also returns EOF on a read error, so ferror tells an error from a clean end.
    if (std::ferror(m_file))
        return fail(std::strerror(errno));
    // Closes the last stamp, then ended gets that stamp's time.
    if (!closeStamp())
        return false;
    return visitor.ended(stamp * unit);
}

bool RecordingReader::readCsv(const Visitor& visitor, std::int64_t* closest)
{
    std::string line;
    // A note about where it came from may stand before the header.
    do {
        if (!nextLine(line))
            return fail("empty; not a recording Kelvaro wrote");
    } while (line.rfind("# ", 0) == 0);
    std::vector<std::string> header = csvCells(line);
    // time_s first, gap_s last and at least one pin column between them.
    if (header.size() < 3 || header.front() != "time_s" || header.back() != "gap_s")
        return fail("the first line is not time_s,PIN NAME,...,gap_s: not a recording Kelvaro wrote");
    std::vector<int> pins;
    for (std::size_t i = 1; i + 1 < header.size(); ++i) {
        // atoi takes the leading number of a header such as "2 D0"; a name without one gives 0 and
        // fails.
        const int pin = std::atoi(header[i].c_str());
        if (pin < 1 || pin > LAST_SIGNAL_PIN)
            return fail("column " + QuotedText(header[i], 40) + " names no signal pin (1-17)");
        pins.push_back(pin);
    }
    bool started = false;
    PinLevels levels = 0;
    std::int64_t last = 0;
    // -1 means no change since the start or since the last gap, so no spacing across a gap is
    // measured for the unit.
    std::int64_t lastChange = -1;
    while (nextLine(line)) {
        if (line.empty() || line == "\r")
            continue;
        const std::vector<std::string> cells = csvCells(line);
        if (cells.size() != header.size())
            return fail("a row of " + std::to_string(cells.size()) + " cells; the header has " + std::to_string(header.size()));
        std::int64_t ns = 0;
        if (!parseSeconds(cells.front(), ns) || ns < last)
            return fail("a time that is not seconds such as 0.001250000, or earlier than the row before");
        PinLevels now = 0;
        for (std::size_t i = 0; i < pins.size(); ++i) {
            const std::string& cell = cells[i + 1];
            if (cell != "0" && cell != "1")
                return fail("a level other than 0 or 1");
            if (cell == "1")
                now |= pinBit(pins[i]);
        }
        last = ns;
        // The first row only sets the starting levels; its gap_s cell is not looked at.
        if (!started) {
            started = true;
            levels = now;
            if (!visitor.started(levels))
                return false;
            continue;
        }
        if (!cells.back().empty()) {
            std::int64_t length = 0;
            if (!parseSeconds(cells.back(), length))
                return fail("a gap_s that is not seconds");
            // gap_s is the length of a gap ending at this row's time, with its start clamped at 0.
            // Example: a row at 0.002 with gap_s 0.0005 gives gap(1,500,000, 2,000,000).
            if (!visitor.gap(std::max<std::int64_t>(ns - length, 0), ns))
                return false;
            lastChange = -1;
        }
        if (now != levels) {
            // Tracks the shortest spacing between consecutive changes, only during unitNs's dry
            // run.
            if (closest && lastChange >= 0 && ns - lastChange < *closest)
                *closest = ns - lastChange;
            lastChange = ns;
            levels = now;
            if (!visitor.changed(ns, levels))
                return false;
        }
    }
    if (std::ferror(m_file))
        return fail(std::strerror(errno));
    // A header with no rows after it fails.
    if (!started)
        return fail("no row after the header");
    // ended gets the last row's time, whether or not that row changed anything.
    return visitor.ended(last);
}
