// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main window on a simulated port to PNG files, for the documentation:
//   kelvaro_screenshot DIR            the window at its smallest and at three times that,
//                                     with pin numbers, and one picture of each dialog
//   kelvaro_screenshot DIR SUFFIX     only the window at its smallest, as main-windowSUFFIX.png
// Offscreen unless QT_QPA_PLATFORM says otherwise (a desktop theme needs a real display).
// The first also writes main-window-timeline.png: the window with View > Timeline open,
// and timeline-spi.png, timeline-stepper.png and timeline-bytes.png: the timeline with
// decoders and byte lanes.

#include "app/AboutDialog.h"
#include "app/Application.h"
#include "decode/DecoderLibrary.h"
#include "pins/PinNames.h"
#include "board/PinBoard.h"
#include "port/PortDiscovery.h"
#include "port/PortSession.h"
#include "sim/SimulationConfig.h"
#include "selftest/SelfTest.h"
#include "ui/BidirTestDialog.h"
#include "ui/MainWindow.h"
#include "ui/PortSelectDialog.h"
#include "ui/PortTestDialog.h"
#include "ui/RecordingSettingsDialog.h"
#include "ui/RecordingWindow.h"

#include <QAction>
#include "capture/CaptureStore.h"
#include "pins/PinMap.h"
#include "ui/TimelineDecoders.h"
#include "ui/TimelineView.h"
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QPixmap>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s DIR [SUFFIX]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QString suffix = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString();

    const auto parsed = parseSimulatedPorts("378:ps2+loopback,278:spp,3bc:bit6");
    SimulatedBus bus;
    buildSimulatedBus(bus, parsed.value());
    PortSession session(&bus);
    session.setSources({{}, simulatedPortEntries(parsed.value()), PortPath::Simulated});
    // A few lines high, so that every colour shows both levels.
    bus.out(0x378, 0x5A);
    bus.out(0x37A, 0x05);

    int appArgc = 1;
    Application app(appArgc, argv);
    DecoderLibrary::setModulePath(KELVARO_DECODER_MODULE);
    discoverPorts(session);
    session.setCurrentPort(session.portAt(0).base);
    MainWindow board(session, PinNames(), Application::shellCommands(&session));

    bool saved = true;
    auto save = [&](QWidget& window, const QString& name) {
        window.show();
        QCoreApplication::processEvents();
        saved = window.grab().save(QDir(dir).filePath(name)) && saved;
    };
    // The old window's size for the board: the smallest the window gets.
    board.resize(board.minimumSizeHint());
    save(board, QStringLiteral("main-window%1.png").arg(suffix));
    if (!suffix.isEmpty())
        return saved ? 0 : 1;
    board.pinNumbersAction()->trigger();
    save(board, QStringLiteral("main-window-numbers.png"));
    board.pinNumbersAction()->trigger();
    board.resize(board.minimumSizeHint() + PinBoard::baseSize() * 2);
    save(board, QStringLiteral("main-window-large.png"));
    board.resize(board.minimumSizeHint());

    // Options > Accept codes from programs, with a program connected that has sent a code.
    {
        QTemporaryDir socketDir;
        const std::string socketPath = socketDir.filePath(QStringLiteral("kelvaro.sock")).toStdString();
        board.setCodeServerSettings({socketPath, {}, {}});
        if (const QString why = board.acceptCodes(true); !why.isEmpty())
            std::fprintf(stderr, "accept codes: %s\n", qPrintable(why));
        const int program = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
        if (::connect(program, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            const char request[] = "pulse 0x2A 1ms\n";
            if (write(program, request, sizeof request - 1) < 0)
                std::perror("screenshot: program");
        }
        QEventLoop served;
        QTimer::singleShot(100, &served, &QEventLoop::quit);
        served.exec();
        board.resize(board.minimumSizeHint() + QSize(PinBoard::baseSize().width() / 2, 0));
        save(board, QStringLiteral("main-window-codes.png"));
        board.resize(board.minimumSizeHint());
        close(program);
        board.acceptCodes(false);
    }

    BidirTestDialog test(session, &board);
    test.accept(); // "Start the test", so the result line shows
    save(test, QStringLiteral("bidir-test-dialog.png"));
    PortSelectDialog ports(session, &board);
    save(ports, QStringLiteral("port-dialog.png"));
    AboutDialog about(&session, &board);
    save(about, QStringLiteral("about-box.png"));

    // The port test on a plug of its own, with a cut wire and a short, so both colours show.
    SimulatedBus faulty;
    buildSimulatedBus(faulty, parseSimulatedPorts("378+plug=standard:cut=3-13:short=4-12/5-10").value());
    PortTestDialog portTest(
        [&](std::span<const PlugWire> wires) {
            session.setBackend(&faulty);
            const SelfTestReport report = runSelfTest(session, 0x378, wires, BIDIR_NONE);
            session.setBackend(&bus);
            return report;
        },
        &board);
    portTest.start();
    save(portTest, QStringLiteral("port-test-dialog.png"));

    SamplerSettings triggered;
    std::string error;
    parseTrigger("11:rise", triggered.trigger.emplace(), error);
    triggered.preNs = 10'000'000;
    triggered.durationNs = 2'000'000'000;
    RecordingSettingsDialog recordingSettings(triggered, &board);
    save(recordingSettings, QStringLiteral("recording-settings.png"));

    // View > Timeline on three clocks, paused with a tenth of a second across.
    SimulatedBus clocks;
    buildSimulatedBus(clocks, parseSimulatedPorts("378+clock=10:1ms+clock=11:5ms+clock=13:20ms").value());
    PortSession clockSession(&clocks);
    clockSession.setCurrentPort(0x378);
    MainWindow timelineWindow(clockSession, PinNames(), Application::shellCommands(&clockSession));
    timelineWindow.show();
    timelineWindow.setTimelineShown(true);
    QEventLoop wait;
    QTimer::singleShot(240, &wait, &QEventLoop::quit);
    wait.exec();
    // A recording that waits for pin 11 to rise: the timeline marks where it fired.
    QTemporaryDir recordings;
    timelineWindow.setCaptureSettings(triggered);
    timelineWindow.startRecording(recordings.filePath(QStringLiteral("triggered.vcd")));
    QTimer::singleShot(60, &wait, &QEventLoop::quit);
    wait.exec();
    TimelineView* timeline = timelineWindow.timeline();
    timeline->setPaused(true);
    timeline->zoom(0.05);
    const int left = timeline->tracesLeft();
    timeline->setCursors(timeline->timeAt(left + timeline->tracesWidth() / 4),
                         timeline->timeAt(left + timeline->tracesWidth() / 4 + timeline->tracesWidth() / 20));
    save(timelineWindow, QStringLiteral("main-window-timeline.png"));
    timelineWindow.stopRecording();
    timelineWindow.setTimelineShown(false);

    // The timeline with byte lanes and decoders. The simulated devices are sampled every
    // microsecond on a clock of their own, so that the pictures are the same on a busy
    // machine as on an idle one.
    const auto timelinePicture = [&](const char* ports, std::initializer_list<const char*> decoders, ByteLanes lanes,
                                     std::int64_t durationNs, std::int64_t spanNs, const QString& name) {
        std::int64_t now = 0;
        SimulatedBus simulated;
        buildSimulatedBus(simulated, parseSimulatedPorts(ports).value(), [&now] { return now; });
        CaptureStore store;
        for (; now <= durationNs; now += 1000)
            store.add(now, signalLevels(simulated.in(0x378), simulated.in(0x379), simulated.in(0x37A)));
        TimelineView view;
        view.setPinNames(PinNames());
        std::int64_t clock = durationNs + TimelineDecoders::LAG_NS;
        view.setClock([&clock] { return clock; });
        view.setStore(&store, 0);
        view.setByteLanes(lanes);
        for (const char* decoder : decoders) {
            QString why;
            if (!view.addDecoder(QString::fromLatin1(decoder), why))
                std::fprintf(stderr, "%s: %s\n", decoder, qPrintable(why));
        }
        if (view.decoders())
            view.decoders()->catchUp();
        view.setByteLanes(lanes); // the decoders' rows are known now
        clock = durationNs;
        view.setPaused(true);
        view.resize(760, view.sizeHint().height());
        view.zoom(double(spanNs) / double(view.spanNs()));
        view.show();
        view.setFocus();
        view.selectLane(int(view.lanes().size()) - 1);
        const std::int64_t third = view.timeAt(view.tracesLeft() + view.tracesWidth() / 3);
        const std::optional<std::int64_t> edge = view.edgeFrom(view.lanes().back(), third, true);
        view.setCursors(edge.value_or(third), std::nullopt);
        save(view, name);
    };
    timelinePicture("378+spi=0xAC,0x53,0x00,0x2A:20us", {"spi:clk=10:mosi=12:cs=13"}, ByteLanes::Off, 4'000'000, 1'000'000,
                    QStringLiteral("timeline-spi.png"));
    timelinePicture("378+clock=10:1ms+clock=11:40ms", {"stepper_motor:step=10:dir=11"}, ByteLanes::Off, 300'000'000,
                    24'000'000, QStringLiteral("timeline-stepper.png"));
    timelinePicture("378:ps2+input+codes=0x11,0x2A,0xC3:2ms", {}, ByteLanes::Beside, 40'000'000, 20'000'000,
                    QStringLiteral("timeline-bytes.png"));

    // A recording opened from its file, with a decoder: SPI saved from a timeline, read back.
    {
        QTemporaryDir files;
        const QString path = files.filePath(QStringLiteral("spi.vcd"));
        std::int64_t now = 0;
        SimulatedBus simulated;
        buildSimulatedBus(simulated, parseSimulatedPorts("378+spi=0xAC,0x53,0x00,0x2A:20us").value(), [&now] { return now; });
        CaptureStore store;
        for (; now <= 3'000'000; now += 1000)
            store.add(now, signalLevels(simulated.in(0x378), simulated.in(0x379), simulated.in(0x37A)));
        TimelineView source;
        source.setClock([] { return std::int64_t{3'000'000}; }); // the file ends with the samples
        source.setStore(&store, 0);
        QString why;
        if (!source.saveTimeline(path, false, why))
            std::fprintf(stderr, "spi.vcd: %s\n", qPrintable(why));
        RecordingWindow window(path, PinNames());
        window.setDecoders({QStringLiteral("spi:clk=10:mosi=12:cs=13")});
        if (!window.open(why))
            std::fprintf(stderr, "spi.vcd: %s\n", qPrintable(why));
        QElapsedTimer waited;
        waited.start();
        while (!window.isLoaded() && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        TimelineView* view = window.timeline();
        if (view->decoders())
            view->decoders()->catchUp();
        view->setByteLanes(ByteLanes::Off); // the decoders' rows are known now
        window.resize(900, view->sizeHint().height() + window.summary()->sizeHint().height()
                               + window.menuBar()->sizeHint().height() + 24);
        window.show();
        view->zoom(0.3, view->tracesLeft());
        view->setCursors(view->timeAt(view->tracesLeft() + view->tracesWidth() / 3), std::nullopt);
        save(window, QStringLiteral("recording-window.png"));
    }
    return saved ? 0 : 1;
}
