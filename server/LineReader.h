// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The input rules of the line protocol, apart from any descriptor: bytes in, request
// lines out. Every byte held counts against one budget, line ends and the lines that
// get no answer (blank, comments) alike, and is given back when its line is taken;
// so a client whose lines wait (behind its pulse) holds at most the budget, whatever
// it sends. A line over MAX_REQUEST_BYTES (its final CR not counted) is held only as
// far as needed to know it is too long; the rest of it is dropped as it comes.
class LineReader {
public:
    // Input held while a client's lines wait; more is left where it came from.
    static constexpr std::size_t BUDGET = 64 * 1024;

    struct Line {
        std::string text; // without its line end, nor a final CR
        bool tooLong = false; // over the limit: refused whole
    };

    // How many bytes it takes now: 0 while it holds its budget.
    std::size_t room() const;
    // Takes the bytes (up to room() of them, as the caller sees to).
    void feed(std::string_view bytes);
    // No more input: a last line without a line end is a line too.
    void end() { m_ended = true; }
    bool ended() const { return m_ended; }

    bool hasLine() const { return m_complete > 0 || (m_ended && m_partial > 0); }
    // The next line, its bytes given back.
    std::optional<Line> next();
    std::size_t held() const { return m_buffer.size() - m_at; }

private:
    std::string m_buffer; // held from m_at on
    std::size_t m_at = 0;
    std::size_t m_complete = 0; // line ends held
    std::size_t m_partial = 0;  // bytes of the line not ended yet
    bool m_discarding = false;  // in a line too long, up to its end
    bool m_ended = false;
};
