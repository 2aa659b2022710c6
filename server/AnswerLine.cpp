// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/AnswerLine.h"

#include "text/PrintableText.h"
#include "text/ValueText.h"

AnswerLine::AnswerLine(std::string_view head)
    : m_text(head)
{
}

AnswerLine& AnswerLine::add(std::string_view key, std::string_view value)
{
    // Each pair gets one leading space. Nothing here checks key or value for spaces or '=', so
    // keeping a value to one word is the caller's part.
    m_text.append(" ").append(key).append("=").append(value);
    return *this;
}

AnswerLine& AnswerLine::add(std::string_view key, std::int64_t value)
{
    // Plain decimal; a negative value keeps its '-'.
    return add(key, std::to_string(value));
}

AnswerLine& AnswerLine::addByte(std::string_view key, std::uint8_t value)
{
    return add(key, byteHex(value));
}

AnswerLine& AnswerLine::addTimes(std::string_view prefix, std::int64_t monoNs, std::int64_t wallNs)
{
    // An empty prefix gives mono_ns and wall_ns; prefix "sent" gives sent_mono_ns and
    // sent_wall_ns.
    const std::string lead = prefix.empty() ? std::string() : std::string(prefix) + "_";
    add(lead + "mono_ns", monoNs);
    return add(lead + "wall_ns", wallNs);
}

AnswerLine& AnswerLine::word(std::string_view text)
{
    m_text.append(" ").append(text);
    return *this;
}

std::string errorLine(std::string_view message)
{
    // Whatever a message echoes is escaped already; this keeps any newline out for good.
    return "error " + printableText(message, std::string::npos);
}
