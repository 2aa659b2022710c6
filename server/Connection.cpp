// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/Connection.h"

#include "server/Protocol.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Input held while the client waits for a pulse; more is left where it came from.
constexpr std::size_t MAX_HELD_INPUT = 64 * 1024;
// Past this much waiting output, events are dropped and no request is taken.
constexpr std::size_t MAX_PENDING_OUTPUT = 256 * 1024;
// One write at a time: a pipe or terminal that reports room takes this much at least
// without blocking.
constexpr std::size_t WRITE_CHUNK = 4096;

} // namespace

Connection::Connection(ClientId id, int inFd, int outFd, bool owned, bool mayBlock, pid_t peer)
    : m_id(id)
    , m_inFd(inFd)
    , m_outFd(outFd)
    , m_owned(owned)
    , m_mayBlock(mayBlock)
    , m_peer(peer)
{
}

Connection::~Connection()
{
    if (!m_owned)
        return;
    close(m_inFd);
    if (m_outFd != m_inFd)
        close(m_outFd);
}

bool Connection::ready(int fd, short events) const
{
    if (!m_mayBlock)
        return true;
    pollfd entry{fd, events, 0};
    // A descriptor that cannot be polled is a file, which never blocks.
    return poll(&entry, 1, 0) != 0;
}

bool Connection::inputRoom() const
{
    return m_heldBytes < MAX_HELD_INPUT;
}

Connection::Input Connection::read()
{
    if (!m_inputOpen)
        return Input::Ended;
    Input outcome = Input::Nothing;
    char chunk[4096];
    while (inputRoom() && ready(m_inFd, POLLIN)) {
        const ssize_t got = ::read(m_inFd, chunk, sizeof chunk);
        if (got == 0) {
            m_inputOpen = false;
            return outcome == Input::Some ? Input::Some : Input::Ended;
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            m_inputOpen = false;
            return Input::Failed;
        }
        outcome = Input::Some;
        for (ssize_t i = 0; i < got; ++i) {
            const char c = chunk[i];
            if (m_discarding) {
                m_discarding = c != '\n';
                continue;
            }
            if (c == '\n') {
                if (!m_partial.empty() && m_partial.back() == '\r')
                    m_partial.pop_back();
                m_lines.push_back({std::move(m_partial), false});
                m_partial.clear();
                continue;
            }
            m_partial.push_back(c);
            ++m_heldBytes;
            // A line over the limit is dropped as it comes, never held: its client gets
            // one error line for it, and the next line is read as usual. (+1: a CR.)
            if (m_partial.size() > MAX_REQUEST_BYTES + 1) {
                m_heldBytes -= m_partial.size();
                m_partial.clear();
                m_lines.push_back({{}, true});
                m_discarding = true;
            }
        }
    }
    return outcome;
}

std::optional<Connection::Line> Connection::nextLine()
{
    if (m_lines.empty()) {
        if (m_inputOpen || m_partial.empty() || m_discarding)
            return std::nullopt;
        Line last{std::move(m_partial), false};
        m_partial.clear();
        m_heldBytes = 0;
        if (!last.text.empty() && last.text.back() == '\r')
            last.text.pop_back();
        return last;
    }
    Line line = std::move(m_lines.front());
    m_lines.pop_front();
    m_heldBytes -= std::min(m_heldBytes, line.text.size());
    return line;
}

bool Connection::outputFull() const
{
    return m_out.size() - m_outAt > MAX_PENDING_OUTPUT;
}

void Connection::queue(const std::string& line, bool event)
{
    if (!m_outputOpen)
        return;
    if (event && outputFull()) {
        ++m_droppedEvents;
        return;
    }
    if (m_droppedEvents > 0) {
        m_out += "event dropped count=" + std::to_string(m_droppedEvents) + "\n";
        m_droppedEvents = 0;
    }
    m_out += line;
    m_out += '\n';
    flush();
}

bool Connection::flush()
{
    while (m_outputOpen && m_outAt < m_out.size() && ready(m_outFd, POLLOUT)) {
        const std::size_t size = std::min(WRITE_CHUNK, m_out.size() - m_outAt);
        // A socket whose client has gone must not raise SIGPIPE in whatever program
        // serves (the window does not ignore it).
        const ssize_t written = m_mayBlock ? ::write(m_outFd, m_out.data() + m_outAt, size)
                                           : ::send(m_outFd, m_out.data() + m_outAt, size, MSG_NOSIGNAL);
        if (written > 0) {
            m_outAt += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        m_outputOpen = false;
    }
    if (m_outAt == m_out.size()) {
        m_out.clear();
        m_outAt = 0;
    } else if (m_outAt > 64 * 1024) {
        m_out.erase(0, m_outAt);
        m_outAt = 0;
    }
    return m_outputOpen;
}
