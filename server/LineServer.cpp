// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/LineServer.h"

#include "port/SteadyClock.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// More clients than a lab ever runs at once: each is refused with a line beyond it.
constexpr std::size_t MAX_CLIENTS = 64;

constexpr std::uint64_t key(std::uint64_t id, std::uint64_t role)
{
    return (id << 2) | role;
}

} // namespace

LineServer::LineServer(RequestHandler& handler)
    : m_handler(handler)
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key(0, RoleWake);
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    m_handler.setChannel(this);
}

LineServer::~LineServer()
{
    m_handler.setChannel(nullptr);
    m_connections.clear();
    close(m_wake);
    close(m_epoll);
}

void LineServer::addStream(int inFd, int outFd)
{
    const ClientId id = m_nextId++;
    m_streamId = id;
    Entry& entry = m_connections[id];
    entry.connection = std::make_unique<Connection>(id, inFd, outFd, false, true);
    updateInterest(entry);
}

void LineServer::addListener(int fd)
{
    m_listener = fd;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = key(0, RoleListener);
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

bool LineServer::streamOpen() const
{
    return m_streamId != 0 && m_connections.contains(m_streamId);
}

// What each descriptor is watched for: input while the client may send more and
// there is room for it, output while answers wait. A socket's hang-up is reported
// whatever is asked.
void LineServer::updateInterest(Entry& entry)
{
    Connection& c = *entry.connection;
    const bool wantIn = c.inputOpen() && c.inputRoom();
    const bool wantOut = c.outputOpen() && c.outputPending();
    const auto apply = [this](int fd, std::uint64_t k, std::uint32_t events, std::uint32_t& current, bool& registered,
                              bool& pollable) {
        if (!pollable || (registered && current == events))
            return;
        epoll_event event{};
        event.events = events;
        event.data.u64 = k;
        if (epoll_ctl(m_epoll, registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) == 0) {
            registered = true;
            current = events;
        } else if (errno == EPERM) {
            pollable = false; // a file or /dev/null: always ready
        }
    };
    if (entry.isSocket) {
        apply(c.inFd(), key(c.id(), RoleIn), (wantIn ? EPOLLIN : 0u) | (wantOut ? EPOLLOUT : 0u), entry.inEvents,
              entry.inRegistered, entry.inPollable);
        return;
    }
    apply(c.inFd(), key(c.id(), RoleIn), wantIn ? EPOLLIN : 0u, entry.inEvents, entry.inRegistered, entry.inPollable);
    apply(c.outFd(), key(c.id(), RoleOut), wantOut ? EPOLLOUT : 0u, entry.outEvents, entry.outRegistered,
          entry.outPollable);
}

bool LineServer::idleWork() const
{
    for (const auto& [id, entry] : m_connections) {
        const Connection& c = *entry.connection;
        if (m_handler.waiting(id) || c.outputFull())
            continue;
        if (c.hasLine() || (!entry.inPollable && c.inputOpen() && c.inputRoom()))
            return true;
    }
    return false;
}

bool LineServer::processEvents(int timeoutMs, const sigset_t* mask)
{
    epoll_event events[32];
    const int timeout = idleWork() ? 0 : timeoutMs;
    const int count = mask ? epoll_pwait(m_epoll, events, 32, timeout, mask) : epoll_wait(m_epoll, events, 32, timeout);
    if (count < 0)
        return errno != EINTR;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t k = events[i].data.u64;
        const std::uint64_t role = k & 3;
        const ClientId id = k >> 2;
        if (role == RoleWake) {
            std::uint64_t value = 0;
            [[maybe_unused]] const ssize_t got = read(m_wake, &value, sizeof value);
            m_handler.deliver();
            continue;
        }
        if (role == RoleListener) {
            accept();
            continue;
        }
        const auto found = m_connections.find(id);
        if (found == m_connections.end())
            continue;
        Entry& entry = found->second;
        const std::uint32_t what = events[i].events;
        // A socket client that hung up is read out: what it sent before is carried out
        // (its pulse cut short), then it is let go.
        if (entry.isSocket && (what & (EPOLLHUP | EPOLLERR))) {
            if (!entry.hungUp)
                hangUp(entry);
            continue;
        }
        if (role == RoleIn && (what & (EPOLLIN | EPOLLHUP | EPOLLERR)))
            readFrom(entry);
        if ((what & EPOLLOUT) || (role == RoleOut && (what & (EPOLLERR | EPOLLHUP)))) {
            if (!entry.connection->flush())
                m_lost.push_back(id);
        }
    }
    settleLost();
    // Files that epoll cannot watch are read whenever there is room.
    for (auto& [id, entry] : m_connections) {
        if (!entry.inPollable && entry.connection->inputOpen())
            readFrom(entry);
    }
    settleLost();
    dropGone();
    for (auto& [id, entry] : m_connections)
        serve(entry);
    settleLost();
    dropGone();
    // Work left without a descriptor to tell of it (a hung-up client read out in
    // steps): the poll descriptor stays readable, for a Qt program's notifier too.
    if (idleWork())
        wake();
    return true;
}

