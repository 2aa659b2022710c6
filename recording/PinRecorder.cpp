// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording/PinRecorder.h"

#include "kelvaro/Version.h"
#include "pins/PinMap.h"
#include "text/LowerText.h"
#include "text/PrintableText.h"
#include "text/ValueText.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t FLUSH_BYTES = 64 * 1024;
// What was recorded reaches the file within this time, quiet port or not: a crash or
// SIGKILL loses no more.
constexpr std::int64_t FLUSH_NS = 100'000'000;
constexpr std::size_t MAX_PATH_ECHOED = 200;

std::string now()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return text;
}

// "1us", "100ns": the VCD's $timescale.
std::string unitText(std::int64_t ns)
{
    static const struct {
        std::int64_t ns;
        const char* name;
    } UNITS[] = {{1'000'000'000, "s"}, {1'000'000, "ms"}, {1'000, "us"}, {1, "ns"}};
    for (const auto& unit : UNITS) {
        if (ns % unit.ns == 0)
            return std::to_string(ns / unit.ns) + unit.name;
    }
    return std::to_string(ns) + "ns";
}

// Room kept in a VCD's header for the line known only at the end, and what it says
// until then.
constexpr std::size_t CLOSING_NOTE_ROOM = 160;
constexpr const char* NOT_ENDED_NOTE = "how far apart the samples were: not known, the recording did not end in order";

// One line that cannot end the comment early.
std::string commentText(const std::string& note)
{
    std::string text = printableText(note, CLOSING_NOTE_ROOM);
    for (std::size_t at = text.find("$end"); at != std::string::npos; at = text.find("$end", at))
        text[at] = '_';
    return text;
}

std::string padded(const std::string& note)
{
    std::string text = commentText(note).substr(0, CLOSING_NOTE_ROOM);
    text.resize(CLOSING_NOTE_ROOM, ' ');
    return text;
}

// A note on one line, without a VCD keyword that would end it early.
std::string oneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\n' || c == '\r' || c == '$')
            c = ' ';
    }
    return text;
}

std::string hexBase(PortAddress base)
{
    char text[8];
    std::snprintf(text, sizeof text, "%X", base);
    return text;
}

// A wire for each signal pin: "pin2_D0", "pin11_X_limit".
class VcdRecorder final : public PinRecorder {
public:
    using PinRecorder::PinRecorder;

private:
    static char id(int pin) { return static_cast<char>('!' + pin - 1); }
    // A wire of its own, high while no sample was taken: a viewer shows the gaps
    // beside the pins (a comment between time stamps would end PulseView's import).
    static constexpr char GAP_ID = '!' + LAST_SIGNAL_PIN;

    static std::string reference(int pin, const std::string& name)
    {
        std::string reference = "pin" + std::to_string(pin) + "_";
        for (unsigned char c : name)
            reference += std::isalnum(c) || c == '_' || c == '-' || c == '.' ? static_cast<char>(c) : '_';
        return reference;
    }

    void writeHeader(PinLevels levels) override
    {
        m_buffer += "$date " + now() + " $end\n$version Kelvaro " KELVARO_VERSION " $end\n$comment port " + hexBase(m_base)
                    + " $end\n";
        for (const std::string& note : m_headerNotes)
            m_buffer += "$comment " + commentText(note) + " $end\n";
        if (m_roomForClosingNote) {
            m_buffer += "$comment ";
            m_closingNoteAt = m_buffer.size(); // the header is the file's first line
            m_closingNoteRoom = CLOSING_NOTE_ROOM;
            m_buffer += padded(NOT_ENDED_NOTE);
            m_buffer += " $end\n";
        }
        if (!m_note.empty())
            m_buffer += "$comment " + oneLine(m_note) + " $end\n";
        m_buffer += "$timescale " + unitText(m_unitNs) + " $end\n$scope module port_" + hexBase(m_base) + " $end\n";
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
            m_buffer += std::string("$var wire 1 ") + id(pin) + " " + reference(pin, m_names.name(pin)) + " $end\n";
        m_buffer += std::string("$var wire 1 ") + GAP_ID + " sampler_gap $end\n";
        m_buffer += "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
            appendLevel(pin, levels);
        m_buffer += std::string("0") + GAP_ID + "\n$end\n";
        // A change in the first unit must not overwrite the initial levels at #0.
        m_stamped = true;
        m_changedAtStamp = SIGNAL_PINS;
    }

    void appendLevel(int pin, PinLevels levels)
    {
        m_buffer += (levels & pinBit(pin)) ? '1' : '0';
        m_buffer += id(pin);
        m_buffer += '\n';
    }

