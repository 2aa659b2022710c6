// SPDX-License-Identifier: GPL-3.0-or-later
#include "capture/CaptureSession.h"

#include "capture/CaptureStore.h"
#include "capture/PinWatch.h"
#include "capture/SamplerThread.h"
#include "recording/PinRecorder.h"
#include "port/SharedPortBackend.h"
#include "port/SteadyClock.h"

#include <algorithm>
#include <thread>
#include <utility>

CaptureSession::CaptureSession(PortSession& session)
    : m_session(session)
{
}

CaptureSession::~CaptureSession()
{
    stopRecording();
    // The session gets its own backend back.
    m_store = nullptr;
    m_keepers = 0;
    restart();
}

// Stops the sampler's thread, if it runs, after one last sample. Only then may the
// fan-out and its consumers change.
void CaptureSession::halt()
{
    if (!m_thread)
        return;
    m_thread->stopAndWait();
    const Sampler& sampler = m_thread->sampler();
    m_gapsBefore += sampler.gaps();
    m_longestBefore = std::max(m_longestBefore, sampler.longestGapNs());
    if (m_runRecords && sampler.started())
        m_longestStretch = std::max(m_longestStretch, sampler.longestStretchNs());
    // A recording's duration counts from its trigger (or start), whatever runs follow.
    if (m_runRecords && sampler.started() && m_recordSettings.durationNs > 0 && m_deadlineNs == 0)
        m_deadlineNs = sampler.triggeredAt().value_or(sampler.startedAt()) + m_recordSettings.durationNs;
    // A run that ended the recording on its own (its duration, a full disk) before
    // anyone asked: the file ends there, whatever runs for the store after it.
    if (m_runRecords && m_recordingEnded == Ending::Running && (m_thread->finished() || m_thread->failed())) {
        m_recordingEnded = m_thread->finished() ? Ending::Finished : Ending::Failed;
        m_recordEndNs = m_fanOut.endNs();
    }
    m_runRecords = false;
    if (m_store)
        m_store->flush(true);
    m_thread.reset();
}

// A new run of the sampler for whoever is there now; none when nobody is.
void CaptureSession::restart()
{
    halt();
    const bool records = m_recorder && m_recordingEnded == Ending::Running;
    SamplerSettings settings = records ? m_recordSettings : m_storeSettings;
    if (records && m_fanOut.recordingBegun()) {
        // The recording has begun: a new run goes on with it and does not wait for the
        // trigger again, nor run its whole duration anew.
        settings.trigger.reset();
        settings.preNs = 0;
        settings.durationNs = 0;
        settings.endsAtNs = m_deadlineNs;
    }
    if (!records && !m_store) {
        if (m_shared && m_keepers == 0) {
            m_session.setBackend(m_backend);
            m_shared.reset();
        }
        return;
    }
    shareBackend();
    const PortAddress base = m_session.currentPort();
    m_thread = std::make_unique<SamplerThread>(m_shared->inner(), base, settings, m_fanOut, &m_shared->lock(),
                                               &m_shared->waiting(), m_realtime);
    m_fanOut.prepareRun(records ? m_recorder.get() : nullptr, m_store, base, settings.intervalNs + settings.maxGapNs,
                        &m_thread->sampler());
    m_runRecords = records;
    m_thread->start();
    // The capture starts with the levels of now: what the session does next is a change.
    while (m_thread->sampler().samples() == 0 && !m_thread->isFinished())
        std::this_thread::yield();
}

bool CaptureSession::startRecording(const std::string& path, const PinNames& names, const SamplerSettings& settings,
                                    bool realtime)
{
    stopRecording();
    m_error.clear();
    // Whoever asked has made sure that replacing a file is wanted.
    auto created = PinRecorder::create(path, PinRecorder::formatFor(path), names, true);
    if (!created) {
        m_error = created.error();
        return false;
    }
    halt(); // the gaps counted below are this recording's
    m_recorder = std::move(created).value();
    m_fanOut.recordingBegins();
    m_deadlineNs = 0;
    m_recordingEnded = Ending::Running;
    m_gapsBefore = 0;
    m_longestBefore = 0;
    m_longestStretch = 0;
    m_noticeTaken = false;
    m_lastSamples = 0;
    m_lastNs = steadyNowNs();
    m_recordSettings = settings;
    m_realtime = realtime;
    restart();
    return true;
}

