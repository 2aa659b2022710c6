// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/Sampler.h"

#include <QString>
#include <QThread>
#include <atomic>

class SharedPortBackend;

// The sampler on a thread of its own, for the window: it reads the port through
// the shared backend's inner one, holding the shared lock for each burst of samples,
// so that the window's own accesses (through the shared backend) never fall inside
// a sample and never run at the same time as one.
class CaptureThread final : public QThread {
    Q_OBJECT
public:
    CaptureThread(SharedPortBackend& shared, PortAddress base, SamplerSettings settings, CaptureSink& sink,
                  bool realtime, QObject* parent = nullptr);
    ~CaptureThread() override;

    // Ends the capture after one last sample, so that every change made before the
    // call is in it; waits for the thread.
    void stopAndWait();
    // The capture ended on its own: the sink failed (a full disk).
    bool failed() const { return m_outcome.load() == int(Sampler::Outcome::SinkFailed); }
    // The capture ended on its own: its duration was over, or its stop trigger came.
    bool finished() const { return m_outcome.load() == int(Sampler::Outcome::Finished); }
    const Sampler& sampler() const { return m_sampler; }
    // Once the thread has asked for real-time priority (or had nothing to ask).
    bool realtimeChecked() const { return m_realtimeChecked.load(std::memory_order_acquire); }
    // Why real-time priority was refused, if it was asked for; empty otherwise.
    QString realtimeError() const;

protected:
    void run() override;

private:
    Sampler m_sampler;
    bool m_realtime;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_outcome{-1};
    QString m_realtimeError; // written before m_realtimeChecked is set, never after
    std::atomic<bool> m_realtimeChecked{false};
};
