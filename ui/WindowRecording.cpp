#include "ui/WindowRecording.h"

#include "pins/PinRecorder.h"
#include "port/SteadyClock.h"

#include <utility>

WindowRecording::WindowRecording() = default;

WindowRecording::~WindowRecording()
{
    stop();
}

bool WindowRecording::start(const QString& path, const PinNames& names, PinLevels levels, PortAddress base)
{
    stop();
    m_error.clear();
    const std::string file = path.toStdString();
    // The file dialog has asked before replacing a file.
    auto created = PinRecorder::Create(file, PinRecorder::FormatFor(file), names, true);
    if (!created) {
        m_error = QString::fromStdString(created.error());
        return false;
    }
    m_recorder = std::move(created).value();
    if (!m_recorder->Begin(SteadyNowNs(), levels, base)) {
        m_error = QString::fromStdString(m_recorder->Error());
        m_recorder.reset();
        return false;
    }
    return true;
}

bool WindowRecording::sample(PinLevels levels)
{
    if (!m_recorder)
        return true;
    if (m_recorder->Sample(SteadyNowNs(), levels))
        return true;
    m_error = QString::fromStdString(m_recorder->Error());
    m_recorder->End(SteadyNowNs());
    m_recorder.reset();
    return false;
}

bool WindowRecording::stop()
{
    if (!m_recorder)
        return true;
    const bool ended = m_recorder->End(SteadyNowNs());
    if (!ended)
        m_error = QString::fromStdString(m_recorder->Error());
    m_recorder.reset();
    return ended;
}

QString WindowRecording::takeError()
{
    return std::exchange(m_error, QString());
}
