// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "server/PortTarget.h"
#include "server/PulseThread.h"
#include "server/Request.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

using ClientId = std::uint64_t;

// Where the handler's answers go: the transport that holds the connections.
class ReplyChannel {
public:
    virtual ~ReplyChannel() = default;
    // One line for a client, without its line end; on the thread that handles the
    // requests. An event may be dropped (and counted) for a client that does not read.
    virtual void send(ClientId client, std::string line, bool event) = 0;
    // From any thread: RequestHandler::deliver() is to run soon on the requests' thread.
    virtual void wake() = 0;
};

// The requests of the line protocol (server/Request.h) acted on a port target. Every
// request gets one answer line; a bad one is one error line and nothing is written.
// A pulse runs on a thread of its own: the requests of other clients are answered
// meanwhile, and a client's own next request waits for the pulse's answer, so each
// client gets its answers in the order it asked. A pulse asked for while another
// client's pulse runs is refused ("busy"), as is a set of the data lines; control
// pins may be set. A client that goes away during its pulse has the rest value
// written back at once.
//
// Everything but wake-ups runs on one thread: the one that reads the requests.
class RequestHandler {
public:
    // version: the program's, for hello.
    RequestHandler(PortTarget& target, std::string version);
    ~RequestHandler();
    RequestHandler(const RequestHandler&) = delete;
    RequestHandler& operator=(const RequestHandler&) = delete;

    void setChannel(ReplyChannel* channel) { m_channel = channel; }
    // Lines for the person running the server: a client gone during its pulse, ...
    void setLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }

    // One line from a client, without its line end.
    void handle(ClientId client, std::string_view line);
    // A line longer than the protocol allows: refused with one error line.
    void refuseLongLine(ClientId client);
    // Whether the client's next line must wait: its pulse has not been answered yet.
    bool waiting(ClientId client) const { return m_pulse && m_pulse->client == client; }
    // The client is gone (closed, killed): its pulse ends at once with the rest value
    // written back, its watch ends, and nothing more is sent to it.
    void clientGone(ClientId client);
    // Sends what the pulse thread and the sampler have handed on.
    void deliver();
    // The server stops: a pulse running ends at once with its rest value written back,
    // and its client is told why; the watch ends.
    void shutdown(const std::string& why);

    bool pulsing() const { return m_pulse.has_value(); }

private:
    struct RunningPulse {
        ClientId client;
        std::uint8_t code;
        std::int64_t widthNs;
        bool clientGone = false;
    };
    struct FinishedPulse {
        TargetPulse outcome;
    };
    struct Watcher {
        std::int64_t intervalNs;
        bool started = false; // has had its "event start" line
    };

    void reply(ClientId client, std::string line);
    void answerHello(ClientId client, const Request& request);
    void answerGet(ClientId client);
    void answerSet(ClientId client, const Request& request);
    void startPulse(ClientId client, const Request& request);
    void answerWatch(ClientId client, const Request& request);
    void answerUnwatch(ClientId client);
    void finishPulse(const TargetPulse& outcome);
    void sendEvent(const PortEvent& event, std::int64_t wallOffsetNs);
    std::int64_t finestInterval() const;
    void log(const std::string& line) const;

    PortTarget& m_target;
    std::string m_version;
    ReplyChannel* m_channel = nullptr;
    std::function<void(const std::string&)> m_log;
    std::string m_stopping; // why the server stops; empty while it runs

    std::optional<RunningPulse> m_pulse;
    PulseThread m_pulseThread;

    std::map<ClientId, Watcher> m_watchers;
    std::int64_t m_watchInterval = -1; // the target's sampler's, -1: not running
    std::optional<RegisterValues> m_lastRegisters;

    // Handed on from other threads.
    std::mutex m_mutex;
    std::optional<FinishedPulse> m_finished;
    std::deque<PortEvent> m_events;
    std::uint64_t m_eventsDropped = 0;
};
