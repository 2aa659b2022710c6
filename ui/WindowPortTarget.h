// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "server/PortTarget.h"
#include "server/SessionTarget.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class PortController;

// The window's port as the target of programs' requests. The accesses are a command
// session's (SessionTarget) on the window's shared backend, so they take turns with
// the window's sampler; around them the port controller is told, so that the board,
// the code panel and the window's own writes know what a program did: a set is read
// back into the shadows, and while a program's pulse holds the data lines the window
// leaves them alone. Nothing is done while the window is busy with a job of its own
// or has lent the port to a dialog; the reason comes from refusal().
class WindowPortTarget final : public PortTarget {
public:
    // The controller's capture must keep its backend shared for as long as this lives.
    // refusal: why requests are refused now, or "".
    WindowPortTarget(PortController& controller, std::function<std::string()> refusal);
    ~WindowPortTarget() override;

    PortAddress base() const override { return m_inner.base(); }
    std::string access() const override { return m_inner.access(); }
    PortReading read() override;
    TargetWrite set(const PinRequest& request) override;
    TargetPulse startPulse(std::uint8_t code) override;
    void finishPulse(TargetPulse& pulse, std::int64_t widthNs, const PulseControl& control) override;
    std::string watch(std::int64_t intervalNs, PortEventListener listener) override;
    void unwatch() override { m_inner.unwatch(); }

    // On the window's thread once the requests have ended (no pulse runs): the
    // controller learns at once that the last pulse is over, not when the word from
    // the pulse's thread arrives.
    void settle();

    // Codes put on the data lines (pulses, and sets that wrote the data register) and
    // sets done since the target was made.
    int codesSent() const { return m_codes; }
    int setsDone() const { return m_sets; }

private:
    std::string refused() const;

    PortController& m_controller;
    std::function<std::string()> m_refusal;
    SessionTarget m_inner;
    int m_codes = 0;
    int m_sets = 0;
    std::atomic<std::uint64_t> m_lending{0}; // the running pulse's, for its end on another thread
    std::mutex m_endMutex;
    std::uint64_t m_endedLending = 0; // the last pulse that ended, and the rest value it put back
    std::uint8_t m_endedRest = 0;
};