bool CaptureSession::stopRecording()
{
    if (!m_recorder)
        return true;
    halt();
    m_recorder->setClosingNote(stretchNoteFor(m_longestStretch));
    const std::int64_t endNs = m_recordingEnded == Ending::Running ? m_fanOut.endNs() : m_recordEndNs;
    const bool ended = !m_recorder->failed() && m_recorder->end(endNs);
    if (!ended)
        m_error = m_recorder->error();
    m_recorder.reset();
    m_recordingEnded = Ending::Running;
    restart();
    return ended;
}

void CaptureSession::setStore(CaptureStore* store, const SamplerSettings& settings, bool realtime)
{
    if (store == m_store)
        return;
    halt();
    m_store = store;
    m_fanOut.storeChanged();
    m_storeSettings = settings;
    // A recording that runs keeps its own settings.
    if (!m_recorder)
        m_realtime = realtime;
    restart();
}

void CaptureSession::setStoreSettings(const SamplerSettings& settings)
{
    m_storeSettings = settings;
    // A recording samples with its own settings; the store's wait for it to end.
    if (m_store && (!m_recorder || m_recordingEnded != Ending::Running))
        restart();
}

CaptureSession::Ending CaptureSession::endedOnItsOwn()
{
    if (!m_recorder)
        return Ending::Running;
    if (m_recordingEnded == Ending::Running) {
        // Only the thread's own flag is read while it may run: the file is the thread's.
        if (m_thread && !m_thread->isFinished())
            return Ending::Running;
        m_recordingEnded = m_thread && m_thread->finished() ? Ending::Finished : Ending::Failed;
        m_recordEndNs = m_fanOut.endNs();
    }
    const bool finished = m_recordingEnded == Ending::Finished;
    return stopRecording() && finished ? Ending::Finished : Ending::Failed;
}

std::string CaptureSession::takeError()
{
    return std::exchange(m_error, std::string());
}

CaptureSession::Status CaptureSession::status(std::int64_t nowNs)
{
    Status status;
    if (!m_thread)
        return status;
    const Sampler& sampler = m_thread->sampler();
    const std::uint64_t samples = sampler.samples();
    if (nowNs > m_lastNs && samples >= m_lastSamples)
        status.samplesPerSecond = double(samples - m_lastSamples) * 1e9 / double(nowNs - m_lastNs);
    m_lastSamples = samples;
    m_lastNs = nowNs;
    status.gaps = m_gapsBefore + sampler.gaps();
    status.longestGapNs = std::max(m_longestBefore, sampler.longestGapNs());
    if (isWaitingForTrigger())
        status.waitingFor = m_recordSettings.trigger;
    return status;
}

std::optional<Trigger::Registers> CaptureSession::latestRegisters() const
{
    if (!m_thread || m_thread->sampler().samples() == 0)
        return std::nullopt;
    return m_thread->sampler().latestRegisters();
}

std::uint64_t CaptureSession::samplesTaken() const
{
    return m_thread ? m_thread->sampler().samples() : 0;
}

bool CaptureSession::isWaitingForTrigger() const
{
    return m_recorder && m_recordSettings.trigger && !m_fanOut.recordingBegun();
}

std::unique_lock<std::recursive_mutex> CaptureSession::holdPort()
{
    return m_shared ? m_shared->hold() : std::unique_lock<std::recursive_mutex>();
}

void CaptureSession::keepBackendShared(bool keep)
{
    if (keep) {
        if (m_keepers++ == 0)
            shareBackend();
        return;
    }
    if (m_keepers == 0 || --m_keepers > 0)
        return;
    if (!m_thread)
        restart(); // the session gets its own backend back
}

void CaptureSession::shareBackend()
{
    if (m_shared)
        return;
    m_backend = &m_session.backend();
    m_shared = std::make_unique<SharedPortBackend>(*m_backend);
    m_session.setBackend(m_shared.get());
}

std::string CaptureSession::takeNotice()
{
    if (!m_thread || m_noticeTaken || !m_thread->realtimeChecked())
        return {};
    m_noticeTaken = true;
    return m_thread->realtimeError();
}
