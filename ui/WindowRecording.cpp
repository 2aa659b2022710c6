// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WindowRecording.h"

#include "pins/CaptureStore.h"
#include "pins/PinRecorder.h"
#include "port/SharedPortBackend.h"
#include "port/SteadyClock.h"
#include "ui/CaptureThread.h"

#include <algorithm>
#include <atomic>
#include <utility>

// Hands the sampler's changes and gaps to the file and the store. It outlives the
// sampler's runs: a file begun in an earlier run goes on, with the stretch between
// two runs marked as a gap when it is one.
class WindowRecording::Sink final : public CaptureSink {
public:
    PinRecorder* recorder = nullptr;
    CaptureStore* store = nullptr;
    std::atomic<bool> begun{false}; // written on the sampler's thread, read on the window's
    std::int64_t maxGapNs = 0;

    // A new run of the sampler: the stretch since the last one may be a gap.
    void runBegins() { m_runBegins = true; }
    // A new store starts empty.
    void storeChanged() { m_seenNs = 0; }

    bool captureStarted(std::int64_t ns, PinLevels levels) override
    {
        m_levels = levels;
        show(ns, levels);
        if (!recorder)
            return true;
        if (!begun) {
            begun = true;
            return recorder->begin(ns, levels, m_base);
        }
        return (ns - m_endNs <= maxGapNs || recorder->gap(m_endNs, ns)) && recorder->sample(ns, levels);
    }
    bool levelsChanged(std::int64_t ns, PinLevels levels) override
    {
        m_levels = levels;
        show(ns, levels);
        return !recorder || recorder->sample(ns, levels);
    }
    bool gapFound(std::int64_t fromNs, std::int64_t toNs) override
    {
        showGap(fromNs, toNs);
        return !recorder || recorder->gap(fromNs, toNs);
    }
    // The file ends when the window ends the recording, not with a run of the sampler.
    bool captureEnded(std::int64_t ns) override
    {
        m_endNs = ns;
        m_seenNs = std::max(m_seenNs, ns);
        return !recorder || !recorder->failed();
    }
    bool quiet(std::int64_t ns) override { return !recorder || recorder->sample(ns, m_levels); }
    void triggerFired(std::int64_t ns) override
    {
        if (store)
            store->markTrigger(ns);
    }
    void changeBeforeStart(std::int64_t ns, PinLevels levels) override { show(ns, levels); }
    void gapBeforeStart(std::int64_t fromNs, std::int64_t toNs) override { showGap(fromNs, toNs); }

    void setBase(PortAddress base) { m_base = base; }
    std::int64_t endNs() const { return m_endNs; }

private:
    // The store keeps each moment once, so what a capture hands on again from before
    // its trigger is left out there; a new run's first levels come after the stretch
    // since the last run, which may be a gap.
    void show(std::int64_t ns, PinLevels levels)
    {
        if (!store)
            return;
        if (m_runBegins) {
            m_runBegins = false;
            if (m_seenNs != 0 && ns - m_seenNs > maxGapNs)
                store->addGap(m_seenNs, ns);
        }
        store->add(ns, levels);
        m_seenNs = std::max(m_seenNs, ns);
    }
    void showGap(std::int64_t fromNs, std::int64_t toNs)
    {
        if (!store)
            return;
        store->addGap(fromNs, toNs);
        m_seenNs = std::max(m_seenNs, toNs);
    }

    PortAddress m_base = 0;
    PinLevels m_levels = 0;
    std::int64_t m_endNs = 0;
    std::int64_t m_seenNs = 0; // the latest time shown, or the end of the last run
    bool m_runBegins = true;
};

WindowRecording::WindowRecording()
    : m_sink(std::make_unique<Sink>())
{
}

WindowRecording::~WindowRecording()
{
    stop();
    // The session gets its own backend back.
    m_store = nullptr;
    if (m_session)
        restart(*m_session);
}

// Stops the sampler's thread, if it runs, after one last sample.
void WindowRecording::halt()
{
    if (!m_thread)
        return;
    m_thread->stopAndWait();
    const Sampler& sampler = m_thread->sampler();
    m_gapsBefore += sampler.gaps();
    m_longestBefore = std::max(m_longestBefore, sampler.longestGapNs());
    // A recording's duration counts from its trigger (or start), whatever runs follow.
    if (m_recorder && sampler.started() && m_recordSettings.durationNs > 0 && m_deadlineNs == 0)
        m_deadlineNs = sampler.triggeredAt().value_or(sampler.startedAt()) + m_recordSettings.durationNs;
    m_thread.reset();
}

