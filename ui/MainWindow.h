// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinNames.h"
#include "capture/CaptureSession.h"
#include "capture/Sampler.h"
#include "decode/GapLimit.h"
#include "port/PinLevels.h"
#include "port/PortSession.h"
#include "ui/CodeServer.h"
#include "ui/PortController.h"

#include <QIcon>
#include <QMainWindow>
#include <functional>
#include <memory>

class CodePanel;
class CodeServer;
class PinBoard;
class PinButton;
class QAction;
class QLabel;
class QMenu;
class QTimer;
class CaptureStore;
class RecordingWindow;
class RegisterPoller;
class TimelineView;
enum class PinKind;

// What the window leaves to the application above it; each gets the window. An empty
// one does nothing, apart from exit, which then closes the window.
struct ShellCommands {
    std::function<void(QWidget*)> about;
    std::function<void(QWidget*)> helpContents;
    std::function<void(QWidget*)> exit;
};

// The main window: the pin board of the session's current port, kept current by a
// 50 ms poll, with its menu. Every register access goes through the port controller,
// and the board, the code panel, the title and the status bar show what it announces.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(PortSession& session, const PinNames& names, ShellCommands shell = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Recording of every change the sampler sees, on a thread of its own, with its
    // time, to a VCD or CSV file (by its name's ending). Starting replaces a file of
    // that name. False when the file could not be written; the user has been told why.
    bool startRecording(const QString& path);
    bool stopRecording();
    bool isRecording() const;
    // How the recording samples (as fast as the port allows, unless set) and whether
    // its thread asks for real-time priority (--realtime).
    // The trigger, pre-time, duration, stop trigger and gap limit are the recording's;
    // the timeline is sampled with the same interval and gap limit, and no trigger.
    void setCaptureSettings(const SamplerSettings& settings) { m_captureSettings = settings; }
    const SamplerSettings& captureSettings() const { return m_captureSettings; }
    void setRealtimeCapture(bool realtime) { m_realtimeCapture = realtime; }
    // Where Options > Accept codes from programs listens (--socket, --socket-group).
    void setCodeServerSettings(const CodeServerSettings& settings) { m_codeServerSettings = settings; }
    // Opens the socket for programs, or closes it. Opening may fail (another server
    // answers there, no runtime folder, ...): the reason, or "" when it is open.
    QString acceptCodes(bool accept);
    CodeServer* codeServer() const { return m_codeServer; }
    // Loads a names file for the pins and remembers it for the next start.
    bool loadPinNames(const QString& path);
    const PinNames& pinNames() const { return m_pinNames; }

    // The largest hole the timeline's decoders allow (0: none of theirs): the timeline's
    // sampling marks a longer stretch without a sample as a gap, never beyond the
    // capture's own limit. The timeline's next run of the sampler takes it.

    // The size and place of the last run, when it still fits a screen.
    void restorePlace();
    void rememberPlace() const;
    // The first start's size on a screen with this much room: the board three times
    // the old one, within nine tenths of the screen.
    QSize firstStartSize(const QSize& available) const;

    // For tests and the benchmark: what a person sees and can reach.
    PinBoard* board() const { return m_board; }
    QLabel* portStatus() const { return m_portStatus; }
    QLabel* directionStatus() const { return m_directionStatus; }
    QLabel* recordingStatus() const { return m_recordLabel; }
    QLabel* codeServerStatus() const { return m_serverLabel; }
    PinButton* signalWidget(int pin) const;
    QLabel* groundWidget(int pin) const;
    QMenu* systemMenu() const { return m_systemMenu; }
    bool isPolling() const;
    RegisterPoller* poller() const { return m_poller; }
    PortController* portController() const { return m_port; }
    CodePanel* codePanel() const { return m_codePanel; }

    QAction* recordAction() const { return m_recordAction; }
    QAction* recordingSettingsAction() const { return m_recordingSettingsAction; }
    QAction* stopRecordingAction() const { return m_stopRecordingAction; }
    QAction* exitAction() const { return m_exitAction; }
    QAction* bidirTestAction() const { return m_bidirTestAction; }
    QAction* inOutAction() const { return m_inOutAction; }
    QAction* changePortAction() const { return m_changePortAction; }
    QAction* pinNumbersAction() const { return m_pinNumbersAction; }
    QAction* pinNamesAction() const { return m_pinNamesAction; }
    QAction* portTestAction() const { return m_portTestAction; }
    QAction* acceptCodesAction() const { return m_acceptCodesAction; }
    QAction* helpContentsAction() const { return m_helpContentsAction; }
    QAction* aboutAction() const { return m_aboutAction; }
    QAction* closeAction() const { return m_closeAction; }
    QAction* timelineAction() const { return m_timelineAction; }
    QAction* saveTimelineAction() const { return m_saveTimelineAction; }
    QAction* addDecoderAction() const { return m_addDecoderAction; }
    // A recording file in a window of its own (File > Open recording, the command line,
    // a drop, File > Recent recordings), with decoders once it is read. A file that
    // cannot be read is told in the status bar and a message; the window then closes.
    RecordingWindow* openRecording(const QString& path, const QStringList& decoders = {});
    QMenu* recentRecordingsMenu() const { return m_recentMenu; }
    // The files opened last, the newest first.
    static QStringList recentRecordings();
    // The timeline pane, while it is shown; nullptr when closed.
    TimelineView* timeline() const { return m_timelineStore ? m_timeline : nullptr; }
    // Whether the sampler's thread runs: only while recording or showing the timeline.
    bool isSampling() const;
    // The sampler's rate since the last call, and the recording's gaps.
    CaptureSession::Status captureStatus();

