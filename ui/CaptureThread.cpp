// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CaptureThread.h"

#include "port/Realtime.h"
#include "port/SharedPortBackend.h"

CaptureThread::CaptureThread(SharedPortBackend& shared, PortAddress base, SamplerSettings settings, CaptureSink& sink,
                             bool realtime, QObject* parent)
    : QThread(parent)
    , m_sampler(shared.inner(), base, std::move(settings), sink, &shared.lock(), &shared.waiting())
    , m_realtime(realtime)
{
}

CaptureThread::~CaptureThread()
{
    // The thread is stopped before m_sampler and the sink it writes to can go away.
    stopAndWait();
}

void CaptureThread::stopAndWait()
{
    m_stop = true;
    wait();
}

QString CaptureThread::realtimeError() const
{
    // The acquire load pairs with the release store in run, so the string is only read once it has
    // been fully written.
    return realtimeChecked() ? m_realtimeError : QString();
}

void CaptureThread::run()
{
    if (m_realtime) {
        std::string error;
        if (!useRealtimePriority(error))
            m_realtimeError = QString::fromStdString(error);
    }
    m_realtimeChecked.store(true, std::memory_order_release);
    const Sampler::Outcome outcome = m_sampler.run([this] { return m_stop.load(std::memory_order_relaxed); },
                                                   {}, {}, true);
    // This stays -1 until the sampler returns, so failed() and finished() are both false while a
    // capture runs.
    m_outcome = int(outcome);
}
