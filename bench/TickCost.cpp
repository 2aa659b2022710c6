// SPDX-License-Identifier: GPL-3.0-or-later
#include "TickCost.h"

#include "board/PinButton.h"
#include "board/PinBoard.h"
#include "board/PinImages.h"
#include "pins/PinNames.h"
#include "board/RegisterValue.h"
#include "port/PortDiscovery.h"
#include "port/PortSession.h"
#include "port/RecordingPort.h"
#include "sim/SimulationConfig.h"
#include "ui/MainWindow.h"
#include "ui/RegisterPoller.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>

#include <ctime>

namespace {

// Only data bits 5 to 7 flip: pins 7 to 9 have no loopback wire, so the status
// register stays as it is and the tick changes the data register alone.
constexpr std::uint8_t DATA_LOW = 0x00;
// 0xE0 sets bits 5, 6 and 7 (0x20 + 0x40 + 0x80), so alternating with 0x00 flips exactly those
// three data bits on every tick.
constexpr std::uint8_t DATA_HIGH = 0xE0;
// These ticks run before counting starts, so the counted pass begins on a window that has already
// been ticked.
constexpr int WARM_UP_TICKS = 4;

// Filters paint events for the whole application and sorts them by the first test that matches:
// pin button, register value, the given canvas, the two widgets named "dataByte" or "codePanel",
// then everything else. It counts only while it exists, because it installs itself in the
// constructor and removes itself in the destructor.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(const QWidget* canvas)
        : m_canvas(canvas)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            if (qobject_cast<PinButton*>(watched))
                ++pins;
            else if (qobject_cast<RegisterValue*>(watched))
                ++values;
            else if (watched == m_canvas)
                ++canvas;
            else if (watched->objectName() == QLatin1String("dataByte")
                     || watched->objectName() == QLatin1String("codePanel"))
                ++codeByte;
            else
                ++other;
        }
        // Returning false lets every event go on to its widget unchanged; the filter only counts.
        return false;
    }

    long pins = 0;
    long values = 0;
    long canvas = 0;
    long codeByte = 0;
    long other = 0;

private:
    const QWidget* m_canvas;
};

double CpuSeconds()
{
    timespec now{};
    // This clock is the process's CPU time, not wall time, so waiting does not count. For example,
    // 2 s and 500000000 ns gives 2.5.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The machine of a bare "--simulate", discovered as start-up does it.
struct SimulatedMachine {
    SimulatedBus bus;
    RecordingPort recorder{bus, false};
    PortSession session{&bus};
    SimulatedChip* chip = nullptr;

    SimulatedMachine()
    {
        // The order matters: the bus is built, ports are discovered, the first port is made
        // current and its interrupt is disabled. The current port's chip is kept so that ticks can
        // write its data register directly.
        buildSimulatedBus(bus, parseSimulatedPorts(DEFAULT_SIMULATION).value());
        discoverPorts(session);
        session.setCurrentPort(session.portAt(0).base);
        session.disableInterrupt(session.currentPort());
        chip = bus.chipAt(session.currentPort());
    }
};

// With posted events delivered after each tick, a repaint the tick only asked for
// (update()) is painted and counted too.
void RunTicks(MainWindow& window, SimulatedChip& chip, TickKind kind, int ticks, bool deliverPosted)
{
    for (int i = 0; i < ticks; ++i) {
        if (kind == TickKind::DataChanged)
            chip.write(DATA_REGISTER, (i & 1) != 0 ? DATA_LOW : DATA_HIGH);
        window.poller()->poll();
        if (deliverPosted)
            QCoreApplication::sendPostedEvents();
    }
}

} // namespace

TickFigures MeasureTicks(TickKind kind, int ticks)
{
    SimulatedMachine machine;
    MainWindow window(machine.session, PinNames());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the main window was never exposed");
    // Whatever showing the window left to paint is painted now, not in a tick.
    QCoreApplication::processEvents();
    RunTicks(window, *machine.chip, kind, WARM_UP_TICKS, true);

    TickFigures figures;
    // Totals are scaled to per-tick figures. For example, 300 accesses over 100 ticks gives 3.
    const double perTick = 1.0 / ticks;
    {
        PaintCounter paints(window.board());
        machine.session.setBackend(&machine.recorder);
        machine.recorder.clear();
        // loadCount is a running total, so the loads of this pass are the difference from this
        // snapshot.
        const int loadsBefore = PinImages::loadCount();
        RunTicks(window, *machine.chip, kind, ticks, true);
        figures.accesses = static_cast<double>(machine.recorder.count()) * perTick;
        figures.imageLoads = (PinImages::loadCount() - loadsBefore) * perTick;
        figures.pinPaints = static_cast<double>(paints.pins) * perTick;
        figures.valuePaints = static_cast<double>(paints.values) * perTick;
        figures.canvasPaints = static_cast<double>(paints.canvas) * perTick;
        figures.codeBytePaints = static_cast<double>(paints.codeByte) * perTick;
        figures.otherPaints = static_cast<double>(paints.other) * perTick;
        // The plain bus goes back in as the backend before the timed pass, so recording adds
        // nothing to the CPU time.
        machine.session.setBackend(&machine.bus);
    }

    const double start = CpuSeconds();
    // Posted events are not delivered here, so repaints a tick only requested are not painted
    // inside the timed pass.
    RunTicks(window, *machine.chip, kind, ticks, false);
    figures.cpuMicroseconds = (CpuSeconds() - start) * 1e6 * perTick;
    return figures;
}

QSize FirstWindowSize()
{
    SimulatedMachine machine;
    // The window is built but never shown; its size is the one it has right after construction.
    const MainWindow board(machine.session, PinNames());
    return board.size();
}

std::vector<ReportRow> TickRows(TickKind kind, const TickFigures& f)
{
    const bool quiet = kind == TickKind::Quiet;
    const std::string name = quiet ? "quiet tick: " : "data tick: ";
    // A quiet tick must cause no repaint of any kind. A data tick may repaint up to 8 pins, 1
    // register value and 2 code-panel widgets. Both kinds need exactly 3 port accesses and no
    // image loads. CPU time is reported without a goal.
    return {
        Exactly(name + "port accesses", f.accesses, 3),
        quiet ? Exactly(name + "pin repaints", f.pinPaints, 0) : AtMost(name + "pin repaints", f.pinPaints, 8),
        quiet ? Exactly(name + "register value repaints", f.valuePaints, 0)
              : AtMost(name + "register value repaints", f.valuePaints, 1),
        // The code panel shows the data byte too: its field, and the panel behind it.
        quiet ? Exactly(name + "code panel byte repaints", f.codeBytePaints, 0)
              : AtMost(name + "code panel byte repaints", f.codeBytePaints, 2),
        Exactly(name + "connector repaints", f.canvasPaints, 0),
        Exactly(name + "other widget repaints", f.otherPaints, 0),
        Exactly(name + "image loads", f.imageLoads, 0),
        {name + "CPU time", Format("%.3g us /tick", f.cpuMicroseconds), {}, ReportRow::Info},
    };
}
