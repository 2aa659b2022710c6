// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/CaptureFanOut.h"
#include "capture/Sampler.h"
#include "pins/PinNames.h"
#include "port/PortSession.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class CaptureStore;
class PinRecorder;
class SamplerThread;
class SharedPortBackend;

// A port session's capture: the sampler on a thread of its own, feeding a recording
// file and a store (a timeline's), whichever of them is there. It runs only while one
// of them is: with neither, no thread and nothing between the session and its backend.
// While it runs, the session's accesses go through a shared backend, so the session's
// and the sampler's never overlap. Adding or taking away a consumer restarts the
// sampler; a stretch that takes is marked as a gap like any other, a recording goes on
// across runs (its trigger fires once, its duration counts from it).
// A failure of the file stops the recording; the reason waits in takeError().
class CaptureSession {
public:
    explicit CaptureSession(PortSession& session);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Records to path (VCD or CSV by its ending), replacing a file of that name.
    bool startRecording(const std::string& path, const PinNames& names, const SamplerSettings& settings,
                        bool realtime);
    // Ends the file whole, with every change made before the call; false when the
    // end could not be written.
    bool stopRecording();
    bool isRecording() const { return m_recorder != nullptr; }
    // A recording that has not begun yet: its trigger has not fired.
    bool isWaitingForTrigger() const;
    // Once the recording has stopped on its own, the file is ended: Finished when its
    // duration or stop trigger came, Failed when the file failed (the reason waits in
    // takeError()). The store, if there is one, goes on being fed.
    enum class Ending { Running, Finished, Failed };
    Ending endedOnItsOwn();
    std::string takeError();

    // The store fed while it is set; nullptr takes it away. It gets what the recording
    // holds while one runs, and what the pins do while it waits for its trigger; it is
    // sampled with its own settings (no trigger) otherwise.
    void setStore(CaptureStore* store, const SamplerSettings& settings, bool realtime);
    // The store's own sampling settings changed (the decoders on it need another gap
    // limit): the sampler starts a new run with them, the store goes on.
    void setStoreSettings(const SamplerSettings& settings);
    CaptureStore* store() const { return m_store; }
    bool isSampling() const { return m_thread != nullptr; }

    // Since the last call: samples a second, and the gaps of the whole recording.
    struct Status {
        double samplesPerSecond = 0;
        std::uint64_t gaps = 0;
        std::int64_t longestGapNs = 0;
        std::optional<Trigger> waitingFor; // the recording's trigger, until it fires
    };
    Status status(std::int64_t nowNs);
    // The registers at the sampler's latest change, while it samples: a view shows
    // them instead of reading the port a second time.
    std::optional<Trigger::Registers> latestRegisters() const;
    // Samples the running sampler has taken; 0 when none runs.
    std::uint64_t samplesTaken() const;
    // Held across a sequence of accesses that belongs together (a direction change, a
    // port test, a pulse): the sampler waits for it. Empty when not sampling.
    std::unique_lock<std::recursive_mutex> holdPort();
    // A line worth a warning, once: real-time priority refused.
    std::string takeNotice();

    // While kept, the session's accesses go through the shared backend even when
    // nothing samples, and the backend is neither swapped nor dropped: for a server
    // whose pulses end on a thread of their own and whose watch samples on another,
    // and for a job on a worker (a pulse, the timing test), whatever the capture does
    // meanwhile (a recording that ends). Each keep(true) has its keep(false); the
    // session gets its own backend back after the last, once nothing samples.
    void keepBackendShared(bool keep);
    bool backendKept() const { return m_keepers > 0; }
    // The lock every access takes; nullptr while neither sampling nor kept shared.
    SharedPortBackend* sharedBackend() const { return m_shared.get(); }

private:
    void restart();
    void halt();
    void shareBackend();

    PortSession& m_session;
    PortBackend* m_backend = nullptr; // the session's own while the shared one stands in
    std::unique_ptr<SharedPortBackend> m_shared;
    std::unique_ptr<PinRecorder> m_recorder;
    CaptureStore* m_store = nullptr;
    CaptureFanOut m_fanOut;
    std::unique_ptr<SamplerThread> m_thread;
    SamplerSettings m_recordSettings;
    SamplerSettings m_storeSettings;
    bool m_realtime = false;
    std::string m_error;
    bool m_noticeTaken = false;
    int m_keepers = 0; // keepBackendShared(true) not yet given back
    std::uint64_t m_gapsBefore = 0; // of earlier runs of the sampler in this recording
    std::int64_t m_longestBefore = 0;
    std::int64_t m_longestStretch = 0; // between two samples, over the recording's runs
    std::int64_t m_deadlineNs = 0; // where the recording's duration ends, once known
    bool m_runRecords = false; // the running sampler feeds the recording
    Ending m_recordingEnded = Ending::Running; // the recording's run ended on its own, unnoticed yet
    std::int64_t m_recordEndNs = 0; // where it ended
    std::uint64_t m_lastSamples = 0;
    std::int64_t m_lastNs = 0;
};