    // Times are whole units, rounded down, so they never run ahead of the change.
    // A pin that changes twice within one unit gets the next unit for its second
    // change: a short pulse shows one unit wide rather than not at all.
    void writeChange(std::int64_t ns, PinLevels levels, PinLevels changed) override
    {
        std::int64_t stamp = ns / m_unitNs;
        if (stamp <= m_stamp && (changed & m_changedAtStamp))
            stamp = m_stamp + 1;
        if (stamp > m_stamp || !m_stamped) {
            m_stamp = std::max(stamp, m_stamp);
            m_stamped = true;
            m_changedAtStamp = 0;
            m_buffer += '#';
            m_buffer += std::to_string(m_stamp);
            m_buffer += '\n';
        }
        m_changedAtStamp |= changed;
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
            if (changed & pinBit(pin))
                appendLevel(pin, levels);
        }
    }

    // The gap wire rises where the last sample was and falls where the next one is:
    // nothing was written in between, so the times still only grow.
    void writeGap(std::int64_t fromNs, std::int64_t toNs, PinLevels) override
    {
        const std::int64_t from = std::max(fromNs / m_unitNs, m_stamp);
        const std::int64_t to = std::max(toNs / m_unitNs, from + 1);
        if (from > m_stamp)
            m_buffer += '#' + std::to_string(from) + '\n';
        m_buffer += std::string("1") + GAP_ID + '\n';
        m_buffer += '#' + std::to_string(to) + '\n' + std::string("0") + GAP_ID + '\n';
        m_stamp = to;
        m_stamped = true;
        m_changedAtStamp = 0;
    }

    // The last time stamp tells a viewer how long the recording ran: after the last
    // change, so that it shows; a gap may end at the end itself.
    void writeEnd(std::int64_t ns) override
    {
        m_buffer += '#';
        m_buffer += std::to_string(std::max(ns / m_unitNs, m_stamp + (m_stamped && m_changedAtStamp ? 1 : 0)));
        m_buffer += '\n';
    }

    std::int64_t m_stamp = 0;
    bool m_stamped = false;
    PinLevels m_changedAtStamp = 0;
};

// time_s, then one column per signal pin: "2 D0".
class CsvRecorder final : public PinRecorder {
public:
    using PinRecorder::PinRecorder;

private:
    static std::string cell(const std::string& text)
    {
        if (text.find_first_of(",\"") == std::string::npos)
            return text;
        std::string quoted = "\"";
        for (char c : text)
            quoted.append(c == '"' ? "\"\"" : std::string(1, c));
        return quoted + "\"";
    }

    void writeHeader(PinLevels levels) override
    {
        if (!m_note.empty())
            m_buffer += "# " + oneLine(m_note) + "\n";
        m_buffer += "time_s";
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
            m_buffer.append(1, ',').append(cell(std::to_string(pin) + " " + m_names.name(pin)));
        m_buffer += ",gap_s\n";
        writeChange(0, levels, SIGNAL_PINS);
    }

    void writeChange(std::int64_t ns, PinLevels levels, PinLevels) override { writeRow(ns, levels, -1); }

    // A row at the gap's end with the levels unchanged; gap_s says how long no sample was taken.
    void writeGap(std::int64_t fromNs, std::int64_t toNs, PinLevels levels) override
    {
        writeRow(toNs, levels, toNs - fromNs);
    }

    void writeRow(std::int64_t ns, PinLevels levels, std::int64_t gapNs)
    {
        appendSeconds(m_buffer, ns, 9);
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
            m_buffer += ',';
            m_buffer += (levels & pinBit(pin)) ? '1' : '0';
        }
        m_buffer += ',';
        if (gapNs >= 0)
            appendSeconds(m_buffer, gapNs, 6);
        m_buffer += '\n';
    }

    void writeEnd(std::int64_t) override {}
};

} // namespace

PinRecorder::PinRecorder(int fd, std::string path, const PinNames& names)
    : m_names(names)
    , m_fd(fd)
    , m_path(std::move(path))
{
}

PinRecorder::~PinRecorder()
{
    if (!m_begun)
        removeIfOurs();
    if (m_fd >= 0)
        ::close(m_fd);
}

