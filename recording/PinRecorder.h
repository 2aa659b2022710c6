// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinNames.h"
#include "port/PinLevels.h"
#include "port/PortAccess.h"
#include "port/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

enum class RecordFormat { Vcd, Csv };

// Writes what the pins did to a file as it happens: a VCD (one wire per signal pin,
// times in a unit of 1 us unless set) or a CSV (one row per change with every pin's
// level, and a gap column). Only changes
// are written, so a quiet port makes the file grow by nothing. The file is written
// whole lines at a time; if writing fails (a full disk), the lines written before
// are kept, a torn last line is cut off, and the recorder stops with an error.
class PinRecorder {
public:
    virtual ~PinRecorder();

    // Opens the file. A new file is created at once; an existing one is used only when
    // replace is true and it is a regular file, and is emptied only when the recording
    // begins. A file this recorder created is removed again if the recording never
    // begins (no port, no room for the header); nothing else is ever removed.
    static Result<std::unique_ptr<PinRecorder>> create(const std::string& path, RecordFormat format,
                                                       const PinNames& names, bool replace);
    // CSV for a name ending in ".csv" (any case), VCD for any other.
    static RecordFormat formatFor(const std::string& path);

    // The port and its levels at the start; ns is on the clock later calls use.
    bool begin(std::int64_t ns, PinLevels levels, PortAddress base);
    // The levels at a later time; nothing is added unless they changed. Lines held
    // back are written out once 100 ms have passed since the last write-out, so call
    // it on a quiet port too.
    bool sample(std::int64_t ns, PinLevels levels);
    // No sample was taken from fromNs to toNs: the wire sampler_gap high in a VCD, a
    // row with gap_s in a CSV.
    bool gap(std::int64_t fromNs, std::int64_t toNs);
    // Writes out what is held and closes the file.
    bool end(std::int64_t ns);

    // The VCD's time unit in ns (1, 10, 100, 1000, ...); set before Begin.
    void setTimeUnit(std::int64_t ns) { m_unitNs = ns; }
    // A line about where the recording came from, in the file's header (a VCD's
    // $comment, a CSV's first line after "# "); set before begin.
    void setNote(std::string note) { m_note = std::move(note); }

    // Lines about the capture for the file's header, given before begin: a VCD's
    // comments. A CSV has no place for them (its first line is the column names).
    void addHeaderNote(const std::string& note) { m_headerNotes.push_back(note); }
    // Room in a VCD's header for a line known only at the end (setClosingNote, before
    // end): written over the room when the recording ends in order. Until then the
    // room says that the recording did not.
    void keepRoomForClosingNote() { m_roomForClosingNote = true; }
    void setClosingNote(const std::string& note) { m_closingNote = note; }

    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }

protected:
    PinRecorder(int fd, std::string path, const PinNames& names);

    virtual void writeHeader(PinLevels levels) = 0;
    virtual void writeChange(std::int64_t ns, PinLevels levels, PinLevels changed) = 0;
    virtual void writeEnd(std::int64_t ns) = 0;
    virtual void writeGap(std::int64_t fromNs, std::int64_t toNs, PinLevels levels) = 0;

    std::string m_buffer; // whole lines not yet written
    const PinNames m_names;
    PortAddress m_base = 0;
    std::int64_t m_unitNs = 1000;
    std::vector<std::string> m_headerNotes;
    bool m_roomForClosingNote = false;
    // Where in the file the room for the closing note starts, and how long it is; set by
    // a header that keeps it.
    std::size_t m_closingNoteAt = 0;
    std::size_t m_closingNoteRoom = 0;
    std::string m_note;

private:
    bool flush();
    void fail(const std::string& why);
    void removeIfOurs();

    int m_fd;
    std::string m_path;
    std::string m_error;
    std::string m_why;
    std::string m_closingNote;
    std::int64_t m_start = 0;
    std::int64_t m_lastFlush = 0;
    PinLevels m_levels = 0;
    bool m_open = true;
    bool m_created = false; // by this recorder, in this run
    bool m_begun = false;
    dev_t m_device = 0;     // which file it is, to remove no other
    ino_t m_inode = 0;
};
