// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/SamplerThread.h"

#include "port/Realtime.h"

// The thread's capture is built here but does not run until start(); settings are moved in, so the
// caller's copy is not used again.
SamplerThread::SamplerThread(PortBackend& backend, PortAddress base, SamplerSettings settings, CaptureSink& sink,
                             std::recursive_mutex* lock, const std::atomic<int>* othersWaiting, bool realtime)
    : m_sampler(backend, base, std::move(settings), sink, lock, othersWaiting)
    , m_realtime(realtime)
{
}

SamplerThread::~SamplerThread()
{
    stopAndWait();
}

void SamplerThread::start()
{
    // A capture runs once: joinable() blocks a second thread while one is running or not yet
    // joined, and m_done blocks a new run after the capture has ended.
    if (!m_thread.joinable() && !m_done)
        m_thread = std::thread([this] { run(); });
}

void SamplerThread::stopAndWait()
{
    // The sampler checks m_stop on each pass and, with lastLook set, takes one more sample before
    // it ends.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void SamplerThread::run()
{
    if (m_realtime) {
        std::string error;
        if (!useRealtimePriority(error))
            m_realtimeError = error;
    }
    // The release store makes m_realtimeError visible to any thread that reads realtimeChecked()
    // as true.
    m_realtimeChecked.store(true, std::memory_order_release);
    const Sampler::Outcome outcome =
        m_sampler.run([this] { return m_stop.load(std::memory_order_relaxed); }, {}, {}, true);
    m_outcome = int(outcome);
    // m_outcome is stored before this release, so a caller that sees isFinished() also sees the
    // outcome.
    m_done.store(true, std::memory_order_release);
}