// A new run of the sampler for whoever is there now; none when nobody is.
void WindowRecording::restart(PortSession& session)
{
    halt();
    SamplerSettings settings = m_recorder ? m_recordSettings : m_storeSettings;
    if (m_recorder && m_sink->begun) {
        // The recording has begun: a new run goes on with it and does not wait for the
        // trigger again, nor run its whole duration anew.
        settings.trigger.reset();
        settings.preNs = 0;
        settings.durationNs = 0;
        settings.endsAtNs = m_deadlineNs;
    }
    if (!m_recorder && !m_store) {
        if (m_session) {
            m_session->setBackend(m_backend);
            m_shared.reset();
            m_session = nullptr;
        }
        return;
    }
    if (!m_session) {
        m_session = &session;
        m_backend = &session.backend();
        m_shared = std::make_unique<SharedPortBackend>(*m_backend);
        session.setBackend(m_shared.get());
    }
    m_sink->recorder = m_recorder.get();
    m_sink->store = m_store;
    m_sink->maxGapNs = settings.intervalNs + settings.maxGapNs;
    m_sink->setBase(session.currentPort());
    m_sink->runBegins();
    m_thread = std::make_unique<CaptureThread>(*m_shared, session.currentPort(), settings, *m_sink, m_realtime);
    m_thread->start();
    // The capture starts with the levels of now: what the window does next is a change.
    while (m_thread->sampler().samples() == 0 && !m_thread->isFinished())
        QThread::yieldCurrentThread();
}

bool WindowRecording::start(PortSession& session, const QString& path, const PinNames& names,
                            const SamplerSettings& settings, bool realtime)
{
    stop();
    m_error.clear();
    const std::string file = path.toStdString();
    // The file dialog has asked before replacing a file.
    auto created = PinRecorder::create(file, PinRecorder::formatFor(file), names, true);
    if (!created) {
        m_error = QString::fromStdString(created.error());
        return false;
    }
    m_recorder = std::move(created).value();
    halt(); // the gaps counted below are this recording's
    m_sink->begun = false;
    m_deadlineNs = 0;
    m_gapsBefore = 0;
    m_longestBefore = 0;
    m_noticeTaken = false;
    m_lastSamples = 0;
    m_lastNs = steadyNowNs();
    m_recordSettings = settings;
    m_realtime = realtime;
    restart(session);
    return true;
}

bool WindowRecording::stop()
{
    if (!m_recorder)
        return true;
    halt();
    const bool ended = !m_recorder->failed() && m_recorder->end(m_sink->endNs());
    if (!ended)
        m_error = QString::fromStdString(m_recorder->error());
    m_recorder.reset();
    m_sink->recorder = nullptr;
    if (m_session)
        restart(*m_session);
    return ended;
}

void WindowRecording::setStore(PortSession& session, CaptureStore* store, const SamplerSettings& settings,
                               bool realtime)
{
    if (store == m_store)
        return;
    m_store = store;
    m_sink->storeChanged();
    m_storeSettings = settings;
    // A recording that runs keeps its own settings.
    if (!m_recorder)
        m_realtime = realtime;
    restart(session);
}

WindowRecording::Ending WindowRecording::endedOnItsOwn()
{
    if (!m_recorder || (m_thread && !m_thread->isFinished() && !m_recorder->failed()))
        return Ending::Running;
    const bool finished = m_thread && m_thread->finished();
    return stop() && finished ? Ending::Finished : Ending::Failed;
}

QString WindowRecording::takeError()
{
    return std::exchange(m_error, QString());
}

WindowRecording::Status WindowRecording::status()
{
    Status status;
    if (!m_thread)
        return status;
    const Sampler& sampler = m_thread->sampler();
    const std::uint64_t samples = sampler.samples();
    const std::int64_t now = steadyNowNs();
    if (now > m_lastNs && samples >= m_lastSamples)
        status.samplesPerSecond = double(samples - m_lastSamples) * 1e9 / double(now - m_lastNs);
    m_lastSamples = samples;
    m_lastNs = now;
    status.gaps = m_gapsBefore + sampler.gaps();
    status.longestGapNs = std::max(m_longestBefore, sampler.longestGapNs());
    if (isWaitingForTrigger())
        status.waitingFor = m_recordSettings.trigger;
    return status;
}

bool WindowRecording::isWaitingForTrigger() const
{
    return m_recorder && m_recordSettings.trigger && !m_sink->begun;
}

std::unique_lock<std::recursive_mutex> WindowRecording::holdPort()
{
    return m_shared ? m_shared->hold() : std::unique_lock<std::recursive_mutex>();
}

QString WindowRecording::takeNotice()
{
    if (!m_thread || m_noticeTaken || !m_thread->realtimeChecked())
        return {};
    m_noticeTaken = true;
    return m_thread->realtimeError();
}
