// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/LineReader.h"

#include "server/Protocol.h"

namespace {

// Past this many bytes without a line end a line is too long even if its last is a CR.
constexpr std::size_t CUT_AT = MAX_REQUEST_BYTES + 2;
// Taken lines are removed from the front of the buffer in steps of this much.
constexpr std::size_t COMPACT_AT = 4096;

} // namespace

std::size_t LineReader::room() const
{
    return held() < BUDGET ? BUDGET - held() : 0;
}

void LineReader::feed(std::string_view bytes)
{
    for (const char c : bytes) {
        if (m_discarding) {
            m_discarding = c != '\n';
            continue;
        }
        m_buffer.push_back(c);
        if (c == '\n') {
            ++m_complete;
            m_partial = 0;
            continue;
        }
        // Enough of it is held to refuse it; it ends here for the reader.
        if (++m_partial == CUT_AT) {
            m_buffer.push_back('\n');
            ++m_complete;
            m_partial = 0;
            m_discarding = true;
        }
    }
}

std::optional<LineReader::Line> LineReader::next()
{
    if (!hasLine())
        return std::nullopt;
    Line line;
    if (m_complete > 0) {
        const std::size_t end = m_buffer.find('\n', m_at);
        line.text.assign(m_buffer, m_at, end - m_at);
        m_at = end + 1;
        --m_complete;
    } else {
        line.text.assign(m_buffer, m_at);
        m_at = m_buffer.size();
        m_partial = 0;
    }
    if (m_at == m_buffer.size()) {
        m_buffer.clear();
        m_at = 0;
    } else if (m_at >= COMPACT_AT) {
        m_buffer.erase(0, m_at);
        m_at = 0;
    }
    if (!line.text.empty() && line.text.back() == '\r')
        line.text.pop_back();
    if (line.text.size() > MAX_REQUEST_BYTES) {
        line.tooLong = true;
        line.text.clear();
    }
    return line;
}
