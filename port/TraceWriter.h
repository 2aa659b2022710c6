// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes trace lines to a file descriptor without ever making the caller wait: a line
// the reader has no room for is dropped and counted, and the next line that gets through
// is preceded by a note saying how many were lost. When the reader has gone (a closed
// pipe) tracing stops for good; the process is not killed by SIGPIPE.
class TraceWriter {
public:
    // quiet: no note about dropped lines goes to fd; the caller tells dropped() itself.
    explicit TraceWriter(int fd, bool quiet = false);
    ~TraceWriter(); // a last try to say how many lines were dropped

    void writeLine(std::string_view line);

    bool stopped() const { return m_stopped; }
    std::uint64_t dropped() const { return m_dropped; }

private:
    enum class Sent { Whole, NoRoom, Gone };
    Sent send(const std::string& text);
    bool reportDropped();

    int m_fd;
    bool m_quiet = false;
    bool m_stopped = false;
    std::uint64_t m_dropped = 0;  // in all
    std::uint64_t m_reported = 0; // of those, already told
};
