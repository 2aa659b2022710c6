// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CodePanel.h"
#include "ui/MainWindow.h"

#include "kelvaro/Version.h"
#include "board/PinBoard.h"
#include "board/KelvaroSettings.h"
#include "board/PinImages.h"
#include "pins/PinMap.h"
#include "board/PinNamesSetting.h"
#include "recording/PinRecorder.h"
#include "port/Bidirectional.h"
#include "port/Ecr.h"
#include "port/PortSwitch.h"
#include "ui/BidirTestDialog.h"
#include "ui/PortSelectDialog.h"
#include "ui/PortTestDialog.h"
#include "capture/CaptureStore.h"
#include "ui/PortController.h"
#include "port/SteadyClock.h"
#include "ui/RegisterPoller.h"
#include "ui/TimelineDecoders.h"
#include "ui/TimelineSaving.h"
#include "ui/TimelineView.h"
#include "ui/RecordingSettingsDialog.h"
#include "ui/RecordingWindow.h"

#include <QAction>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int MAX_PROBLEMS_SHOWN = 10;
// The first start's board: three times the old one, as far as the screen allows.
constexpr int FIRST_START_SCALE = 3;
constexpr double MOST_OF_THE_SCREEN = 0.9;
// How often the timeline's store gets chunks made ahead for the sampler.
constexpr int STORE_ROOM_INTERVAL_MS = 20;

const QString GEOMETRY_KEY = QStringLiteral("window/geometry");

} // namespace

MainWindow::MainWindow(PortSession& session, const PinNames& names, ShellCommands shell, QWidget* parent)
    : QMainWindow(parent)
    , m_session(session)
    , m_pinNames(names)
    , m_shell(std::move(shell))
    , m_icon(PinImages::programIcon())
    , m_port(new PortController(session, this))
    , m_poller(new RegisterPoller(*m_port, this))
    , m_codeServer(new CodeServer(*m_port, this))
{
    setWindowTitle(tr("Kelvaro"));
    setWindowIcon(m_icon);
    setAcceptDrops(true);

    createActions();
    m_systemMenu = new QMenu(this);
    m_systemMenu->addAction(m_minimizeAction);
    m_systemMenu->addAction(m_closeAction);
    m_systemMenu->addSeparator();
    m_systemMenu->addAction(m_infoAction);

    // The board is drawn before anything else that listens (the code panel) is told.
    connect(m_port, &PortController::registersChanged, this, &MainWindow::showRegisters);
    createBoard();

    // The first look at the port: reads only, one per register.
    m_port->refresh(PortController::ALL_REGISTERS);

    setFocus();
    m_poller->start();
    createStatusBar();
    updateTitle();
    createMenus();
    connect(m_port, &PortController::directionChanged, this, [this] {
        updateTitle();
        updateDirectionActions();
    });
    connect(m_port, &PortController::portChanged, this, &MainWindow::updateTitle);
    connect(m_port, &PortController::busyChanged, this, &MainWindow::setPortBusy);
    m_port->adoptDirectionOfCurrentPort();
    // The panel was made before the first look at the port.
    m_codePanel->follow();
    if (const QScreen* screen = this->screen())
        resize(firstStartSize(screen->availableGeometry().size()));
}

MainWindow::~MainWindow()
{
    // Programs are let go first, with the rest value of a pulse of theirs back on the lines.
    m_codeServer->stop(tr("the window closed"));
    // A code on its way out ends first; whatever way the window closes, the recording ends whole.
    m_port->waitForWorker();
    stopRecording();
    // The timeline's decoders read the store on a thread of their own: they end first.
    if (m_timeline)
        m_timeline->setStore(nullptr, 0);
    // So does the sampler that feeds it: the store is a member, gone before the
    // controller (a child) and its capture are.
    m_port->capture().setStore(nullptr, timelineSettings(), m_realtimeCapture);
}

