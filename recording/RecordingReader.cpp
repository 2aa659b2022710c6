// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/RecordingReader.h"

#include "pins/PinMap.h"
#include "pins/PinNames.h"
#include "recording/PinRecorder.h"
#include "text/PrintableText.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <fcntl.h>
#include <numeric>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Upper bound on times in nanoseconds. A VCD stamp is refused when stamp times unit would pass it,
// and the CSV unit search starts from it as "no spacing seen yet".
constexpr std::int64_t MAX_NS = std::int64_t(1) << 62;

// "0.000123456" seconds as whole nanoseconds, exactly.
bool parseSeconds(const std::string& text, std::int64_t& ns)
{
    // Splits at the first dot; with no dot the whole text is seconds and the fraction is empty, so
    // "2" gives 2 000 000 000 ns.
    const std::size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
    // At most ten whole digits and nine fraction digits keep the result within int64. An empty
    // whole part such as ".5" is refused.
    if (whole.empty() || whole.size() > 10 || fraction.size() > 9)
        return false;
    // Only digits pass in either part, so a sign, an exponent or a second dot fails here instead
    // of reaching stoll.
    for (const std::string* part : {&whole, static_cast<const std::string*>(&fraction)}) {
        for (char c : *part) {
            if (c < '0' || c > '9')
                return false;
        }
    }
    // Padding to nine digits turns the fraction into nanoseconds: "0.00125" becomes "001250000",
    // so 1 250 000 ns.
    fraction.resize(9, '0');
    ns = std::stoll(whole) * 1'000'000'000 + std::stoll(fraction);
    return true;
}

// "1us", "100 ns": a VCD's unit in nanoseconds.
bool parseTimescale(std::string text, std::int64_t& ns)
{
    // Takes leading blanks, a run of digits, more blanks, then the unit name with trailing blanks
    // and CR trimmed, so "1us", " 100 ns" and "10 ms\r" all parse.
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
    // One to three digits, and a name from the table only; ps, fs or anything else fall through to
    // false. For example "100 ns" gives 100 and "10 us" gives 10000.
    if (digits.empty() || digits.size() > 3)
        return false;
    for (const auto& u : UNITS) {
        if (unit == u.name) {
            ns = std::stoll(digits) * u.ns;
            // A count of zero, as in "0 us", gives 0 and is refused.
            return ns > 0;
        }
    }
    return false;
}

// "1ps", "10 fs": a unit finer than a nanosecond, as a fraction of one.
bool parseFineTimescale(const std::string& text, std::int64_t& unit, std::int64_t& divisor)
{
    // Stream extraction needs the number and the name apart, which is why the caller passes the
    // text through spacedUnit first.
    std::istringstream in(text);
    std::int64_t number = 0;
    std::string name;
    if (!(in >> number) || number <= 0 || number > 999)
        return false;
    if (!(in >> name)) {
        // "1 ps" or "1ps"
        return false;
    }
    static const struct {
        const char* name;
        std::int64_t divisor;
    } UNITS[] = {{"ps", 1000}, {"fs", 1'000'000}};
    for (const auto& u : UNITS) {
        if (name == u.name) {
            // Reduces the fraction number/divisor: "100 ps" has gcd 100, so unit 1 and divisor 10;
            // "10 fs" gives unit 1 and divisor 100000. A stamp's time is then stamp * unit /
            // divisor ns.
            const std::int64_t common = std::gcd(number, u.divisor);
            unit = number / common;
            divisor = u.divisor / common;
            return true;
        }
    }
    return false;
}

// "1ps" written without a space.
std::string spacedUnit(std::string text)
{
    // Finds the first character that is neither a blank nor a digit. A space is put before it only
    // when a digit touches it, so "1ps" becomes "1 ps" and "1 ps" stays as it is.
    const std::size_t at = text.find_first_not_of(" \t0123456789");
    if (at != std::string::npos && at > 0 && text[at - 1] >= '0' && text[at - 1] <= '9')
        text.insert(at, " ");
    return text;
}