void LineServer::readFrom(Entry& entry)
{
    Connection& c = *entry.connection;
    if (entry.hungUp && !c.inputRoom())
        return;
    const Connection::Input input = c.read();
    // Nothing to read from a client that takes no answers: it has not gone, it only
    // stopped reading (shut its side); it is let go.
    if (entry.hungUp && input == Connection::Input::Nothing)
        m_gone.push_back(c.id());
    else if (input == Connection::Input::Failed && entry.isSocket)
        m_gone.push_back(c.id());
    else if (input == Connection::Input::Failed && m_log)
        m_log("standard input cannot be read (" + std::string(std::strerror(errno))
              + "); requests come through the socket alone");
}

// Takes the client's lines as long as it is not waiting for a pulse's answer and
// takes its answers; then ends it once it has sent and been given everything.
void LineServer::serve(Entry& entry)
{
    Connection& c = *entry.connection;
    const ClientId id = c.id();
    while (!m_handler.waiting(id) && !c.outputFull()) {
        const std::optional<Connection::Line> line = c.nextLine();
        if (!line)
            break;
        if (line->tooLong)
            m_handler.refuseLongLine(id);
        else
            m_handler.handle(id, line->text);
        // Nobody waits for the pulse of a client that has gone.
        if (entry.hungUp && m_handler.waiting(id))
            m_handler.clientGone(id);
    }
    if (!c.outputOpen() && !entry.hungUp) {
        m_lost.push_back(id);
        return;
    }
    if (!c.inputOpen() && !c.hasLine() && !m_handler.waiting(id) && !c.outputPending()) {
        m_gone.push_back(id);
        return;
    }
    updateInterest(entry);
}

void LineServer::dropGone()
{
    while (!m_gone.empty()) {
        const ClientId id = m_gone.back();
        m_gone.pop_back();
        const auto found = m_connections.find(id);
        if (found == m_connections.end())
            continue;
        Connection& c = *found->second.connection;
        if (found->second.inRegistered)
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.inFd(), nullptr);
        if (found->second.outRegistered && c.outFd() != c.inFd())
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.outFd(), nullptr);
        if (found->second.isSocket)
            --m_sockets;
        m_connections.erase(found);
        m_handler.clientGone(id);
    }
}

// The client cannot be answered: standard output gone ends that client; a socket's
// client is read out first.
void LineServer::settleLost()
{
    while (!m_lost.empty()) {
        const ClientId id = m_lost.back();
        m_lost.pop_back();
        const auto found = m_connections.find(id);
        if (found == m_connections.end())
            continue;
        if (!found->second.isSocket)
            m_gone.push_back(id);
        else if (!found->second.hungUp)
            hangUp(found->second);
    }
}

// What came before the hang-up is still read and carried out, the answers going
// nowhere; the socket is no longer watched (a hang-up is reported for as long as it is
// open) but read whenever there is room, as a file is, up to its end.
void LineServer::hangUp(Entry& entry)
{
    Connection& c = *entry.connection;
    entry.hungUp = true;
    c.closeOutput();
    if (entry.inRegistered)
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.inFd(), nullptr);
    entry.inRegistered = false;
    entry.inPollable = false;
    if (m_handler.waiting(c.id()))
        m_handler.clientGone(c.id());
}

void LineServer::accept()
{
    while (true) {
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN: none left; anything else (out of descriptors) is tried again at
            // the next wake-up rather than spun on.
            return;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size);
        if (m_sockets >= MAX_CLIENTS) {
            const std::string refusal =
                "error too many clients (" + std::to_string(MAX_CLIENTS) + "); try again when one has gone\n";
            [[maybe_unused]] const ssize_t written = write(fd, refusal.data(), refusal.size());
            close(fd);
            if (m_log)
                m_log("a client (pid " + std::to_string(peer.pid) + ") refused: " + std::to_string(MAX_CLIENTS)
                      + " clients already");
            continue;
        }
        const ClientId id = m_nextId++;
        Entry& entry = m_connections[id];
        entry.isSocket = true;
        ++m_sockets;
        entry.connection = std::make_unique<Connection>(id, fd, fd, true, false, peer.pid);
        updateInterest(entry);
    }
}

void LineServer::send(ClientId client, std::string line, bool event)
{
    const auto found = m_connections.find(client);
    if (found == m_connections.end())
        return;
    Connection& c = *found->second.connection;
    c.queue(line, event);
    if (!c.outputOpen() && !found->second.hungUp)
        m_lost.push_back(client);
    else
        updateInterest(found->second);
}

void LineServer::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(m_wake, &one, sizeof one);
}

void LineServer::closeAll(int timeoutMs)
{
    const std::int64_t end = steadyNowNs() + std::int64_t{timeoutMs} * 1'000'000;
    for (auto& [id, entry] : m_connections) {
        Connection& c = *entry.connection;
        while (c.outputOpen() && c.outputPending() && c.flush() && c.outputPending()) {
            const std::int64_t left = end - steadyNowNs();
            if (left <= 0)
                break;
            pollfd wait{c.outFd(), POLLOUT, 0};
            poll(&wait, 1, static_cast<int>(left / 1'000'000) + 1);
        }
    }
    for (auto& [id, entry] : m_connections) {
        Connection& c = *entry.connection;
        if (entry.inRegistered)
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.inFd(), nullptr);
        if (entry.outRegistered && c.outFd() != c.inFd())
            epoll_ctl(m_epoll, EPOLL_CTL_DEL, c.outFd(), nullptr);
    }
    m_connections.clear();
    m_sockets = 0;
    m_streamId = 0;
}