void MainWindow::createActions()
{
    auto make = [this](const QString& text, const char* name, auto slot) {
        auto* action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    m_openRecordingAction = make(tr("&Open recording..."), "openRecording", &MainWindow::chooseRecordingToOpen);
    m_openRecordingAction->setShortcut(QKeySequence::Open);
    m_openRecordingAction->setStatusTip(tr("Show a VCD or CSV recording in a timeline of its own"));
    m_recordAction = make(tr("&Record to file..."), "record", &MainWindow::chooseRecordFile);
    m_recordingSettingsAction = make(tr("Recording se&ttings..."), "recordingSettings", &MainWindow::editRecordingSettings);
    m_recordingSettingsAction->setStatusTip(tr("Start a recording at a trigger, keep what came before it, stop it after a time"));
    m_stopRecordingAction = make(tr("&Stop recording"), "stopRecording", &MainWindow::stopRecordingFromMenu);
    m_exitAction = make(tr("E&xit"), "exit", &MainWindow::exitProgram);
    m_exitAction->setStatusTip(tr("Quit program"));
    m_bidirTestAction = make(tr("Check for &bidirectional mode support"), "bidirTest", &MainWindow::runBidirTest);
    m_bidirTestAction->setStatusTip(tr("Perform some checks to see if the port supports bidirectional mode"));
    m_inOutAction = make(tr("&In/Out"), "inOut", &MainWindow::toggleDirection);
    m_changePortAction = make(tr("Change &parallel port"), "changePort", &MainWindow::changePort);
    m_pinNumbersAction = make(tr("Show/Hide pins &numbers"), "pinNumbers", &MainWindow::setPinNumbersShown);
    m_pinNumbersAction->setCheckable(true);
    m_pinNamesAction = make(tr("Pin na&mes..."), "pinNames", &MainWindow::choosePinNames);
    m_portTestAction = make(tr("Port &test..."), "portTest", &MainWindow::runPortTest);
    m_acceptCodesAction = make(tr("&Accept codes from programs"), "acceptCodes", &MainWindow::setCodesAccepted);
    m_acceptCodesAction->setCheckable(true);
    m_acceptCodesAction->setStatusTip(
        tr("Let programs send codes and read the pins through a socket, as with kelvaro serve"));
    m_helpContentsAction = make(tr("&Contents"), "helpContents", &MainWindow::showHelpContents);
    m_aboutAction = make(tr("&About Kelvaro"), "about", &MainWindow::showAbout);
    m_minimizeAction = make(tr("Mi&nimize"), "minimize", &QWidget::showMinimized);
    m_closeAction = make(tr("&Close"), "close", &QWidget::close);
    m_infoAction = make(tr("Infos about Kelvaro"), "info", &MainWindow::showAbout);
    m_timelineAction = make(tr("&Timeline"), "timeline", &MainWindow::setTimelineShown);
    m_timelineAction->setCheckable(true);
    m_timelineAction->setStatusTip(tr("Show what the pins did in the last seconds, sampled as fast as the port allows"));
    m_saveTimelineAction = make(tr("Save ti&meline..."), "saveTimeline", &MainWindow::chooseTimelineFile);
    m_saveTimelineAction->setStatusTip(tr("Keep what the timeline holds, or the span between its cursors, as a VCD or CSV file"));
    m_saveTimelineAction->setEnabled(false);
    m_addDecoderAction = make(tr("Add &decoder..."), "addDecoder", &MainWindow::addTimelineDecoder);
    m_addDecoderAction->setStatusTip(tr("Read the timeline's pins with a protocol decoder (SPI, I2C, UART, ...)"));
    m_addDecoderAction->setEnabled(false);
    m_stopRecordingAction->setEnabled(false);
    m_inOutAction->setEnabled(false);
}

void MainWindow::createMenus()
{
    // One bar for all popups: Alt and the arrow keys walk a single bar only.
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addAction(m_openRecordingAction);
    m_recentMenu = file->addMenu(tr("Rece&nt recordings"));
    m_recentMenu->setObjectName(QStringLiteral("recentRecordings"));
    connect(m_recentMenu, &QMenu::aboutToShow, this, &MainWindow::fillRecentMenu);
    fillRecentMenu();
    file->addSeparator();
    file->addActions({m_recordingSettingsAction, m_recordAction, m_stopRecordingAction});
    file->addAction(m_saveTimelineAction);
    file->addSeparator();
    file->addAction(m_exitAction);
    QMenu* bidir = menuBar()->addMenu(tr("&Bidirectional"));
    bidir->addActions({m_bidirTestAction, m_inOutAction});
    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->addActions({m_timelineAction, m_addDecoderAction});
    QMenu* options = menuBar()->addMenu(tr("&Options"));
    options->addActions({m_changePortAction, m_pinNumbersAction, m_pinNamesAction, m_portTestAction});
    options->addSeparator();
    options->addAction(m_acceptCodesAction);
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->addActions({m_helpContentsAction, m_aboutAction});
}

void MainWindow::createBoard()
{
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_board = new PinBoard(central);
    m_board->setPinNames(m_pinNames);
    m_board->setMinimisedIcon(m_icon);
    m_board->setNumbersShown(false);
    connect(m_board, &PinBoard::pinClicked, this, &MainWindow::toggleOutputPin);
    column->addWidget(m_board);
    m_codePanel = new CodePanel(*m_port, central);
    column->addWidget(m_codePanel);
    setCentralWidget(central);
}

PinButton* MainWindow::signalWidget(int pin) const
{
    return m_board->signalWidget(pin);
}

QLabel* MainWindow::groundWidget(int pin) const
{
    return m_board->groundWidget(pin);
}

void MainWindow::createStatusBar()
{
    const auto add = [this](const char* name) {
        auto* label = new QLabel(statusBar());
        label->setObjectName(QString::fromLatin1(name));
        label->setContentsMargins(4, 0, 12, 0);
        statusBar()->addWidget(label);
        return label;
    };
    m_portStatus = add("portStatus");
    m_directionStatus = add("directionStatus");
    m_recordLabel = add("recording");
    m_recordLabel->hide();
    m_serverLabel = add("codeServer");
    m_serverLabel->hide();
    connect(m_codeServer, &CodeServer::activity, this, &MainWindow::updateCodeServerStatus);
    connect(m_codeServer, &CodeServer::notice, this, [this](const QString& line) {
        std::fprintf(stderr, "kelvaro: codes from programs: %s\n", qPrintable(line));
        statusBar()->showMessage(line, 10000);
    });
}

QSize MainWindow::firstStartSize(const QSize& available) const
{
    // The board grows by whole boards; menu and status bar keep their height.
    const QSize size = minimumSizeHint() + PinBoard::baseSize() * (FIRST_START_SCALE - 1);
    return size.boundedTo(available * MOST_OF_THE_SCREEN).expandedTo(minimumSizeHint());
}

void MainWindow::restorePlace()
{
    // Qt puts a window whose screen has gone back on one that is there.
    const QByteArray geometry = kelvaroSettings().value(GEOMETRY_KEY).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void MainWindow::rememberPlace() const
{
    QSettings settings = kelvaroSettings();
    settings.setValue(GEOMETRY_KEY, saveGeometry());
}

bool MainWindow::isSimulated() const
{
    return m_session.backend().accessPath(m_session.currentPort()) == "simulated";
}

bool MainWindow::isPolling() const
{
    return m_poller->isActive();
}

bool MainWindow::isRecording() const
{
    return m_port->capture().isRecording();
}

void MainWindow::updateTitle()
{
    QString port = QString::number(m_session.currentPort(), 16).toUpper();
    // The port and how it is reached, in the words of the About box: "Port 378 simulated".
    m_portStatus->setText(
        tr("Port %1 %2").arg(port, QString::fromStdString(m_session.backend().accessPath(m_session.currentPort()))));
    m_directionStatus->setText(m_session.direction().input ? tr("Data lines: In") : tr("Data lines: Out"));
    if (isSimulated())
        port = tr("%1 (simulated)").arg(port);
    const DataDirection& direction = m_session.direction();
    if (direction.mode == BIDIR_NONE)
        setWindowTitle(tr("Kelvaro %1 - Port %2").arg(QLatin1String(KELVARO_VERSION), port));
    else if (direction.input)
        setWindowTitle(tr("Kelvaro %1 - Port %2 - Bidirectional - In").arg(QLatin1String(KELVARO_VERSION), port));
    else
        setWindowTitle(tr("Kelvaro %1 - Port %2 - Bidirectional - Out").arg(QLatin1String(KELVARO_VERSION), port));
}

void MainWindow::updateDirectionActions()
{
    const bool known = m_session.direction().mode != BIDIR_NONE;
    m_bidirTestAction->setEnabled(!known);
    m_inOutAction->setEnabled(known);
}

// Register -> shadow -> pin board: the board is only ever shown a shadow.
void MainWindow::showRegister(PinKind kind)
{
    const RegisterShadows& shadows = m_session.shadows();
    const std::uint8_t value = kind == PinKind::Data     ? shadows.data
                               : kind == PinKind::Status ? shadows.status
                                                         : shadows.control;
    // The focus stays where it is: a keyboard user goes on from the pin just flipped.
    m_board->showRegister(kind, value);
}

void MainWindow::showRegisters(PortController::Registers which)
{
    for (PinKind kind : {PinKind::Status, PinKind::Control, PinKind::Data}) {
        if (which & PortController::registerOf(kind))
            showRegister(kind);
    }
}

// While a code goes out or the timing is measured, nothing else may use the port.
void MainWindow::setPortBusy(bool busy)
{
    menuBar()->setEnabled(!busy);
    m_board->setEnabled(!busy);
}

// Flips one output line: the new register value is composed from its shadow, never
// read back from the port, so bits that no click owns go out as last remembered.
void MainWindow::toggleOutputPin(int pin)
{
    // The window keeps the focus, whichever disc was drawn; but a keyboard user on
    // a pin stays there.
    if (m_port->toggleOutputPin(pin) && !m_board->isAncestorOf(focusWidget()))
        setFocus();
}

void MainWindow::runBidirTest()
{
    if (!lendPortToDialog())
        return;
    const auto takeBack = qScopeGuard([this] { takePortBackFromDialog(); });
    // Owned by the main window, as a window manager expects: centred on it, never behind it.
    BidirTestDialog test(m_session, this);
    const int result = test.exec();
    // Only a real mode counts: a dialog that failed to run must not pass for a success.
    if (!isBidirMode(result))
        return;
    m_port->setBidirMode(result);
}

void MainWindow::toggleDirection()
{
    m_poller->stop();
    m_port->setDataInput(!m_session.direction().input);
    m_poller->start();
}

void MainWindow::changePort()
{
    if (!lendPortToDialog())
        return;
    const auto takeBack = qScopeGuard([this] { takePortBackFromDialog(); });
    // Owned by the main window, as a window manager expects: centred on it, never behind it.
    PortSelectDialog select(m_session, this);
    m_poller->stop();
    if (select.exec() == QDialog::Accepted) {
        // A recording is of one port; the timeline starts afresh on the new one.
        stopRecordingFromMenu();
        const bool timeline = m_timelineStore != nullptr;
        setTimelineShown(false);
        m_port->switchPort(select.selectedPort());
        m_codeServer->followPort();
        if (timeline)
            setTimelineShown(true);
    }
    m_poller->start();
}

void MainWindow::setPinNumbersShown(bool shown)
{
    m_pinNumbersAction->setChecked(shown);
    m_board->setNumbersShown(shown);
}

void MainWindow::runPortTest()
{
    if (!lendPortToDialog())
        return;
    const auto takeBack = qScopeGuard([this] { takePortBackFromDialog(); });
    // Each run drives the port for a moment with no poll in between; the registers
    // come back as they were, and the pins are read afresh.
    PortTestDialog test(
        [this](std::span<const PlugWire> wires) {
            m_poller->stop();
            SelfTestReport report;
            {
                const auto hold = m_port->holdPort();
                report = runSelfTest(m_session, m_session.currentPort(), wires, m_session.direction().mode);
            }
            m_port->refresh(PortController::ALL_REGISTERS);
            m_poller->start();
            return report;
        },
        this);
    // On a worker, with the port held as the plug test holds it: no sample of a
    // recording falls into what it measures, and the window goes on drawing.
    test.setTimingRunner([this](std::function<void(const TimingReport&)> done) {
        auto report = std::make_shared<TimingReport>();
        PortSession& session = m_session;
        const bool started = m_port->runOnWorker(
            [this, &session, report] {
                const auto hold = m_port->holdPort();
                narrowTimerSlack(); // the worker's own
                *report = runTimingTest(session, session.currentPort(), {1000, 50, 8'000'000});
            },
            [this, report, done = std::move(done)] {
                m_port->refresh(PortController::ALL_REGISTERS);
                done(*report);
            });
        return started;
    });
    test.exec();
}

bool MainWindow::lendPortToDialog()
{
    if (m_port->dataLinesLent()) {
        statusBar()->showMessage(tr("A program's code is on the data lines; try again when it has ended."), 10000);
        return false;
    }
    m_codeServer->setPaused(tr("a dialog of the window drives the port"));
    return true;
}

void MainWindow::takePortBackFromDialog()
{
    m_codeServer->setPaused({});
}

void MainWindow::setCodesAccepted(bool accept)
{
    const QString error = acceptCodes(accept);
    if (!error.isEmpty())
        QMessageBox::warning(this, tr("Kelvaro"), tr("Programs cannot send codes through the window: %1").arg(error));
}

QString MainWindow::acceptCodes(bool accept)
{
    QString error;
    if (accept)
        error = m_codeServer->start(m_codeServerSettings);
    else
        m_codeServer->stop(tr("the window stopped accepting codes"));
    m_acceptCodesAction->setChecked(m_codeServer->isRunning());
    return error;
}

void MainWindow::updateCodeServerStatus()
{
    if (!m_codeServer->isRunning()) {
        m_serverLabel->hide();
        return;
    }
    const int clients = m_codeServer->clientCount();
    const QString programs = clients == 1 ? tr("1 program") : tr("%1 programs").arg(clients);
    const int codes = m_codeServer->codesSent();
    const QString sent = codes == 1 ? tr("1 code") : tr("%1 codes").arg(codes);
    // The socket's path is long: it goes where there is room for it.
    m_serverLabel->setText(tr("Accepting codes \u2014 %1, %2").arg(programs, sent));
    m_serverLabel->setToolTip(tr("Programs connect to %1").arg(m_codeServer->socketPath()));
    m_serverLabel->show();
}

void MainWindow::showAbout()
{
    if (m_shell.about)
        m_shell.about(this);
}

void MainWindow::showHelpContents()
{
    if (m_shell.helpContents)
        m_shell.helpContents(this);
}

void MainWindow::exitProgram()
{
    if (m_shell.exit)
        m_shell.exit(this);
    else
        close();
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event)
{
    m_systemMenu->exec(event->globalPos());
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Esc ends the program from the board only, as it always has: in a field it
        // takes back the typing, in the timeline it clears the cursors, and it never
        // ends a recording unasked.
        QWidget* focus = focusWidget();
        const bool onBoard = !focus || focus == this || focus == m_board || m_board->isAncestorOf(focus);
        if (onBoard && (!isRecording() || askToEndRecording()))
            close();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool MainWindow::askToEndRecording()
{
    QMessageBox question(QMessageBox::Question, tr("Kelvaro"),
                         tr("A recording to %1 is running. Stop it and end Kelvaro?").arg(m_recordingFile),
                         QMessageBox::NoButton, this);
    question.setObjectName(QStringLiteral("endRecordingQuestion"));
    QPushButton* end = question.addButton(tr("&Stop and end"), QMessageBox::AcceptRole);
    question.setDefaultButton(question.addButton(tr("&Keep recording"), QMessageBox::RejectRole));
    question.exec();
    if (question.clickedButton() != end)
        return false;
    stopRecordingFromMenu();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

void MainWindow::chooseRecordFile()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Record to file"), QString(),
                                                      TimelineSaving::fileFilter());
    if (!path.isEmpty())
        startRecording(path);
}

void MainWindow::editRecordingSettings()
{
    RecordingSettingsDialog dialog(m_captureSettings, this);
    if (dialog.exec() == QDialog::Accepted)
        m_captureSettings = dialog.settings();
}

SamplerSettings MainWindow::timelineSettings() const
{
    SamplerSettings settings;
    settings.intervalNs = m_captureSettings.intervalNs;
    settings.maxGapNs = m_captureSettings.maxGapNs;
    // A gap limit set in the recording settings is the person's; else the decoders' own.
    applyGapLimit(m_timelineGapLimit, m_captureSettings.maxGapNs != SamplerSettings{}.maxGapNs, settings);
    return settings;
}

bool MainWindow::startRecording(const QString& path)
{
    stopRecording();
    if (!m_port->capture().startRecording(path.toStdString(), m_pinNames, m_captureSettings, m_realtimeCapture)) {
        QMessageBox::warning(this, tr("Kelvaro"), QString::fromStdString(m_port->capture().takeError()));
        return false;
    }
    m_recordingFile = QFileInfo(path).fileName();
    m_recordLabel->setText(tr("<span style='color:#C00000'>\u25CF</span> Recording to %1")
                               .arg(m_recordingFile.toHtmlEscaped()));
    m_recordLabel->setToolTip(path);
    m_recordLabel->show();
    updateRecordingActions();
    // The rate and the gaps, twice a second, only while recording.
    if (!m_recordingStatusTimer) {
        m_recordingStatusTimer = new QTimer(this);
        m_recordingStatusTimer->setInterval(500);
        connect(m_recordingStatusTimer, &QTimer::timeout, this, &MainWindow::updateRecordingStatus);
    }
    m_recordingStatusTimer->start();
    return true;
}

bool MainWindow::isSampling() const
{
    return m_port->capture().isSampling();
}

CaptureSession::Status MainWindow::captureStatus()
{
    return m_port->capture().status(steadyNowNs());
}

void MainWindow::setTimelineShown(bool shown)
{
    m_timelineAction->setChecked(shown);
    m_saveTimelineAction->setEnabled(shown);
    m_addDecoderAction->setEnabled(shown);
    if (shown == (m_timelineStore != nullptr))
        return;
    if (!shown) {
        m_port->capture().setStore(nullptr, timelineSettings(), m_realtimeCapture);
        m_timeline->setStore(nullptr, 0);
        m_timeline->hide();
        m_storeRoomTimer->stop();
        m_timelineStore.reset();
        return;
    }
    if (!m_timeline) {
        m_timeline = new TimelineView(centralWidget());
        // Under the connector, above the recording line.
        static_cast<QVBoxLayout*>(centralWidget()->layout())->insertWidget(1, m_timeline);
        connect(m_timeline, &TimelineView::problem, this, [this](const QString& line) {
            statusBar()->showMessage(line, 15000);
        });
        // The decoders on the timeline decide which holes are gaps: the sampler runs anew with their limit.
        connect(m_timeline, &TimelineView::decodersChanged, this, [this] {
            const TimelineDecoders* decoders = m_timeline->decoders();
            m_timelineGapLimit = decoders ? gapLimitFor(decoders->plans()) : GapLimit{};
            if (m_timelineStore)
                m_port->capture().setStoreSettings(timelineSettings());
            if (m_timelineGapLimit.ns > 0)
                statusBar()->showMessage(QString::fromStdString(
                                             gapLimitLine(m_timelineGapLimit, timelineSettings().maxGapNs,
                                                          m_captureSettings.maxGapNs != SamplerSettings{}.maxGapNs)),
                                         15000);
        });
        // Rows that come (a decoder added) make the window taller, not the connector smaller.
        connect(m_timeline, &TimelineView::heightHintChanged, this, [this](int pixels) {
            if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
                resize(width(), height() + pixels);
        });
    }
    m_timeline->setPinNames(m_pinNames);
    m_timeline->setPortBase(m_session.currentPort());
    m_timelineGapLimit = {}; // a new store starts with no decoders
    m_timelineStore = std::make_unique<CaptureStore>();
    // The sampler takes its chunks made ahead here, so that it neither allocates nor
    // waits for pages: a few milliseconds of a fast line between two ticks.
    m_timelineStore->prepareRoom();
    if (!m_storeRoomTimer) {
        m_storeRoomTimer = new QTimer(this);
        m_storeRoomTimer->setInterval(STORE_ROOM_INTERVAL_MS);
        connect(m_storeRoomTimer, &QTimer::timeout, this, [this] {
            if (!m_timelineStore || !m_timelineStore->prepareRoom())
                m_storeRoomTimer->stop(); // every slot has its chunk
        });
    }
    m_storeRoomTimer->start();
    // The zero before the sampler's first sample, so no time of the timeline is negative.
    const std::int64_t zeroNs = steadyNowNs();
    m_port->capture().setStore(m_timelineStore.get(), timelineSettings(), m_realtimeCapture);
    m_timeline->setStore(m_timelineStore.get(), zeroNs);
    m_timeline->setPaused(false);
    m_timeline->show();
}

void MainWindow::chooseTimelineFile()
{
    if (timeline())
        TimelineSaving::saveAsked(*m_timeline, *this, tr("Save the span between cursors A and B, or all that the timeline holds?"));
}

void MainWindow::chooseRecordingToOpen()
{
    const QStringList recent = recentRecordings();
    const QString path = QFileDialog::getOpenFileName(this, tr("Open recording"),
                                                      recent.isEmpty() ? QString() : QFileInfo(recent.first()).path(),
                                                      TimelineSaving::fileFilter());
    if (!path.isEmpty())
        openRecording(path);
}

RecordingWindow* MainWindow::openRecording(const QString& path, const QStringList& decoders)
{
    auto* window = new RecordingWindow(path, m_pinNames, this);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setDecoders(decoders);
    const auto refuse = [this, window](const QString& line) {
        statusBar()->showMessage(line);
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Open recording"), line, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        window->close();
    };
    connect(window, &RecordingWindow::failed, this, refuse);
    connect(window, &RecordingWindow::loaded, this, [window] {
        // The newest first, each once, a few at most.
        QSettings settings = kelvaroSettings();
        QStringList recent = settings.value(QStringLiteral("recordings/recent")).toStringList();
        const QString path = QFileInfo(window->path()).absoluteFilePath();
        recent.removeAll(path);
        recent.prepend(path);
        settings.setValue(QStringLiteral("recordings/recent"), recent.mid(0, 8));
    });
    QString error;
    if (!window->open(error)) {
        refuse(error);
        return nullptr;
    }
    window->show();
    return window;
}

QStringList MainWindow::recentRecordings()
{
    return kelvaroSettings().value(QStringLiteral("recordings/recent")).toStringList();
}

void MainWindow::fillRecentMenu()
{
    m_recentMenu->clear();
    const QStringList recent = recentRecordings();
    for (int i = 0; i < recent.size(); ++i) {
        QAction* item = m_recentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(recent[i]).fileName()),
                                                this, [this, path = recent[i]] { openRecording(path); });
        item->setStatusTip(recent[i]);
        item->setData(recent[i]); // a file's name, not a text of the program
    }
    if (recent.isEmpty())
        m_recentMenu->addAction(tr("(none yet)"))->setEnabled(false);
    m_recentMenu->addSeparator();
    QAction* clear = m_recentMenu->addAction(tr("&Clear the list"), this,
                                             [] { kelvaroSettings().remove(QStringLiteral("recordings/recent")); });
    clear->setEnabled(!recent.isEmpty());
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); }))
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile())
            openRecording(url.toLocalFile());
    }
    event->acceptProposedAction();
}