// A name as Kelvaro writes it into a VCD: what is not a letter, digit, '_', '-' or '.' is '_'.
std::string wireForm(const std::string& name)
{
    // Lower-cases as it maps, so "D0/Strobe" becomes "d0_strobe". Names then match regardless of
    // case or punctuation.
    std::string out;
    for (unsigned char c : name)
        out += std::isalnum(c) || c == '_' || c == '-' || c == '.' ? char(std::tolower(c)) : '_';
    return out;
}

// Split at blanks by hand: a stream per line made reading ten million changes slow.
std::vector<std::string> words(const std::string& line)
{
    // Any isspace character separates words and no empty word is produced, so a blank line gives
    // an empty vector.
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        if (i > start)
            out.emplace_back(line, start, i - start);
    }
    return out;
}

// Splits a line at commas outside double quotes. A doubled quote inside quotes is one quote
// character, and CR outside quotes is dropped. It starts with one empty cell, so "" yields one
// cell and "a,,b" yields three.
std::vector<std::string> csvCells(const std::string& line)
{
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes, "" keeps one quote and skips the second.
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

// fclose also closes the descriptor that fdopen handed to the stream.
RecordingReader::~RecordingReader()
{
    if (m_file)
        std::fclose(m_file);
}

// Builds "path: line N: why"; the path is quoted and limited, and the line part is left out before
// any line is read. The first message after an over-long line is kept apart so that read can
// report it after later code rewrites m_error. Returning false lets callers write "return
// fail(...)".
bool RecordingReader::fail(const std::string& why)
{
    m_error = QuotedText(m_path, 200) + (m_line > 0 ? ": line " + std::to_string(m_line) : std::string()) + ": " + why;
    if (m_lineTooLong && m_tooLongError.empty())
        m_tooLongError = m_error;
    return false;
}

bool RecordingReader::open(const std::string& path)
{
    m_path = path;
    // O_NONBLOCK keeps open from waiting on a FIFO or a device; fstat then refuses anything that
    // is not a regular file before any read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    m_size = info.st_size;
    // Once fdopen succeeds the stream owns fd and the destructor closes it; only on failure is fd
    // closed by hand.
    m_file = ::fdopen(fd, "r");
    if (!m_file) {
        ::close(fd);
        return fail(std::strerror(errno));
    }
    // The format is chosen from the name alone, by the same rule the recorder uses.
    m_csv = PinRecorder::formatFor(path) == RecordFormat::Csv;
    return true;
}

bool RecordingReader::nextLine(std::string& line)
{
    line.clear();
    // After an over-long line every later call returns false at once, so each reading loop stops
    // as at end of file. The flag is never cleared here.
    if (m_lineTooLong)
        return false;
    int c = 0;
    while ((c = std::getc(m_file)) != EOF && c != '\n') {
        // Kelvaro writes short lines: a long one is not its, and is not held whole.
        if (line.size() >= MAX_LINE) {
            ++m_line;
            m_lineTooLong = true;
            fail("a line longer than " + std::to_string(MAX_LINE) + " characters: not a recording Kelvaro wrote");
            return false;
        }
        line += char(c);
    }
    // A last line without '\n' still counts; only end of file with nothing read returns false.
    if (c == EOF && line.empty())
        return false;
    ++m_line;
    return true;
}

// The result is cached after the first call. A CSV records no unit, so every row is read to find
// the smallest spacing between changes. For a VCD only the header is searched.
std::int64_t RecordingReader::unitNs()
{
    if (m_unitNs > 0)
        return m_unitNs;
    if (!m_file)
        return 1000;
    if (m_csv) {
        std::int64_t closest = MAX_NS;
        // A visitor that accepts everything, so readCsv only measures the spacing.
        Visitor none;
        none.started = [](PinLevels) { return true; };
        none.changed = [](std::int64_t, PinLevels) { return true; };
        none.gap = [](std::int64_t, std::int64_t) { return true; };
        none.ended = [](std::int64_t) { return true; };
        std::rewind(m_file);
        m_line = 0;
        readCsv(none, &closest);
        m_unitNs = 1000;
        // Takes the largest power of ten from 1000 down that is not above the spacing. A spacing
        // of 250 ns gives 100; 3 ns gives 1. With fewer than two changes, closest stays MAX_NS and
        // the unit stays 1000.
        while (m_unitNs > 1 && closest < m_unitNs)
            m_unitNs /= 10;
        return m_unitNs;
    }
    // Only lines up to $enddefinitions are searched. A missing or unusable $timescale gives 1000
    // ns, and the file is left mid-way, which is why read rewinds.
    std::rewind(m_file);
    m_line = 0;
    std::string line;
    while (nextLine(line)) {
        if (line.find("$timescale") != std::string::npos) {
            if (parseTimescale(keywordText(line, "$timescale"), m_unitNs))
                return m_unitNs;
            break;
        }
        if (line.find("$enddefinitions") != std::string::npos)
            break;
    }
    m_unitNs = 1000;
    return m_unitNs;
}

// Each read rewinds first, so it can be repeated. The visitor is called in file order, and any
// callback returning false ends the read with false.
bool RecordingReader::read(const Visitor& visitor)
{
    if (!m_file)
        return false;
    std::rewind(m_file);
    m_line = 0;
    m_error.clear();
    const bool read = m_csv ? readCsv(visitor, nullptr) : readVcd(visitor);
    // An over-long line stops the loops like end of file; here it becomes a failure with the
    // message recorded when the line was seen.
    if (m_lineTooLong) {
        m_error = m_tooLongError;
        return false;
    }
    return read;
}

// Has two modes. Without setWirePins it accepts only one-bit wires named pinN or sampler_gap with
// one-character ids. With it, $var lines are skipped and values are matched by id through
// m_wirePins, while vectors, reals, comments and unknown ids are ignored.
bool RecordingReader::readVcd(const Visitor& visitor)
{
    // Indexed by the id's byte. Zero marks an id never defined, so a value for it is refused.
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
            // 10 is the length of "$timescale". The text up to $end may run over several lines.
            std::string rest = line.substr(line.find("$timescale") + 10);
            while (rest.find("$end") == std::string::npos) {
                std::string more;
                if (!nextLine(more))
                    break;
                rest += " " + more;
            }
            const std::string scale = rest.substr(0, rest.find("$end"));
            // Units finer than 1 ns are accepted only in mapped mode, where they set
            // m_unitDivisor.
            if (!parseTimescale(scale, unit)
                && !(m_mapped && parseFineTimescale(spacedUnit(scale), unit, m_unitDivisor)))
                return fail("a $timescale that is not one such as 1us");
        } else if (w[0] == "$date") {
            m_date = keywordText(line, "$date");
        } else if (m_mapped && w[0] == "$var") {
            continue; // read by the wires chosen
        } else if (w[0] == "$var") {
            // Requires width "1" and a one-character id below 128; w[4] is the name.
            if (w.size() < 5 || w[2] != "1" || w[3].size() != 1 || std::uint8_t(w[3][0]) >= pinOf.size())
                return fail("a $var that is not one wire with a one-character id, as Kelvaro writes");
            const std::string& name = w[4];
            int pin = 0;
            if (name == "sampler_gap") {
                pin = -1;
            } else if (name.rfind("pin", 0) == 0) {
                // atoi stops at the first non-digit, so "pin2_D0" gives 2, while "pinX" gives 0
                // and is refused.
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
    // In mapped mode the caller chose the wires, so no pinN wire is needed.
    if (!anyPin && !m_mapped)
        return fail("no wire of a pin (such as pin2_D0): not a recording Kelvaro wrote");
    // With no $timescale the unit is 1 us, the same as the recorder's default.
    if (unit == 0)
        unit = 1000;
    m_unitNs = unit;
    PinLevels levels = 0;
    // Values within one stamp are gathered and only the net result is reported when the stamp
    // closes. A pin set and cleared in the same stamp reports nothing.
    PinLevels before = 0; // at the start of the current time stamp
    bool started = false;
    bool inGap = false;
    std::int64_t gapFrom = 0;
    std::int64_t stamp = 0;
    const std::int64_t divisor = m_unitDivisor;
    // A stamp's time: a unit finer than 1 ns puts stamps within one nanosecond together.
    const auto nsOf = [&](std::int64_t at) { return at * unit / divisor; };
    // The levels at time 0 start it all; a later stamp's new levels are one change.
    const auto closeStamp = [&]() {
        // The first stamp closed, at whatever time, gives the starting levels rather than a
        // change.
        if (!started) {
            started = true;
            before = levels;
            return visitor.started(levels);
        }
        if (levels == before)
            return true;
        before = levels;
        return visitor.changed(nsOf(stamp), levels);
    };
    // Stays false until the first '#', so values before it belong to the first stamp.
    bool stamped = false;
    bool inComment = false; // another program's $comment among the values
    while (nextLine(line)) {
        const std::vector<std::string> all = words(line);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const std::string& word = all[i];
            // In mapped mode, words from $comment to its $end are skipped. inComment lives outside
            // the line loop, so this holds across line breaks.
            if (m_mapped && (inComment || word == "$comment")) {
                inComment = word != "$end";
                continue;
            }
            // Vector "b1010 id" and real "r1.5 id" values: skips the value and the id word after
            // it.
            if (m_mapped && (word[0] == 'b' || word[0] == 'B' || word[0] == 'r' || word[0] == 'R')) {
                ++i; // a vector's or a real's value, and its wire: no pin
                continue;
            }
            // A scalar value joined to its id; ids not chosen are ignored. Only '1' is high, so x
            // and z read as low.
            if (m_mapped && word[0] != '\0' && std::strchr("01xXzZ", word[0]) && word.size() > 1) {
                const auto found = m_wirePins.find(word.substr(1));
                if (found == m_wirePins.end())
                    continue;
                const int pin = found->second;
                const bool high = word[0] == '1';
                if (pin > 0) {
                    levels = high ? (levels | pinBit(pin)) : (levels & ~pinBit(pin));
                } else if (high && !inGap) {
                    inGap = true;
                    gapFrom = nsOf(stamp);
                } else if (!high && inGap) {
                    inGap = false;
                    if ((!started && !closeStamp()) || !visitor.gap(gapFrom, nsOf(stamp)))
                        return false;
                }
                continue;
            }
            if (word[0] == '#') {
                std::int64_t next = 0;
                // From 1 to 17 digits after '#', so stoll cannot overflow. The test next > MAX_NS
                // / unit keeps stamp * unit within MAX_NS.
                const bool digits = word.size() > 1 && word.size() < 19
                                    && word.find_first_not_of("0123456789", 1) == std::string::npos;
                if (digits)
                    next = std::stoll(word.substr(1));
                if (!digits || next < stamp || next > MAX_NS / unit)
                    return fail("a time stamp that is not a number, goes backwards or too far: " + QuotedText(word, 40));
                // A stamp closes only when the nanosecond time changes. With 1 ps (unit 1, divisor
                // 1000), #1500 and #1999 both map to 1 ns and merge into one stamp.
                if (stamped && nsOf(next) != nsOf(stamp) && !closeStamp())
                    return false;
                stamp = next;
                stamped = true;
            } else if (word[0] == '$') {
                // Any other $ keyword, and each $end, is passed over.
                continue; // $dumpvars, $end and the like
            } else if (word[0] == '0' || word[0] == '1') {
                // In strict mode a value is 0 or 1 followed by exactly one id character defined
                // earlier.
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
                // Anything else, such as x or z values or vectors, is refused in strict mode.
                return fail("a line Kelvaro does not write: " + QuotedText(line, 60));
            }
        }
    }
    // Separates a read error from an ordinary end of file.
    if (std::ferror(m_file))
        return fail(std::strerror(errno));
    // The last stamp's net change is reported before ended, which gets that stamp's time.
    if (!closeStamp())
        return false;
    return visitor.ended(nsOf(stamp));
}

// What stands between a keyword and its $end, over as many lines as it takes.
std::string RecordingReader::keywordText(const std::string& line, const char* keyword)
{
    // Starts after the keyword on this line and appends lines until one holds "$end", stopping
    // early at end of file. It advances the file and m_line. For "$date", "  today", "$end" it
    // returns "today".
    std::string rest = line.substr(line.find(keyword) + std::strlen(keyword));
    while (rest.find("$end") == std::string::npos) {
        std::string more;
        if (!nextLine(more))
            break;
        rest += " " + more;
    }
    rest = rest.substr(0, rest.find("$end"));
    const std::size_t first = rest.find_first_not_of(" \t\r");
    // Blanks alone give an empty string.
    return first == std::string::npos ? std::string() : rest.substr(first, rest.find_last_not_of(" \t\r") - first + 1);
}

std::int64_t RecordingReader::position() const
{
    // The byte offset read so far, comparable with m_size.
    return m_file ? std::int64_t(std::ftell(m_file)) : 0;
}

// Switches readVcd to mapped mode for every later read; nothing here turns it off.
void RecordingReader::setWirePins(std::unordered_map<std::string, int> pins)
{
    m_wirePins = std::move(pins);
    m_mapped = true;
}

// Returns a pin from 1 to LAST_SIGNAL_PIN, -1 for sampler_gap, or 0 for none. It tries the pinN
// form first, then the given names, then the default names.
int RecordingReader::pinOfWireName(const std::string& name, const PinNames& names)
{
    // Without its scopes: "top.pin2_D0" is pin 2 as well.
    const std::string last = name.substr(name.rfind('.') == std::string::npos ? 0 : name.rfind('.') + 1);
    if (last == "sampler_gap")
        return -1;
    // "pin2_D0" and "pin12" match; the digits must end the name or be followed by '_'. "pin2x"
    // falls through to name matching.
    if (last.rfind("pin", 0) == 0 && last.size() > 3 && std::isdigit(static_cast<unsigned char>(last[3]))) {
        const std::size_t digits = last.find_first_not_of("0123456789", 3);
        const int pin = std::atoi(last.c_str() + 3);
        if ((digits == std::string::npos || last[digits] == '_') && pin >= 1 && pin <= LAST_SIGNAL_PIN)
            return pin;
    }
    // Compared in wireForm, so a wire "d0" matches a name "D0". The first pin that matches wins,
    // and current names come before default names.
    const std::string form = wireForm(last);
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
        if (form == wireForm(names.name(pin)))
            return pin;
    }
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
        if (form == wireForm(PinNames::defaultName(pin)))
            return pin;
    }
    return 0;
}

