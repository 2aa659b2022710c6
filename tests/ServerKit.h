// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "server/RequestHandler.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// The handler's side of a transport, for tests: every line it is given, and its
// wake-ups, which a test waits for before it lets the handler deliver.
class FakeChannel final : public ReplyChannel {
public:
    struct Sent {
        ClientId client;
        std::string line;
        bool event;
    };

    void send(ClientId client, std::string line, bool event) override { sent.push_back({client, std::move(line), event}); }
    void wake() override
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
        m_wake.notify_all();
    }
    // Waits up to the time given for a wake-up, then has the handler deliver.
    bool deliverAfterWake(RequestHandler& handler, std::chrono::milliseconds within = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool woken = m_wake.wait_for(lock, within, [this] { return m_woken; });
        m_woken = false;
        lock.unlock();
        handler.deliver();
        return woken;
    }
    // The lines for one client, events or answers, taken out.
    std::vector<std::string> take(ClientId client, bool events = false)
    {
        std::vector<std::string> out;
        std::erase_if(sent, [&](const Sent& s) {
            if (s.client != client || s.event != events)
                return false;
            out.push_back(s.line);
            return true;
        });
        return out;
    }

    std::vector<Sent> sent;

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_woken = false;
};
