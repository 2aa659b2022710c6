#pragma once

#include "pins/PinNames.h"
#include "pins/Sampler.h"
#include "port/PortSession.h"

#include <QString>
#include <memory>
#include <mutex>

class CaptureThread;
class PinRecorder;
class SharedPortBackend;

// The window's recording: one file at a time, fed by the sampler on a thread of its
// own with every change it sees, not only the poll's. While it runs, the session's
// accesses go through a shared backend, so the window's and the sampler's never
// overlap. A failure stops it; the reason waits in error() until taken.
class WindowRecording {
public:
    WindowRecording();
    ~WindowRecording();

    bool start(PortSession& session, const QString& path, const PinNames& names, const SamplerSettings& settings,
               bool realtime);
    // Ends the file whole, with every change made before the call; false when the
    // end could not be written.
    bool stop();
    bool isActive() const { return m_thread != nullptr; }
    // True once the capture stopped on its own (a full disk); it is then ended and
    // the reason waits in takeError().
    bool endedByFailure();
    QString takeError();

    // Since the last call: samples a second, and the gaps of the whole recording.
    struct Status {
        double samplesPerSecond = 0;
        std::uint64_t gaps = 0;
        std::int64_t longestGapNs = 0;
    };
    Status status();
    // Held by the window across a sequence of accesses that belongs together (a
    // direction change, a port test): the sampler waits for it. Empty when not recording.
    std::unique_lock<std::recursive_mutex> holdPort();
    // Lines worth a warning, once: real-time priority refused.
    QString takeNotice();

private:
    class Sink;

    PortSession* m_session = nullptr;
    PortBackend* m_backend = nullptr; // the session's own, given back at the end
    std::unique_ptr<SharedPortBackend> m_shared;
    std::unique_ptr<PinRecorder> m_recorder;
    std::unique_ptr<Sink> m_sink;
    std::unique_ptr<CaptureThread> m_thread;
    QString m_error;
    bool m_noticeTaken = false;
    std::uint64_t m_lastSamples = 0;
    std::int64_t m_lastNs = 0;
};
