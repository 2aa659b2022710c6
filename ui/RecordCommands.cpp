/*
 * Records pin levels to a file and loads pin names. A recording begins with the levels from the
 * current shadows, RecordPins adds a sample each time the dialog calls it, and StopRecording ends
 * it. A failure while sampling or ending is kept in m_recordingError and shown once, later, by
 * ShowRecordingError. Whether a recorder exists decides the label and which of the two record menu
 * items is enabled.
 */
#include "ui/CPinBoardDlg.h"

#include "pins/PinBoard.h"
#include "pins/PinNamesSetting.h"
#include "pins/PinRecorder.h"
#include "port/PortDiscovery.h"
#include "port/SimulatedPort.h"
#include "res/ResourceIds.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

// Replaced whole only after a names file loads. Recordings take their names from it when they
// start.
PinNames g_pinNames;

namespace {

// Problems beyond this many are counted but not listed.
constexpr int MAX_PROBLEMS_SHOWN = 20;

} // namespace

void CPinBoardDlg::OnFileRecord()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Record to file"), QString(),
        QStringLiteral("Waveform, VCD (*.vcd);;Table, CSV (*.csv);;All files (*)"));
    if (!path.isEmpty())
        StartRecording(path);
}

bool CPinBoardDlg::StartRecording(const QString& path)
{
    // Any earlier recording is ended first, so only one file is written at a time.
    StopRecording();
    std::string error;
    const std::string file = path.toStdString();
    // The file dialog has asked before replacing a file.
    m_recorder = PinRecorder::Create(file, PinRecorder::FormatFor(file), g_pinNames, true, error);
    // Create can succeed while Begin fails. The recorder is then dropped, and its error is shown
    // as a failed create's would be.
    if (m_recorder && !m_recorder->Begin(SteadyNowNs(), RecordedLevels(), g_portBase)) {
        error = m_recorder->Error();
        m_recorder.reset();
    }
    if (!m_recorder) {
        QMessageBox::warning(this, QStringLiteral("Kelvaro"), QString::fromStdString(error));
        return false;
    }
    // The label is made once and reused; later recordings only change its text.
    if (!m_recordLabel) {
        m_recordLabel = new QLabel(this);
        m_recordLabel->setObjectName(QStringLiteral("recording"));
        m_recordLabel->setContentsMargins(6, 2, 6, 3);
        m_layout->addWidget(m_recordLabel);
    }
    // The label shows rich text, so the file name is escaped to show literally.
    m_recordLabel->setText(QStringLiteral("<span style='color:#C00000'>\u25CF</span> Recording to %1")
                               .arg(QFileInfo(path).fileName().toHtmlEscaped()));
    m_recordLabel->setToolTip(path);
    m_recordLabel->show();
    EnableMenuItem(ID_FILE_RECORD, false);
    EnableMenuItem(ID_FILE_STOP_RECORDING, true);
    return true;
}

void CPinBoardDlg::OnFileStopRecording()
{
    if (!StopRecording())
        ShowRecordingError();
}

bool CPinBoardDlg::StopRecording()
{
    // With nothing recording there is nothing to end, and that counts as success.
    if (!m_recorder)
        return true;
    const bool ended = m_recorder->End(SteadyNowNs());
    if (!ended)
        m_recordingError = QString::fromStdString(m_recorder->Error());
    // The recorder is dropped even when End failed, so the menus always return to the idle state.
    m_recorder.reset();
    if (m_recordLabel)
        m_recordLabel->hide();
    EnableMenuItem(ID_FILE_RECORD, true);
    EnableMenuItem(ID_FILE_STOP_RECORDING, false);
    return ended;
}

PinLevels CPinBoardDlg::RecordedLevels() const
{
    return SignalLevels(g_dataShadow, g_statusShadow, g_controlShadow);
}

// The levels the pins show now; the recorder writes only what changed.
void CPinBoardDlg::RecordPins()
{
    // A sample that cannot be written stops the recording; its error is kept to show after this
    // tick.
    if (m_recorder->Sample(SteadyNowNs(), RecordedLevels()))
        return;
    m_recordingError = QString::fromStdString(m_recorder->Error());
    StopRecording();
    // Told after the tick, not from inside it.
    QTimer::singleShot(0, this, [this] { ShowRecordingError(); });
}

void CPinBoardDlg::ShowRecordingError()
{
    if (m_recordingError.isEmpty())
        return;
    // exchange empties the error, so a second call shows nothing.
    const QString error = std::exchange(m_recordingError, QString());
    QMessageBox::warning(this, QStringLiteral("Kelvaro"), QStringLiteral("The recording stopped: %1").arg(error));
}

void CPinBoardDlg::OnOptionsPinNames()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Pin names"), RememberedNamesFile(),
                                                      QStringLiteral("Names files (*.txt *.names);;All files (*)"));
    if (!path.isEmpty())
        LoadPinNames(path);
}

bool CPinBoardDlg::LoadPinNames(const QString& path)
{
    PinNames names;
    QStringList problems;
    QString error;
    // A file that cannot be read leaves the names in use untouched.
    if (!LoadNamesFile(path, names, problems, error)) {
        QMessageBox::warning(this, QStringLiteral("Kelvaro"), error);
        return false;
    }
    g_pinNames = names;
    m_board->SetPinNames(g_pinNames);
    RememberNamesFile(path);
    if (!problems.isEmpty()) {
        // Example: 25 problems list the first 20 followed by "... and 5 more".
        QStringList shown = problems.mid(0, MAX_PROBLEMS_SHOWN);
        if (problems.size() > MAX_PROBLEMS_SHOWN)
            shown << QStringLiteral("... and %1 more").arg(problems.size() - MAX_PROBLEMS_SHOWN);
        QMessageBox::warning(this, QStringLiteral("Kelvaro"),
                             QStringLiteral("Some lines of the names file were skipped; the others are used.\n\n%1")
                                 .arg(shown.join(QLatin1Char('\n'))));
    }
    return true;
}
