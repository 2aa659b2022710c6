// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/Connection.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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

Connection::Input Connection::read()
{
    if (!m_inputOpen)
        return Input::Ended;
    Input outcome = Input::Nothing;
    char chunk[4096];
    while (inputRoom() && ready(m_inFd, POLLIN)) {
        // No more than the reader takes: the rest stays where it came from.
        const ssize_t got = ::read(m_inFd, chunk, std::min(sizeof chunk, m_reader.room()));
        if (got == 0) {
            endInput();
            return outcome == Input::Some ? Input::Some : Input::Ended;
        }
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            endInput();
            return Input::Failed;
        }
        outcome = Input::Some;
        m_reader.feed({chunk, static_cast<std::size_t>(got)});
    }
    return outcome;
}

void Connection::endInput()
{
    m_inputOpen = false;
    m_reader.end();
}

void Connection::closeOutput()
{
    m_outputOpen = false;
    m_out.clear();
    m_outAt = 0;
}

bool Connection::outputFull() const
{
    return m_outputOpen && m_out.size() - m_outAt > MAX_PENDING_OUTPUT;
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
        closeOutput();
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
