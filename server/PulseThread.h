// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "server/PortTarget.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The thread the pulses run on, so that the requests of other clients are read and
// answered while a pulse holds the data lines. One job at a time; the caller sees to
// that. A job is told to stop through its PulseControl: its stop check turns true
// and its sleep ends at once, so a stop is seen within microseconds, not at the end
// of the sleep.
class PulseThread {
public:
    using Job = std::function<void(const PulseControl&)>;

    PulseThread() = default;
    ~PulseThread();
    PulseThread(const PulseThread&) = delete;
    PulseThread& operator=(const PulseThread&) = delete;

    // Starts the thread, ready for the first job: its start must not lengthen the
    // first pulse. The stop signals are blocked on it: they belong to the thread that
    // handles the requests.
    void start();
    // Runs the job on the thread (started first if need be).
    void run(Job job);
    // From any thread: the job running (or about to run) stops at once.
    void cancel();
    // Cancels the job and ends the thread; the next start() or run() starts it again.
    void stop();

private:
    void loop();
    void sleepUntil(std::int64_t ns);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_job;
    bool m_quit = false;
    std::atomic<bool> m_cancel{false};
};