void MainWindow::addTimelineDecoder()
{
    if (timeline())
        m_timeline->chooseDecoder();
}

void MainWindow::updateRecordingStatus()
{
    switch (m_port->capture().endedOnItsOwn()) {
    case CaptureSession::Ending::Running:
        break;
    case CaptureSession::Ending::Finished:
        m_recordingStatusTimer->stop();
        updateRecordingActions();
        m_recordLabel->setText(tr("Recording to %1 complete").arg(m_recordingFile.toHtmlEscaped()));
        return;
    case CaptureSession::Ending::Failed:
        m_recordingStatusTimer->stop();
        m_recordLabel->hide();
        updateRecordingActions();
        showRecordingError(QString::fromStdString(m_port->capture().takeError()));
        return;
    }
    if (const QString notice = QString::fromStdString(m_port->capture().takeNotice()); !notice.isEmpty())
        QMessageBox::warning(this, tr("Kelvaro"), notice);
    const CaptureSession::Status status = captureStatus();
    const QString rate = status.samplesPerSecond >= 1e6 ? tr("%1 M samples/s").arg(status.samplesPerSecond / 1e6, 0, 'f', 2)
                         : status.samplesPerSecond >= 1e3 ? tr("%1 k samples/s").arg(status.samplesPerSecond / 1e3, 0, 'f', 1)
                                                          : tr("%1 samples/s").arg(status.samplesPerSecond, 0, 'f', 0);
    const QString longest = QString::number(double(status.longestGapNs) / 1e6, 'f', 1);
    const QString gaps = status.gaps == 0   ? tr("no gap")
                         : status.gaps == 1 ? tr("1 gap of %1 ms").arg(longest)
                                            : tr("%1 gaps, longest %2 ms").arg(status.gaps).arg(longest);
    if (status.waitingFor) {
        m_recordLabel->setText(tr("<span style='color:#C00000'>\u25CB</span> Recording to %1 \u2014 waiting until %2, %3")
                                   .arg(m_recordingFile.toHtmlEscaped(),
                                        QString::fromStdString(status.waitingFor->describe()).toHtmlEscaped(), rate));
        return;
    }
    m_recordLabel->setText(tr("<span style='color:#C00000'>\u25CF</span> Recording to %1 \u2014 %2, %3")
                               .arg(m_recordingFile.toHtmlEscaped(), rate, gaps));
}

