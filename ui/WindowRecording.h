// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinNames.h"
#include "pins/Sampler.h"
#include "port/PortSession.h"

#include <QString>
#include <memory>
#include <mutex>
#include <optional>

class CaptureStore;
class CaptureThread;
class PinRecorder;
class SharedPortBackend;

// The window's capture: the sampler on a thread of its own, feeding a recording file
// and the timeline's store, whichever of them is there. It runs only while one of
// them is: with neither, no thread and nothing between the window and the port.
// While it runs, the session's accesses go through a shared backend, so the window's
// and the sampler's never overlap. Adding or taking away a consumer restarts the
// sampler; a stretch that takes is marked as a gap like any other.
// A failure of the file stops the recording; the reason waits in takeError().
class WindowRecording {
public:
    WindowRecording();
    ~WindowRecording();

    bool start(PortSession& session, const QString& path, const PinNames& names, const SamplerSettings& settings,
               bool realtime);
    // Ends the file whole, with every change made before the call; false when the
    // end could not be written.
    bool stop();
    bool isActive() const { return m_recorder != nullptr; }
    // A recording that has not begun yet: its trigger has not fired.
    bool isWaitingForTrigger() const;
    // Once the recording has stopped on its own, the file is ended: Finished when its
    // duration or stop trigger came, Failed when the file failed (a full disk; the
    // reason waits in takeError()). The timeline, if shown, goes on.
    enum class Ending { Running, Finished, Failed };
    Ending endedOnItsOwn();
    QString takeError();

    // The timeline's store, fed while it is set; nullptr takes it away. It shows what
    // the recording holds while one runs, and what the pins do while it waits for its
    // trigger; it is sampled with its own settings (no trigger) otherwise.
    void setStore(PortSession& session, CaptureStore* store, const SamplerSettings& settings, bool realtime);
    bool isSampling() const { return m_thread != nullptr; }

    // Since the last call: samples a second, and the gaps of the whole recording.
    struct Status {
        double samplesPerSecond = 0;
        std::uint64_t gaps = 0;
        std::int64_t longestGapNs = 0;
        std::optional<Trigger> waitingFor; // the recording's trigger, until it fires
    };
    Status status();
    // Held by the window across a sequence of accesses that belongs together (a
    // direction change, a port test): the sampler waits for it. Empty when not sampling.
    std::unique_lock<std::recursive_mutex> holdPort();
    // Lines worth a warning, once: real-time priority refused.
    QString takeNotice();

private:
    class Sink;
    void restart(PortSession& session);
    void halt();

    PortSession* m_session = nullptr;
    PortBackend* m_backend = nullptr; // the session's own, given back at the end
    std::unique_ptr<SharedPortBackend> m_shared;
    std::unique_ptr<PinRecorder> m_recorder;
    CaptureStore* m_store = nullptr;
    std::unique_ptr<Sink> m_sink;
    std::unique_ptr<CaptureThread> m_thread;
    SamplerSettings m_recordSettings;
    SamplerSettings m_storeSettings;
    bool m_realtime = false;
    QString m_error;
    bool m_noticeTaken = false;
    std::uint64_t m_gapsBefore = 0; // of earlier runs of the sampler in this recording
    std::int64_t m_longestBefore = 0;
    std::int64_t m_deadlineNs = 0; // where the recording's duration ends, once known
    std::uint64_t m_lastSamples = 0;
    std::int64_t m_lastNs = 0;
};