signals:
    // The window has closed: the run is over, whatever other windows are open.
    void closed();

public slots:
    // Flips one output line; a data line does nothing while the data lines are inputs.
    void toggleOutputPin(int pin);
    void runBidirTest();
    void toggleDirection();
    void changePort();
    void setPinNumbersShown(bool shown);
    void chooseRecordFile();
    // File > Recording settings: when a recording starts and stops.
    void editRecordingSettings();
    void stopRecordingFromMenu();
    void choosePinNames();
    void runPortTest();
    // Options > Accept codes from programs; a failure is told in a message box.
    void setCodesAccepted(bool accept);
    void showAbout();
    void showHelpContents();
    void exitProgram();
    // View > Timeline: the pane under the connector, fed by the sampler while shown.
    void setTimelineShown(bool shown);
    // File > Save timeline: what the timeline holds (or the span between its cursors)
    // to a VCD or CSV file.
    void chooseTimelineFile();
    // View > Add decoder: a protocol decoder's rows under the timeline's traces.
    void addTimelineDecoder();
    // File > Open recording: a VCD or CSV file in a window of its own.
    void chooseRecordingToOpen();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Recordings dropped on the window are opened.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createActions();
    void createMenus();
    void createBoard();
    void showRegister(PinKind kind);
    void showRegisters(PortController::Registers which);
    void setPortBusy(bool busy);
    void updateTitle();
    void createStatusBar();
    bool isSimulated() const;
    void updateDirectionActions();
    void updateRecordingStatus();
    void updateCodeServerStatus();
    // A dialog that drives the port opens only while no program's pulse holds the data
    // lines, and programs are refused while it is open; false: not now, and why is shown.
    bool lendPortToDialog();
    void takePortBackFromDialog();
    void showRecordingError(const QString& error);
    void updateRecordingActions();
    // Esc on the board while a recording runs: whether the user wants both to end; if
    // so, the recording has ended.
    bool askToEndRecording();
    SamplerSettings timelineSettings() const;

    PortSession& m_session;
    PinNames m_pinNames;
    ShellCommands m_shell;
    QIcon m_icon;
    PinBoard* m_board = nullptr;
    QLabel* m_recordLabel = nullptr;
    QLabel* m_portStatus = nullptr;
    QLabel* m_directionStatus = nullptr;
    QLabel* m_serverLabel = nullptr;
    QMenu* m_systemMenu = nullptr;
    PortController* m_port = nullptr;
    RegisterPoller* m_poller = nullptr;
    CodePanel* m_codePanel = nullptr;
    CodeServer* m_codeServer = nullptr;
    CodeServerSettings m_codeServerSettings;
    QTimer* m_recordingStatusTimer = nullptr;
    QTimer* m_storeRoomTimer = nullptr;
    QString m_recordingFile;
    SamplerSettings m_captureSettings;
    bool m_realtimeCapture = false;
    GapLimit m_timelineGapLimit; // what the timeline's decoders need

    QAction* m_recordAction = nullptr;
    QAction* m_recordingSettingsAction = nullptr;
    QAction* m_stopRecordingAction = nullptr;
    QAction* m_exitAction = nullptr;
    QAction* m_bidirTestAction = nullptr;
    QAction* m_inOutAction = nullptr;
    QAction* m_changePortAction = nullptr;
    QAction* m_pinNumbersAction = nullptr;
    QAction* m_pinNamesAction = nullptr;
    QAction* m_portTestAction = nullptr;
    QAction* m_acceptCodesAction = nullptr;
    QAction* m_helpContentsAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QAction* m_minimizeAction = nullptr;
    QAction* m_closeAction = nullptr;
    QAction* m_infoAction = nullptr;
    QAction* m_timelineAction = nullptr;
    QAction* m_saveTimelineAction = nullptr;
    QAction* m_addDecoderAction = nullptr;
    QAction* m_openRecordingAction = nullptr;
    QMenu* m_recentMenu = nullptr;
    void fillRecentMenu();
    TimelineView* m_timeline = nullptr;
    std::unique_ptr<CaptureStore> m_timelineStore;
};
