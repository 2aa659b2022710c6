// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/SimulationConfig.h"

#include <QTest>

// Declaring the metatype lets QTest::addColumn and QFETCH carry a whole vector of setups.
Q_DECLARE_METATYPE(std::vector<SimulatedPortSetup>)

namespace {
// Short names for the chip kinds that the rows use.
constexpr SimChipKind SPP = SimChipKind::OutputOnly;
constexpr SimChipKind PS2 = SimChipKind::Bit5Direction;
constexpr SimChipKind BIT6 = SimChipKind::Bit6Direction;
constexpr SimChipKind ECP = SimChipKind::Ecp;
} // namespace

class TestSimulationConfig : public QObject {
    Q_OBJECT
private slots:
    void accepted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::vector<SimulatedPortSetup>>("ports");
        using V = std::vector<SimulatedPortSetup>;
        // With no kind given, a port gets PS2. The third field is true when a plug (loopback or
        // standard) is on the port.
        QTest::newRow("default") << QString::fromLatin1(DEFAULT_SIMULATION.data()) << V{{0x378, PS2, true}};
        // Addresses are read as hex, so "278" means 0x278.
        QTest::newRow("kind defaults to ps2") << "278" << V{{0x278, PS2, false}};
        // A 0x prefix and lowercase hex digits are accepted, and kind names match regardless of
        // case.
        QTest::newRow("prefix and case") << "0x3bc:SPP" << V{{0x3BC, SPP, false}};
        // Entries are split at commas, spaces after a comma are allowed, and the order of the
        // entries is kept.
        QTest::newRow("list") << "378:spp, 278:bit6+loopback,3BC" << V{{0x378, SPP, false}, {0x278, BIT6, true}, {0x3BC, PS2, false}};
        // Periods are stored in nanoseconds and units match regardless of case: 5ms gives
        // 5'000'000 and 250US gives 250'000. Clocks keep their order even with another device
        // between them.
        QTest::newRow("clocks") << "378+clock=11:5ms+loopback+clock=2:250US"
                                << V{{0x378, PS2, true, {{11, 5'000'000}, {2, 250'000}}}};
        // 800ns stays 800, and 2s becomes 2'000'000'000. Each port keeps its own clock list.
        QTest::newRow("clock periods") << "278+clock=15:800ns,3bc+clock=10:2s"
                                       << V{{0x278, PS2, false, {{15, 800}}}, {0x3BC, PS2, false, {{10, 2'000'000'000}}}};
        // Periods in the grammar of every time: decimals, and a bare number in milliseconds.
        QTest::newRow("clock period with decimals") << "378+clock=11:0.002s" << V{{0x378, PS2, false, {{11, 2'000'000}}}};
        // A bare period is taken as milliseconds, so 5 gives 5'000'000 ns.
        QTest::newRow("clock period, bare") << "378+clock=11:5" << V{{0x378, PS2, false, {{11, 5'000'000}}}};
        QTest::newRow("clock period in \u00B5s") << "378+clock=11:250\u00B5s" << V{{0x378, PS2, false, {{11, 250'000}}}};
        // The wires of the extended plug, as pairs of pins, written out to compare against the
        // parsed setup.
        const std::vector<PlugWire> extended = {{2, 15}, {16, 10}, {17, 11}, {14, 12}, {1, 13}};
        // A standard plug with no faults compares equal to the loopback setup, with no wire list.
        // Once faults are given, the setup carries the plug's wires too, as the next rows show.
        QTest::newRow("plug") << "378+plug=standard" << V{{0x378, PS2, true}};
        // The plug name matches regardless of case. Faults follow the name, separated by colons,
        // and a short joins two wires with '/'.
        QTest::newRow("plug with faults")
            << "278:spp+plug=Extended:cut=16-10:short=17-11/1-13"
            << V{{0x278, SPP, true, {}, extended,
                  {{WireFault::Cut, {16, 10}}, {WireFault::Short, {17, 11}, {1, 13}}}}};
        QTest::newRow("every fault")
            << "378+plug=standard:stuck0=2-15:stuck1=3-13:invert=4-12"
            << V{{0x378, PS2, true, {}, standardPlugWires(),
                  {{WireFault::Stuck0, {2, 15}}, {WireFault::Stuck1, {3, 13}}, {WireFault::Invert, {4, 12}}}}};
        QTest::newRow("none") << "none" << V{};
        // "none" matches regardless of case, spaces around it are trimmed, and it gives an empty
        // list rather than an error.
        QTest::newRow("None") << " None " << V{};
        QTest::newRow("any address, ECP block, input")
            << "d000/D008:ecp+input, 0xE010:spp" << [] {
                   SimulatedPortSetup card{0xD000, ECP, false};
                   card.ecpBlock = 0xD008;
                   card.input = true;
                   return V{card, {0xE010, SPP, false}};
               }();
    }
    void accepted()
    {
        QFETCH(QString, text);
        QFETCH(std::vector<SimulatedPortSetup>, ports);
        const auto parsed = parseSimulatedPorts(text.toStdString());
        // On failure, the parser's own message is printed.
        QVERIFY2(parsed.ok(), parsed.error().c_str());
        QVERIFY(parsed.value() == ports);
    }

    void rejected_data()
    {
        QTest::addColumn<QString>("text");
        // The parser's error only has to contain this text, which quotes or names the offending
        // part.
        QTest::addColumn<QString>("named"); // the error names the bad part
        QTest::newRow("unknown kind") << "378:epp" << "'epp'";
        QTest::newRow("zero address") << "0:spp" << "'0'";
        QTest::newRow("registers past FFFF") << "FFFE" << "'FFFE'";
        // A port at 37A would overlap 378; no chip starts there: a typo.
        QTest::newRow("overlapping, unaligned port") << "378,37A" << "'37A' (a port starts at a multiple of 4";
        QTest::newRow("unaligned address") << "BAD" << "'BAD' (a port starts at a multiple of 4";
        QTest::newRow("unaligned ECP block") << "D000/D00A:ecp" << "'D00A' (a block starts at a multiple of 4";
        QTest::newRow("bad ECP block") << "D000/xyz:ecp" << "'xyz'";
        QTest::newRow("not a number") << "lpt1" << "'lpt1'";
        // Duplicates are found by value, so 0x378 clashes with 378, and the error quotes the
        // second spelling.
        QTest::newRow("duplicate") << "378,0x378:spp" << "'0x378'";
        QTest::newRow("unknown device") << "378+dongle" << "'dongle'";
        // Empty entries and an empty input give different messages.
        QTest::newRow("empty entry") << "378,,278" << "empty";
        QTest::newRow("trailing comma") << "378," << "empty";
        QTest::newRow("empty") << "" << "no simulated port";
        QTest::newRow("clock without value") << "378+clock" << "needs a value";
        // Clocks go only on status or data pins such as 11, 2, 15 and 10. Control pin 14 and
        // ground pin 18 are refused.
        QTest::newRow("clock on a control pin") << "378+clock=14:5ms" << "'14'";
        QTest::newRow("clock on a ground") << "378+clock=18:5ms" << "'18'";
        QTest::newRow("clock without period") << "378+clock=11" << "'' is not a period";
        QTest::newRow("clock period not a time") << "378+clock=11:5min" << "'5min' is not a period";
        // A period must be above zero and no longer than the allowed limit: 2s passes but 2h does
        // not.
        QTest::newRow("clock period zero") << "378+clock=11:0ms" << "'0ms'";
        QTest::newRow("clock period too long") << "378+clock=11:2h" << "'2h'";
        QTest::newRow("two clocks on a pin") << "378+clock=11:5ms+clock=11:7ms" << "two clocks";
        QTest::newRow("unknown plug") << "378+plug=fancy" << "'fancy'";
        QTest::newRow("plug without a name") << "378+plug" << "needs a value";
        // A fault must name one of the plug's own wires, and 7-13 is not one of the standard
        // plug's wires.
        QTest::newRow("fault on no wire") << "378+plug=standard:cut=7-13" << "'7-13' is not a wire";
        QTest::newRow("unknown fault") << "378+plug=standard:melt=3-13" << "'melt=3-13'";
        QTest::newRow("short of one wire") << "378+plug=standard:short=3-13" << "two wires";
        QTest::newRow("short to itself") << "378+plug=standard:short=3-13/3-13" << "itself";
        // Loopback counts as a plug, so adding a second plug is refused.
        QTest::newRow("two plugs") << "378+loopback+plug=data" << "one plug";
    }
    void rejected()
    {
        QFETCH(QString, text);
        QFETCH(QString, named);
        const auto parsed = parseSimulatedPorts(text.toStdString());
        QVERIFY(!parsed.ok());
        const QString error = QString::fromStdString(parsed.error());
        QVERIFY2(error.contains(named), qPrintable(error));
        // Every error fits on one line.
        QVERIFY(!error.contains(QLatin1Char('\n')));
    }

    // The line is low for the first period, then flips at every multiple of it.
    // The simulated devices' own words: accepted, or refused with a line that says why.
    void devices_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error"); // empty: accepted
        QTest::newRow("codes") << "378+codes=1,2,0x2A:10ms" << "";
        QTest::newRow("codes, then another port") << "378+codes=1,2:10ms+loopback,278" << "";
        // A missing period is answered with the expected form of the value.
        QTest::newRow("codes: no period") << "378+codes=1,2" << "CODE,CODE";
        QTest::newRow("codes: bad code") << "378+codes=1,0x2G:10ms" << "'0x2G' is not a code";
        QTest::newRow("codes: code too large") << "378+codes=300:10ms" << "'300' is not a code";
        QTest::newRow("codes: zero period") << "378+codes=1:0ms" << "'0ms' is not a period";
        QTest::newRow("codes: decimal period") << "378+codes=1,2:0.002s" << "";
        QTest::newRow("codes: bare period in ms") << "378+codes=1:10" << "";
        // Codes may also be written in binary with 0b.
        QTest::newRow("codes: binary code") << "378+codes=0b101010:10ms" << "";
        QTest::newRow("codes: two senders") << "378+codes=1:1ms+codes=2:1ms" << "one code sender";
        QTest::newRow("spi") << "378+spi=0xAC,0x53:10us" << "";
        QTest::newRow("uart") << "378+uart=72,105:9600" << "";
        QTest::newRow("both, then another port") << "378+spi=1,2:1us+uart=3,4:115200,278" << "";
        QTest::newRow("spi without bit time") << "378+spi=1,2" << "BYTE,BYTE,...:BITTIME";
        QTest::newRow("spi bad byte") << "378+spi=1,256:10us" << "'256' is not a byte";
        QTest::newRow("spi bad bit time") << "378+spi=1:fast" << "'fast' is not a bit time";
        QTest::newRow("uart bad baud") << "378+uart=1:0" << "bad baud rate '0'";
        QTest::newRow("uart baud with unit") << "378+uart=1:9600baud" << "bad baud rate";
        QTest::newRow("two uarts") << "378+uart=1:9600+uart=2:9600" << "one such device";
        // The SPI device needs pin 12, which the clock already holds.
        QTest::newRow("spi on a clock's pin") << "378+clock=12:1ms+spi=1:10us" << "pin 12 has a clock already";
    }
    void devices()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        const auto parsed = parseSimulatedPorts(text.toStdString());
        QCOMPARE(parsed.ok(), error.isEmpty());
        // QString::contains of an empty string is true, so for accepted rows only the ok()
        // comparison decides.
        QVERIFY2(QString::fromStdString(parsed.error()).contains(error), parsed.error().c_str());
        // Rows that add 278 must yield two ports, which shows that parsing goes on past a device's
        // value list.
        if (parsed.ok() && text.contains(QLatin1String("278")))
            QCOMPARE(parsed.value().size(), std::size_t{2});
    }

    void clockFlipsItsLineEveryPeriod()
    {
        // Times are in nanoseconds, and the clock counts from the moment the bus is built, here
        // 1'000.
        std::int64_t now = 1'000;
        SimulatedBus bus;
        // The time source captures now by reference, so each assignment below moves the simulated
        // time.
        buildSimulatedBus(bus, parseSimulatedPorts("378+clock=11:5ms").value(), [&] { return now; });
        const std::pair<std::int64_t, std::uint8_t> readings[] = {
            {1'000, 0xFF}, {5'000'999, 0xFF}, {5'001'000, 0x7F}, {10'000'999, 0x7F}, {10'001'000, 0xFF},
        };
        for (auto [time, status] : readings) {
            now = time;
            QCOMPARE(bus.in(0x379), status);
        }
    }

    void loopbackIsPluggedIntoItsPortOnly()
    {
        SimulatedBus bus;
        buildSimulatedBus(bus, parseSimulatedPorts("378+loopback,278").value());
        bus.out(0x378, 0x00);
        bus.out(0x278, 0x00);
        // Data 0x00 through the loopback gives 0x87, while 278 has no plug and shows the floating
        // 0x7F.
        QCOMPARE(bus.in(0x379), std::uint8_t{0x87});
        QCOMPARE(bus.in(0x279), std::uint8_t{0x7F});
    }

    void plugFaultsReachTheChip()
    {
        SimulatedBus bus;
        buildSimulatedBus(bus, parseSimulatedPorts("378+plug=standard:invert=2-15:stuck1=3-13").value());
        bus.out(0x378, 0x00);
        // Inverted wire 2-15 turns low pin 2 into a high pin 15 (bit 3), and the stuck wire holds
        // pin 13 high (bit 4): 0x87 | 0x08 | 0x10 = 0x9F.
        QCOMPARE(bus.in(0x379), std::uint8_t{0x9F}); // pins 15 and 13 high
        // The data register reads the pin levels, so pin 3 held high shows as bit 1 even though
        // the latch holds 0.
        QCOMPARE(bus.in(0x378), std::uint8_t{0x02}); // pin 3 held high reads back
    }
};

// The tests need no QApplication, so the appless main is enough.
QTEST_APPLESS_MAIN(TestSimulationConfig)
#include "tst_simulationconfig.moc"
