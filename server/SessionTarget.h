// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortSession.h"
#include "port/SharedPortBackend.h"
#include "server/PortTarget.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>

// How a port is reached, as PortTarget::access() names it.
const char* accessWord(PortPath path);

// A port of a command's session as the target of the requests. For as long as it
// lives, every access of the session goes through a lock shared by the requests, the
// pulses and the watch's sampler, so that no two overlap and none splits a sequence
// of another (a direction check and the read of the rest value, a set, a sample).
class SessionTarget final : public PortTarget {
public:
    // access: how the port is reached, one word ("ppdev", "direct", "simulated").
    SessionTarget(PortSession& session, PortAddress base, std::string access);
    // For a session whose backend is shared already (a window with a sampler of its
    // own): every access takes that lock, and the session is left as it is.
    SessionTarget(PortSession& session, SharedPortBackend& shared, PortAddress base, std::string access);
    ~SessionTarget() override;
    SessionTarget(const SessionTarget&) = delete;
    SessionTarget& operator=(const SessionTarget&) = delete;

    PortAddress base() const override { return m_base; }
    std::string access() const override { return m_access; }
    PortReading read() override;
    TargetWrite set(const PinRequest& request) override;
    TargetPulse startPulse(std::uint8_t code) override;
    void finishPulse(TargetPulse& pulse, std::int64_t widthNs, const PulseControl& control) override;
    std::string watch(std::int64_t intervalNs, PortEventListener listener) override;
    void unwatch() override;

private:
    PortSession& m_session;
    PortBackend* m_before = nullptr;               // the session's backend before this target wrapped it
    std::unique_ptr<SharedPortBackend> m_wrapper; // the lock, when the session had none
    SharedPortBackend& m_shared;
    PortAddress m_base;
    std::string m_access;
    std::thread m_watcher;
    std::atomic<bool> m_stopWatch{false};
};
