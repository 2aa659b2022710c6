// SPDX-License-Identifier: GPL-3.0-or-later
// What one poll tick costs, counted exactly: register accesses, repaints and image
// decodes. The timing figures live in the benchmark (bench/), not here.

#include "WindowFixture.h"
#include "TestPrinting.h"
#include "board/PinImages.h"

#include <functional>

namespace {

constexpr int TICKS = 40;

QStringList Names(const auto& pins)
{
    QStringList names;
    for (int pin : pins)
        names << QStringLiteral("pin%1").arg(pin);
    return names;
}

// One register changing behind the program's back, each time the other way.
struct Change {
    const char* name;
    QStringList repainted;
    std::function<void(SimulatedChip&, LineDriver&, int)> flip;
};

const Change CHANGES[] = {
    // The code panel shows the data register as a byte too: its field, and the panel behind it.
    {"data", Names(DATA_PINS) + QStringList{"dataValue", "codePanel", "dataByte"},
     [](SimulatedChip& chip, LineDriver&, int) { chip.write(DATA_REGISTER, chip.dataLatch() ^ 0x81); }},
    {"status", Names(STATUS_PINS) << "statusValue", [](SimulatedChip&, LineDriver& line, int tick) { line.setLevel(10, tick % 2); }},
    {"control", Names(CONTROL_PINS) << "controlValue",
     [](SimulatedChip& chip, LineDriver&, int) { chip.write(CONTROL_REGISTER, chip.controlRegister() ^ 0x01); }},
};

std::vector<PortAccess> TickReads(SimulatedChip& chip)
{
    return {R(0x379, chip.read(STATUS_REGISTER)), R(0x37A, chip.read(CONTROL_REGISTER)),
            R(0x378, chip.read(DATA_REGISTER))};
}

// Whatever showing the window left to draw is drawn now, before anything is counted.
void Settle(WindowFixture& f)
{
    QCoreApplication::processEvents();
    f.port.ClearLog();
}

// A tick as the event loop runs it, with any repaint it only asked for (update())
// done too; posted events only, so that the poll timer cannot add a tick of its own.
void Tick(WindowFixture& f)
{
    f.View().poller()->poll();
    QCoreApplication::sendPostedEvents();
}

} // namespace

class TestTickCost : public QObject {
    Q_OBJECT
private slots:
    void quietTickReadsThreeRegistersAndDrawsNothing()
    {
        WindowFixture f; // with the loopback plug, as a bare --simulate
        Settle(f);
        const std::vector<PortAccess> reads = TickReads(f.Chip());
        const int loads = PinImages::loadCount();
        PaintCounter paints;

        for (int tick = 0; tick < TICKS; ++tick) {
            Tick(f);
            QCOMPARE(f.port.Log(), reads);
            f.port.ClearLog();
        }

        QCOMPARE(paints.painted, QStringList());
        QCOMPARE(PinImages::loadCount(), loads);
    }

    void changedRegisterRepaintsOnlyItsOwnPins_data()
    {
        QTest::addColumn<int>("change");
        for (int i = 0; i < int(std::size(CHANGES)); ++i)
            QTest::newRow(CHANGES[i].name) << i;
    }
    void changedRegisterRepaintsOnlyItsOwnPins()
    {
        QFETCH(int, change);
        const Change& c = CHANGES[change];
        WindowFixture f("378:ps2");
        auto line = std::make_shared<LineDriver>();
        f.Chip().attach(line);
        // Both ways once, so that each image the change shows has been decoded.
        for (int tick = 0; tick < 2; ++tick) {
            c.flip(f.Chip(), *line, tick);
            f.View().poller()->poll();
        }
        Settle(f);
        const int loads = PinImages::loadCount();
        PaintCounter paints;

        for (int tick = 0; tick < TICKS; ++tick) {
            c.flip(f.Chip(), *line, tick);
            const std::vector<PortAccess> reads = TickReads(f.Chip());
            Tick(f);
            QCOMPARE(f.port.Log(), reads);
            // Each of the register's discs once, then its value; the connector and all else never.
            QCOMPARE(paints.painted, c.repainted);
            f.port.ClearLog();
            paints.clear();
        }

        QCOMPARE(PinImages::loadCount(), loads);
    }
};

QTEST_MAIN(TestTickCost)
#include "tst_tickcost.moc"