// Lists every $var up to $enddefinitions with its scoped name, to choose wires before setWirePins.
// Returns false for a CSV or when no file is open.
bool RecordingReader::readWires(std::vector<Wire>& wires, const PinNames& names)
{
    wires.clear();
    if (!m_file || m_csv)
        return false;
    std::rewind(m_file);
    m_line = 0;
    m_error.clear();
    std::vector<std::string> scopes;
    std::string line;
    bool any = false;
    while (true) {
        if (!nextLine(line))
            return fail(any ? "the file ends before $enddefinitions: not a whole VCD"
                            : "empty, or no VCD: no $var or $enddefinitions in it");
        std::vector<std::string> w = words(line);
        if (w.empty())
            continue;
        // The first non-blank line must begin with '$'.
        if (!any && w[0][0] != '$')
            return fail("not a VCD: it does not begin with a $ keyword such as $date or $timescale");
        any = true;
        if (w[0] == "$date") {
            m_date = keywordText(line, "$date");
        } else if (w[0] == "$scope" && w.size() >= 3) {
            // In "$scope module top $end", w[2] is the scope's name.
            scopes.push_back(w[2]);
        } else if (w[0] == "$upscope" && !scopes.empty()) {
            scopes.pop_back();
        } else if (w[0] == "$var") {
            if (w.size() < 5)
                return fail("a $var without a width, id and name");
            Wire wire;
            // A width that is not a number reads as 0, so that wire gets no pin.
            wire.width = std::atoi(w[2].c_str());
            wire.id = w[3];
            for (const std::string& scope : scopes)
                wire.name += scope + ".";
            wire.name += w[4];
            if (w.size() > 5 && w[5] != "$end")
                wire.name += w[5]; // a bit of a vector: "data [3]"
            if (wire.width == 1) {
                // The pin is matched from the name without scopes.
                wire.pin = pinOfWireName(w[4], names);
                // Two wires for one pin: the first keeps it.
                for (const Wire& other : wires) {
                    if (wire.pin != 0 && other.pin == wire.pin)
                        wire.pin = 0;
                }
            }
            wires.push_back(std::move(wire));
        } else if (w[0] == "$enddefinitions") {
            return true;
        }
    }
}

