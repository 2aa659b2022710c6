// SPDX-License-Identifier: GPL-3.0-or-later
#include "port/TraceWriter.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

// SIGPIPE held back for one write: a closed pipe becomes EPIPE, and a signal the write
// raised is taken away again, so neither this thread nor the process sees it.
class SigpipeBlocked {
public:
    SigpipeBlocked()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_wasPending = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }
    ~SigpipeBlocked()
    {
        if (!m_wasPending) {
            const timespec noWait{0, 0};
            while (sigtimedwait(&m_pipe, nullptr, &noWait) == SIGPIPE) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

private:
    sigset_t m_pipe;
    sigset_t m_previous;
    bool m_wasPending = false;
};

} // namespace

TraceWriter::TraceWriter(int fd, bool quiet)
    : m_fd(fd)
    , m_quiet(quiet)
{
}

TraceWriter::~TraceWriter()
{
    if (!m_stopped)
        reportDropped();
}

TraceWriter::Sent TraceWriter::send(const std::string& text)
{
    // Room for a short line, or the reader gone; never wait for either.
    pollfd ready{m_fd, POLLOUT, 0};
    const int polled = poll(&ready, 1, 0);
    if (polled < 0)
        return errno == EINTR ? Sent::NoRoom : Sent::Gone;
    if (polled == 0)
        return Sent::NoRoom;
    if (ready.revents & (POLLERR | POLLHUP | POLLNVAL))
        return Sent::Gone;

    // One write: after POLLOUT a pipe takes a short line whole, and a second write could wait.
    SigpipeBlocked quiet;
    ssize_t written;
    do {
        written = write(m_fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written > 0)
        return Sent::Whole; // a line cut short is still shown
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return Sent::NoRoom;
    return Sent::Gone;
}

bool TraceWriter::reportDropped()
{
    if (m_dropped == m_reported || m_quiet)
        return true;
    const std::uint64_t lost = m_dropped - m_reported;
    const std::string note = "kelvaro: " + std::to_string(lost) + " trace line" + (lost == 1 ? "" : "s")
                             + " dropped: standard error was not read fast enough\n";
    switch (send(note)) {
    case Sent::Whole:
        m_reported = m_dropped;
        return true;
    case Sent::NoRoom:
        return false;
    case Sent::Gone:
        m_stopped = true;
        return false;
    }
    return false;
}

void TraceWriter::writeLine(std::string_view line)
{
    if (m_stopped)
        return;
    if (!reportDropped()) {
        if (!m_stopped)
            ++m_dropped;
        return;
    }
    switch (send(std::string(line) + '\n')) {
    case Sent::Whole:
        break;
    case Sent::NoRoom:
        ++m_dropped;
        break;
    case Sent::Gone:
        m_stopped = true;
        break;
    }
}
