#pragma once

#include "pins/PinNames.h"
#include "port/Bidirectional.h"
#include "port/SimulatedPort.h"
#include "ui/CDialog.h"
#include "ui/PollTimer.h"

#include <QIcon>
#include <functional>
#include <memory>

class CBitmapButton;
class MainMenu;
class PinBoard;
class PinRecorder;
class QLabel;
class QMenu;
class QVBoxLayout;

// 0: the plain connector picture; any other value: the one with pin numbers.
extern int g_showPinNumbers;

// What the pins are called, in the window and its recordings: set at start-up from
// --names or the file chosen last, and by Options > Pin names.
extern PinNames g_pinNames;

// Every start of the poll reads this; nothing changes it while the program runs.
extern unsigned POLL_INTERVAL_MS;

constexpr const char* TITLE_PORT = "Kelvaro 0.11 - Port %X";
constexpr const char* TITLE_BIDIR_OUT = "Kelvaro 0.11 - Port %X - Bidirectional - Out";
constexpr const char* TITLE_BIDIR_IN = "Kelvaro 0.11 - Port %X - Bidirectional - In";

// What the window leaves to the application above it; each gets the window. An empty
// one does nothing, apart from exit, which then closes the window.
struct ShellCommands {
    std::function<void(QWidget*)> about;
    std::function<void(QWidget*)> helpContents;
    std::function<void(QWidget*)> exit;
};

// The main window: the pin board kept current by a 50 ms poll, its menu and commands.
class CPinBoardDlg : public CDialog {
    Q_OBJECT
public:
    explicit CPinBoardDlg(QWidget* parent = nullptr, ShellCommands shell = {});
    ~CPinBoardDlg() override;

    // Every menu item and pin click arrives here as a command id.
    void OnCommand(int id);
    // The window's own menu (right-click): minimise, close, and the About box.
    void OnSysCommand(unsigned id, long parameter);

    // Command handlers, reached through the command table.
    template <int Pin>
    void OnPinClicked()
    {
        ToggleOutputPin(Pin);
    }
    void OnBidirTest();
    void OnBidirInOut();
    void OnHelpAbout();
    void OnHelpContents();
    void OnOptionsPort();
    void OnOptionsPinNumbers();
    void OnFileRecord();
    void OnFileStopRecording();
    void OnOptionsPinNames();

    // Recording of every change the window sees, with its time, to a VCD or CSV file
    // (by its name's ending). Starting replaces a file of that name. False when the
    // file could not be written; the user has been told why.
    bool StartRecording(const QString& path);
    bool StopRecording();
    bool IsRecording() const { return m_recorder != nullptr; }
    // Loads a names file for the pins and remembers it for the next start.
    bool LoadPinNames(const QString& path);
    void OnPortTest();
    void OnTimer(int timerId);

    // Pin display.
    void SetPinState(int level, int pin);
    void ShowDataPins();
    void ShowStatusPins();
    void ShowControlPins();
    void RefreshDataPins();
    void RefreshStatusPins();
    void RefreshControlPins();

    // For tests and the benchmark: what a person sees.
    int BidirMode() const { return m_bidirMode; }
    int InputDirection() const { return m_inputDirection; }
    bool IsMenuItemEnabled(int id) const;
    QAction* MenuAction(int id) const;
    CBitmapButton* SignalWidget(int pin) const;
    QLabel* GroundWidget(int pin) const;
    PinBoard* ClientArea() const { return m_board; }
    QMenu* SystemMenu() const { return m_systemMenu; }
    bool PollTimerActive() const { return m_pollTimer.IsActive(); }

protected:
    bool OnInitDialog() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreatePinWidgets();
    void ToggleOutputPin(int pin);
    void SetTitle(const char* format);
    // A port whose data lines an earlier run left as inputs is shown so, never turned.
    void AdoptDirectionOfCurrentPort();
    void EnableMenuItem(int id, bool enabled);
    void StartPollTimer();
    void StopPollTimer();
    void RunAboutBox();
    PinLevels RecordedLevels() const;
    void RecordPins();
    void ShowRecordingError();

    PinBoard* m_board = nullptr;
    ::BidirMode m_bidirMode = BIDIR_NONE;
    int m_inputDirection = 0;
    MainMenu* m_menu = nullptr;
    QIcon m_hIcon;

    ShellCommands m_shell;
    QVBoxLayout* m_layout = nullptr;
    QMenu* m_systemMenu = nullptr;
    PollTimer<CPinBoardDlg> m_pollTimer{this};
    std::unique_ptr<PinRecorder> m_recorder;
    QLabel* m_recordLabel = nullptr;
    QString m_recordingError;
};
