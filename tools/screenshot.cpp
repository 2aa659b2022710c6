// Renders the main window on a simulated port to PNG files, for the documentation:
//   kelvaro_screenshot DIR
// writes DIR/main-window.png, DIR/main-window-numbers.png and one picture of each dialog.

#include "app/AboutDialog.h"
#include "app/Application.h"
#include "pins/PinNames.h"
#include "port/PortDiscovery.h"
#include "port/PortSession.h"
#include "port/SimulationConfig.h"
#include "selftest/SelfTest.h"
#include "ui/BidirTestDialog.h"
#include "ui/MainWindow.h"
#include "ui/PortSelectDialog.h"
#include "ui/PortTestDialog.h"

#include <QDir>
#include <QPixmap>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString dir = QString::fromLocal8Bit(argv[1]);

    SimulatedBus bus;
    BuildSimulatedBus(bus, ParseSimulatedPorts("378:ps2+loopback,278:spp,3bc:bit6").value());
    PortSession session(&bus);
    // A few lines high, so that every colour shows both levels.
    bus.Out(0x378, 0x5A);
    bus.Out(0x37A, 0x05);

    int appArgc = 1;
    Application app(appArgc, argv);
    // The same look as a real start.
    Application::useWhiteDialogs();

    DiscoverPorts(session);
    session.setCurrentPort(session.portAt(0).base);
    MainWindow board(session, PinNames(), Application::shellCommands(&session));

    bool saved = true;
    auto save = [&](QWidget& window, const char* name) {
        window.show();
        QCoreApplication::processEvents();
        saved = window.grab().save(QDir(dir).filePath(QString::fromLatin1(name))) && saved;
    };
    save(board, "main-window.png");
    board.pinNumbersAction()->trigger();
    save(board, "main-window-numbers.png");

    BidirTestDialog test(session, &board);
    test.accept(); // "Start the test", so the result line shows
    save(test, "bidir-test-dialog.png");
    PortSelectDialog ports(session, &board);
    save(ports, "port-dialog.png");
    AboutDialog about(&session, &board);
    save(about, "about-box.png");

    // The port test on a plug of its own, with a cut wire and a short, so both colours show.
    SimulatedBus faulty;
    BuildSimulatedBus(faulty, ParseSimulatedPorts("378+plug=standard:cut=3-13:short=4-12/5-10").value());
    PortTestDialog portTest(
        [&](std::span<const PlugWire> wires) {
            session.setBackend(&faulty);
            const SelfTestReport report = RunSelfTest(session, 0x378, wires, BIDIR_NONE);
            session.setBackend(&bus);
            return report;
        },
        &board);
    portTest.Start();
    save(portTest, "port-test-dialog.png");
    return saved ? 0 : 1;
}
