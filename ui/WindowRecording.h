#pragma once

#include "pins/PinNames.h"
#include "port/PinLevels.h"
#include "port/PortAccess.h"

#include <QString>
#include <memory>

class PinRecorder;

// The window's recording: one file at a time, fed with the levels the window shows.
// A failure stops it; the reason waits in error() until taken.
class WindowRecording {
public:
    WindowRecording();
    ~WindowRecording();

    bool start(const QString& path, const PinNames& names, PinLevels levels, PortAddress base);
    // Nothing is written unless the levels changed. False once the file failed.
    bool sample(PinLevels levels);
    // Ends the file whole; false when the end could not be written.
    bool stop();
    bool isActive() const { return m_recorder != nullptr; }
    QString takeError();

private:
    std::unique_ptr<PinRecorder> m_recorder;
    QString m_error;
};
