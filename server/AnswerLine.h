// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One line of the protocol's answers: a head ("ok pulse", "event data") and then
// key=value pairs, each value one word. Bytes are written 0x2A, times in whole
// nanoseconds.
class AnswerLine {
public:
    explicit AnswerLine(std::string_view head);

    AnswerLine& add(std::string_view key, std::string_view value);
    AnswerLine& add(std::string_view key, std::int64_t value);
    AnswerLine& addByte(std::string_view key, std::uint8_t value);
    // prefix_mono_ns=... prefix_wall_ns=..., or mono_ns= wall_ns= with no prefix.
    AnswerLine& addTimes(std::string_view prefix, std::int64_t monoNs, std::int64_t wallNs);
    // A word after the head, before the pairs ("0x00->0x2A").
    AnswerLine& word(std::string_view text);

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// "error MESSAGE": the message on one line, whatever it holds.
std::string errorLine(std::string_view message);