// Only the file this recorder created, and only while the name still leads to it.
void PinRecorder::removeIfOurs()
{
    struct stat info {};
    if (m_created && ::lstat(m_path.c_str(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode)
        ::unlink(m_path.c_str());
    m_created = false;
}

RecordFormat PinRecorder::formatFor(const std::string& path)
{
    const std::string end = lowerText(std::string_view(path).substr(path.size() >= 4 ? path.size() - 4 : 0));
    return end == ".csv" ? RecordFormat::Csv : RecordFormat::Vcd;
}

Result<std::unique_ptr<PinRecorder>> PinRecorder::create(const std::string& path, RecordFormat format,
                                                         const PinNames& names, bool replace)
{
    using Created = Result<std::unique_ptr<PinRecorder>>;
    const std::string quoted = QuotedText(path, MAX_PATH_ECHOED);
    const auto notAFile = [&] { return Created::failure(quoted + " is not a regular file; a recording goes only to a file"); };
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    const bool created = fd >= 0;
    if (!created && errno == EEXIST) {
        // Only a regular file is ever replaced: not a device, a FIFO, a folder or
        // whatever a link leads to that is none. The open never waits.
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return Created::failure(quoted + " is a folder; give a file name");
        if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            return notAFile();
        if (!replace)
            return Created::failure(quoted + " already exists (--force replaces it)");
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd);
            return notAFile();
        }
    }
    if (fd < 0)
        return Created::failure("cannot create " + quoted + ": " + std::strerror(errno));
    std::unique_ptr<PinRecorder> recorder;
    if (format == RecordFormat::Csv)
        recorder.reset(new CsvRecorder(fd, path, names));
    else
        recorder.reset(new VcdRecorder(fd, path, names));
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        recorder->m_device = info.st_dev;
        recorder->m_inode = info.st_ino;
    }
    recorder->m_created = created;
    return recorder;
}

bool PinRecorder::begin(std::int64_t ns, PinLevels levels, PortAddress base)
{
    m_base = base;
    m_start = ns;
    m_lastFlush = ns;
    m_levels = levels & SIGNAL_PINS;
    // An existing file is replaced only now that there is something to record.
    if (!m_created && (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0)) {
        fail(std::strerror(errno));
        m_error = "cannot write " + QuotedText(m_path, MAX_PATH_ECHOED) + ": " + m_why;
        return false;
    }
    writeHeader(m_levels);
    if (flush()) {
        m_begun = true;
        return true;
    }
    // Without its whole header a file of our own is of no use to anyone.
    removeIfOurs();
    m_error = "cannot write " + QuotedText(m_path, MAX_PATH_ECHOED) + ": " + m_why;
    return false;
}

bool PinRecorder::sample(std::int64_t ns, PinLevels levels)
{
    levels &= SIGNAL_PINS;
    if (!m_open)
        return false;
    if (levels == m_levels) {
        if (m_buffer.empty() || ns - m_lastFlush < FLUSH_NS)
            return true;
        m_lastFlush = ns;
        return flush();
    }
    writeChange(ns - m_start, levels, levels ^ m_levels);
    m_levels = levels;
    if (m_buffer.size() >= FLUSH_BYTES || ns - m_lastFlush >= FLUSH_NS) {
        m_lastFlush = ns;
        return flush();
    }
    return true;
}

bool PinRecorder::gap(std::int64_t fromNs, std::int64_t toNs)
{
    if (!m_open)
        return false;
    writeGap(std::max(fromNs - m_start, std::int64_t{0}), toNs - m_start, m_levels);
    // A gap is worth its line on disk at once: it may be the last thing that happens.
    m_lastFlush = toNs;
    return flush();
}

bool PinRecorder::end(std::int64_t ns)
{
    if (!m_open)
        return false;
    writeEnd(ns - m_start);
    bool flushed = flush();
    if (flushed && m_closingNoteRoom > 0 && !m_closingNote.empty()) {
        // Over the room the header kept; the file's length does not change.
        const std::string note = padded(m_closingNote);
        const ssize_t written = ::pwrite(m_fd, note.data(), note.size(), static_cast<off_t>(m_closingNoteAt));
        if (written != static_cast<ssize_t>(note.size())) {
            fail(std::strerror(written < 0 ? errno : EIO));
            flushed = false;
        }
    }
    if (flushed && ::close(m_fd) != 0)
        fail(std::strerror(errno));
    m_fd = -1;
    m_open = false;
    return !failed();
}

bool PinRecorder::flush()
{
    if (!m_open)
        return false;
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t written = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int why = written < 0 ? errno : ENOSPC;
            // Keep every whole line that reached the file; cut a torn one off.
            const std::size_t whole = m_buffer.rfind('\n', done == 0 ? 0 : done - 1);
            const std::size_t keep = done == 0 || whole == std::string::npos ? 0 : whole + 1;
            const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
            if (end >= 0 && keep < done)
                (void)!::ftruncate(m_fd, end - static_cast<off_t>(done - keep));
            fail(std::strerror(why));
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    m_buffer.clear();
    return true;
}

void PinRecorder::fail(const std::string& why)
{
    m_why = why;
    m_error = "cannot write " + QuotedText(m_path, MAX_PATH_ECHOED) + ": " + why + "; everything recorded before is kept";
    m_buffer.clear();
    m_open = false;
    ::close(m_fd);
    m_fd = -1;
}
