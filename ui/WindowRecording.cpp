#include "ui/WindowRecording.h"

#include "pins/PinRecorder.h"
#include "port/SharedPortBackend.h"
#include "port/SteadyClock.h"
#include "ui/CaptureThread.h"

#include <utility>

// Hands the sampler's changes and gaps to the file.
class WindowRecording::Sink final : public CaptureSink {
public:
    Sink(PinRecorder& recorder, PortAddress base)
        : m_recorder(recorder)
        , m_base(base)
    {
    }

    bool captureStarted(std::int64_t ns, PinLevels levels) override
    {
        m_levels = levels;
        return m_recorder.Begin(ns, levels, m_base);
    }
    bool levelsChanged(std::int64_t ns, PinLevels levels) override
    {
        m_levels = levels;
        return m_recorder.Sample(ns, levels);
    }
    bool gapFound(std::int64_t fromNs, std::int64_t toNs) override { return m_recorder.Gap(fromNs, toNs); }
    bool captureEnded(std::int64_t ns) override { return m_recorder.End(ns); }
    bool quiet(std::int64_t ns) override { return m_recorder.Sample(ns, m_levels); }

private:
    PinRecorder& m_recorder;
    PortAddress m_base;
    PinLevels m_levels = 0;
};

WindowRecording::WindowRecording() = default;

WindowRecording::~WindowRecording()
{
    stop();
}

bool WindowRecording::start(PortSession& session, const QString& path, const PinNames& names,
                            const SamplerSettings& settings, bool realtime)
{
    stop();
    m_error.clear();
    const std::string file = path.toStdString();
    // The file dialog has asked before replacing a file.
    m_recorder = PinRecorder::Create(file, PinRecorder::FormatFor(file), names, true, error);
    if (!m_recorder) {
        m_error = QString::fromStdString(error);
        return false;
    }
    m_session = &session;
    m_backend = &session.backend();
    m_shared = std::make_unique<SharedPortBackend>(*m_backend);
    session.setBackend(m_shared.get());
    m_sink = std::make_unique<Sink>(*m_recorder, session.currentPort());
    m_thread = std::make_unique<CaptureThread>(*m_shared, session.currentPort(), settings, *m_sink, realtime);
    m_noticeTaken = false;
    m_lastSamples = 0;
    m_lastNs = SteadyNowNs();
    m_thread->start();
    // The recording starts with the levels of now: what the window does next is a change.
    while (m_thread->sampler().samples() == 0 && !m_thread->isFinished())
        QThread::yieldCurrentThread();
    return true;
}

bool WindowRecording::stop()
{
    if (!m_thread)
        return true;
    m_thread->stopAndWait();
    // A file that could not take its header has its reason there too.
    const bool ended = !m_thread->failed() && !m_recorder->Failed();
    if (!ended)
        m_error = QString::fromStdString(m_recorder->Error());
    m_thread.reset();
    m_session->setBackend(m_backend);
    m_shared.reset();
    m_sink.reset();
    m_recorder.reset();
    m_session = nullptr;
    return ended;
}

bool WindowRecording::endedByFailure()
{
    if (!m_thread || !m_thread->isFinished())
        return false;
    return !stop();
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
    const std::int64_t now = SteadyNowNs();
    if (now > m_lastNs)
        status.samplesPerSecond = double(samples - m_lastSamples) * 1e9 / double(now - m_lastNs);
    m_lastSamples = samples;
    m_lastNs = now;
    status.gaps = sampler.gaps();
    status.longestGapNs = sampler.longestGapNs();
    return status;
}

std::unique_lock<std::recursive_mutex> WindowRecording::holdPort()
{
    return m_shared ? std::unique_lock<std::recursive_mutex>(m_shared->lock()) : std::unique_lock<std::recursive_mutex>();
}

QString WindowRecording::takeNotice()
{
    if (!m_thread || m_noticeTaken || !m_thread->realtimeChecked())
        return {};
    m_noticeTaken = true;
    return m_thread->realtimeError();
}