void MainWindow::stopRecordingFromMenu()
{
    const bool waiting = m_port->capture().isWaitingForTrigger();
    if (!stopRecording()) {
        showRecordingError(QString::fromStdString(m_port->capture().takeError()));
        return;
    }
    if (waiting) {
        // Not an error, but not what was asked for either: say so where it was asked.
        m_recordLabel->setText(tr("Recording to %1 stopped before its trigger: the file holds the levels at the end")
                                   .arg(m_recordingFile.toHtmlEscaped()));
        m_recordLabel->show();
    }
}

bool MainWindow::stopRecording()
{
    if (!m_port->capture().isRecording())
        return true;
    const bool ended = m_port->capture().stopRecording();
    if (m_recordingStatusTimer)
        m_recordingStatusTimer->stop();
    if (m_recordLabel)
        m_recordLabel->hide();
    updateRecordingActions();
    return ended;
}

void MainWindow::updateRecordingActions()
{
    m_recordAction->setEnabled(!m_port->capture().isRecording());
    m_stopRecordingAction->setEnabled(m_port->capture().isRecording());
}

void MainWindow::showRecordingError(const QString& error)
{
    if (error.isEmpty())
        return;
    QMessageBox::warning(this, tr("Kelvaro"), tr("The recording stopped: %1").arg(error));
}

void MainWindow::choosePinNames()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Pin names"), rememberedNamesFile(),
                                                      tr("Names files (*.txt *.names);;All files (*)"));
    if (!path.isEmpty())
        loadPinNames(path);
}

bool MainWindow::loadPinNames(const QString& path)
{
    const Result<LoadedNames> loaded = loadNamesFile(path);
    if (!loaded) {
        QMessageBox::warning(this, tr("Kelvaro"), QString::fromStdString(loaded.error()));
        return false;
    }
    const QStringList& problems = loaded->problems;
    m_pinNames = loaded->names;
    m_board->setPinNames(m_pinNames);
    if (m_timeline)
        m_timeline->setPinNames(m_pinNames);
    rememberNamesFile(path);
    if (!problems.isEmpty()) {
        QStringList shown = problems.mid(0, MAX_PROBLEMS_SHOWN);
        if (problems.size() > MAX_PROBLEMS_SHOWN)
            shown << tr("... and %1 more").arg(problems.size() - MAX_PROBLEMS_SHOWN);
        QMessageBox::warning(this, tr("Kelvaro"),
                             tr("Some lines of the names file were skipped; the others are used.\n\n%1")
                                 .arg(shown.join(QLatin1Char('\n'))));
    }
    return true;
}
