// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "server/Connection.h"
#include "server/RequestHandler.h"

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The transport of the line protocol: clients on a listening Unix socket and,
// optionally, standard input and output as one more client, all on one epoll set, so
// that a single descriptor (pollFd()) tells when there is work. kelvaro serve waits
// on it in processEvents(); a Qt program watches it with a QSocketNotifier and calls
// processEvents(0) when it fires. Requests are handed to the RequestHandler on the
// calling thread; its answers come back through send(), its wake-ups from other
// threads through an eventfd in the same set.
class LineServer final : public ReplyChannel {
public:
    explicit LineServer(RequestHandler& handler);
    ~LineServer() override;
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // Requests from inFd, answers to outFd (standard input and output, left open at the
    // end). Their end ends this client once its last answer is out; a pulse it asked
    // for still runs to its end.
    void addStream(int inFd, int outFd);
    // Clients connect through this listening socket (not owned).
    void addListener(int fd);
    // Lines for the person running the server (clients refused, ...).
    void setLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }

    // Readable whenever processEvents() has something to do.
    int pollFd() const { return m_epoll; }
    // Waits up to timeoutMs (-1: until something comes, 0: not at all) and handles
    // what is ready. With a mask, the wait lets through the signals the mask allows
    // (epoll_pwait). False when a signal ended the wait.
    bool processEvents(int timeoutMs, const sigset_t* mask = nullptr);

    // Whether the stream given to addStream() still takes requests or has answers to give.
    bool streamOpen() const;
    std::size_t clientCount() const { return m_connections.size(); }
    // The clients on the socket; standard input is not one of them.
    std::size_t socketClients() const { return m_sockets; }
    // Writes out what is left for up to timeoutMs, then closes every client.
    void closeAll(int timeoutMs);

    void send(ClientId client, std::string line, bool event) override;
    void wake() override;

private:
    enum Role : std::uint64_t { RoleWake = 0, RoleListener = 1, RoleIn = 2, RoleOut = 3 };
    struct Entry {
        std::unique_ptr<Connection> connection;
        bool isSocket = false;
        std::uint32_t inEvents = 0;
        std::uint32_t outEvents = 0;
        bool inPollable = true;  // false: a file epoll cannot watch, always ready
        bool outPollable = true;
        bool inRegistered = false;
        bool outRegistered = false;
        bool hungUp = false; // a socket whose client has gone: its input is read out
    };

    void accept();
    void readFrom(Entry& entry);
    void serve(Entry& entry);
    void hangUp(Entry& entry);
    void settleLost();
    void updateInterest(Entry& entry);
    bool idleWork() const;
    void dropGone();

    RequestHandler& m_handler;
    std::function<void(const std::string&)> m_log;
    int m_epoll = -1;
    int m_wake = -1;
    int m_listener = -1;
    ClientId m_nextId = 1;
    ClientId m_streamId = 0;
    std::map<ClientId, Entry> m_connections; // the stream too
    std::size_t m_sockets = 0;
    std::vector<ClientId> m_gone; // found gone while answering; dropped after
    std::vector<ClientId> m_lost; // could not be answered; settled after
};
