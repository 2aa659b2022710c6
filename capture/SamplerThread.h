// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Sampler.h"

#include <atomic>
#include <string>
#include <thread>

// The sampler on a thread of its own. It reads the port through the backend it is
// given (a shared backend's inner one), holding the shared lock for each burst of
// samples, so that another thread's accesses through the shared backend never fall
// inside a sample and never run at the same time as one.
class SamplerThread {
public:
    SamplerThread(PortBackend& backend, PortAddress base, SamplerSettings settings, CaptureSink& sink,
                  std::recursive_mutex* lock, const std::atomic<int>* othersWaiting, bool realtime);
    ~SamplerThread();
    SamplerThread(const SamplerThread&) = delete;
    SamplerThread& operator=(const SamplerThread&) = delete;

    void start();
    // Ends the capture after one last sample, so that every change made before the
    // call is in it; waits for the thread. Everything the sink was handed is then
    // safe to read on the calling thread.
    void stopAndWait();
    // The capture has ended (on its own, or stopped); the thread may still be joining.
    bool isFinished() const { return m_done.load(std::memory_order_acquire); }
    // The capture ended on its own: the sink failed (a full disk).
    bool failed() const { return m_outcome.load() == int(Sampler::Outcome::SinkFailed); }
    // The capture ended on its own: its duration was over, or its stop trigger came.
    bool finished() const { return m_outcome.load() == int(Sampler::Outcome::Finished); }
    const Sampler& sampler() const { return m_sampler; }
    // Once the thread has asked for real-time priority (or had nothing to ask).
    bool realtimeChecked() const { return m_realtimeChecked.load(std::memory_order_acquire); }
    // Why real-time priority was refused, if it was asked for; empty otherwise.
    std::string realtimeError() const { return realtimeChecked() ? m_realtimeError : std::string(); }

private:
    void run();

    Sampler m_sampler;
    bool m_realtime;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<int> m_outcome{-1};
    std::string m_realtimeError; // written before m_realtimeChecked is set, never after
    std::atomic<bool> m_realtimeChecked{false};
};