// Checks the header, then uses the first row as the starting levels. A later row with gap_s
// reports a gap ending at the row's time, then its levels if they changed. When closest is set, it
// takes the smallest time between successive changes.
bool RecordingReader::readCsv(const Visitor& visitor, std::int64_t* closest)
{
    std::string line;
    // A note about where it came from may stand before the header.
    do {
        if (!nextLine(line))
            return fail("empty; not a recording Kelvaro wrote");
    } while (line.rfind("# ", 0) == 0);
    std::vector<std::string> header = csvCells(line);
    // Needs at least time_s, one pin column and gap_s.
    if (header.size() < 3 || header.front() != "time_s" || header.back() != "gap_s")
        return fail("the first line is not time_s,PIN NAME,...,gap_s: not a recording Kelvaro wrote");
    std::vector<int> pins;
    for (std::size_t i = 1; i + 1 < header.size(); ++i) {
        // atoi reads the leading number, so a column such as "2 D0" is pin 2; each pin column must
        // begin with its number.
        const int pin = std::atoi(header[i].c_str());
        if (pin < 1 || pin > LAST_SIGNAL_PIN)
            return fail("column " + QuotedText(header[i], 40) + " names no signal pin (1-17)");
        pins.push_back(pin);
    }
    bool started = false;
    PinLevels levels = 0;
    std::int64_t last = 0;
    std::int64_t lastChange = -1;
    while (nextLine(line)) {
        // Skips blank lines and lines holding only CR.
        if (line.empty() || line == "\r")
            continue;
        const std::vector<std::string> cells = csvCells(line);
        if (cells.size() != header.size())
            return fail("a row of " + std::to_string(cells.size()) + " cells; the header has " + std::to_string(header.size()));
        std::int64_t ns = 0;
        // Times may repeat but never go back.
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
        // The first row gives the starting levels; its gap_s is not read.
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
            // The gap starts length before the row, clamped at 0: a row at 0.5 s with gap_s 0.2
            // reports a gap from 0.3 s to 0.5 s.
            if (!visitor.gap(std::max<std::int64_t>(ns - length, 0), ns))
                return false;
            // A gap breaks the spacing measure, so the next change is not compared with one before
            // the gap.
            lastChange = -1;
        }
        if (now != levels) {
            // For example, changes at 1.000000 s and 1.000250 s give 250000 ns.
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
    if (!started)
        return fail("no row after the header");
    // ended gets the last row's time, even if that row changed nothing.
    return visitor.ended(last);
}
