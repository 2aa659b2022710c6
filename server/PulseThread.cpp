// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/PulseThread.h"

#include <chrono>
#include <csignal>
#include <pthread.h>

// Destroying stops the thread: a running job is cancelled and joined, so no job outlives the mutex
// and condition variable it sleeps on.
PulseThread::~PulseThread()
{
    stop();
}

void PulseThread::start()
{
    // A second start() while the thread lives does nothing, so run() can call it before every job
    // and only the first run, or a run after stop(), creates a thread.
    if (m_thread.joinable())
        return;
    // The new thread takes the signal mask of this one at its start.
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, signal);
    // The signals are blocked only around the thread's creation, so the new thread inherits them
    // blocked while this thread's own mask is put back right after.
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    m_thread = std::thread([this] { loop(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void PulseThread::run(Job job)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A job not yet taken is replaced, and the cancel flag is cleared under the lock so a
        // cancel meant for the previous job does not end this one at once.
        m_job = std::move(job);
        m_cancel.store(false, std::memory_order_release);
    }
    start();
    m_wake.notify_all();
}

void PulseThread::cancel()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_cancel.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
}

void PulseThread::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        m_cancel.store(true, std::memory_order_release);
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // Ready to start again.
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = false;
}

void PulseThread::sleepUntil(std::int64_t ns)
{
    // The steady clock is CLOCK_MONOTONIC, the clock of the pulse's deadlines.
    const std::chrono::steady_clock::time_point until{std::chrono::nanoseconds(ns)};
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns at the deadline, or as soon as cancel() or stop() sets the flag and notifies; the
    // mutex is released while waiting.
    m_wake.wait_until(lock, until, [this] { return m_cancel.load(std::memory_order_acquire); });
}

void PulseThread::loop()
{
    narrowTimerSlack();
    const PulseControl control{
        [this] { return m_cancel.load(std::memory_order_acquire) ? 1 : 0; },
        [this](std::int64_t ns) { sleepUntil(ns); },
    };
    std::unique_lock<std::mutex> lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_quit || m_job.has_value(); });
        if (!m_job) // quit with nothing left to do
            return;
        // The job is moved out and the lock dropped before it runs, so its sleep can take the same
        // mutex and cancel() is not held up for the length of a pulse.
        Job job = std::move(*m_job);
        m_job.reset();
        lock.unlock();
        job(control);
        lock.lock();
    }
}
