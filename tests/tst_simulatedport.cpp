// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortFixture.h"

#include <QTest>

namespace {

// Shorthands for reading the data and status registers through the chip's register interface.
std::uint8_t Data(SimulatedChip& chip) { return chip.read(DATA_REGISTER); }
std::uint8_t Status(SimulatedChip& chip) { return chip.read(STATUS_REGISTER); }

} // namespace

// Each slot builds its own SimulatedChip or SimulatedBus, so no state carries over from one test
// to the next.
class TestSimulatedPort : public QObject {
    Q_OBJECT
private slots:
    // Which control values turn the data lines around, per kind of chip.
    void dataDirection_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("control");
        QTest::addColumn<bool>("input");
        // The kinds are stored as plain ints because the columns are declared as int;
        // dataDirection casts them back to SimChipKind.
        const int spp = int(SimChipKind::OutputOnly), ps2 = int(SimChipKind::Bit5Direction),
                  bit6 = int(SimChipKind::Bit6Direction);
        // An OutputOnly chip ignores both direction bits. Bit5Direction turns around only on bit
        // 5. Bit6Direction turns around only when bit 6 is set with bit 5 clear, so 0x60 leaves
        // the lines as outputs.
        QTest::newRow("spp, bit 5") << spp << 0x20 << false;
        QTest::newRow("spp, bit 6") << spp << 0x40 << false;
        QTest::newRow("ps2, clear") << ps2 << 0x0C << false;
        QTest::newRow("ps2, bit 5") << ps2 << 0x2C << true;
        QTest::newRow("ps2, bit 6") << ps2 << 0x4C << false;
        QTest::newRow("bit6, bit 6") << bit6 << 0x40 << true;
        QTest::newRow("bit6, bits 5 and 6") << bit6 << 0x60 << false;
        QTest::newRow("bit6, bit 5") << bit6 << 0x20 << false;
    }
    void dataDirection()
    {
        QFETCH(int, kind);
        QFETCH(int, control);
        QFETCH(bool, input);
        SimulatedChip chip(static_cast<SimChipKind>(kind));
        // The latch is loaded with 0x3C before the direction changes, so a read can tell the latch
        // (0x3C) apart from floating pull-ups (0xFF).
        chip.write(DATA_REGISTER, 0x3C);
        chip.write(CONTROL_REGISTER, static_cast<std::uint8_t>(control));
        QCOMPARE(chip.dataLinesAreInputs(), input);
        // In input nothing drives the lines, so the pull-ups win; in output the latch reads back.
        QCOMPARE(Data(chip), std::uint8_t(input ? 0xFF : 0x3C));
        // The control register reads back exactly what was written, even direction bits that this
        // kind of chip ignores.
        QCOMPARE(chip.read(CONTROL_REGISTER), std::uint8_t(control));
    }

    void inputReadsTheLevelsOutside()
    {
        SimulatedChip chip(SimChipKind::Bit5Direction);
        // The driver is shared, so later changes to its levels reach the chip it is attached to
        // without attaching it again.
        auto driver = std::make_shared<LineDriver>();
        chip.attach(driver);
        driver->driveDataLines(0xA5);
        chip.write(DATA_REGISTER, 0x00);
        QCOMPARE(Data(chip), std::uint8_t{0x00}); // output: the port wins
        // Bit 5 turns the Bit5Direction chip's lines into inputs, so the driver's 0xA5 now shows
        // through instead of the latch's 0x00.
        chip.write(CONTROL_REGISTER, 0x20);
        QCOMPARE(Data(chip), std::uint8_t{0xA5});
        driver->release(2);
        QCOMPARE(Data(chip), std::uint8_t{0xA5}); // pin 2 floats high: bit 0 stays 1
        // Pin 9 is data bit 7, so pulling it low gives 0xA5 & ~0x80 = 0x25.
        driver->setLevel(9, false);
        QCOMPARE(Data(chip), std::uint8_t{0x25});
    }

    void statusShowsThePinsWithBit7Inverted()
    {
        SimulatedChip chip(SimChipKind::OutputOnly);
        // The five status pins float high, so bits 3 to 6 read 1 and the inverted bit 7 reads 0.
        // Bits 0 to 2 read 1 as well, which gives 0x7F.
        QCOMPARE(Status(chip), std::uint8_t{0x7F}); // nothing attached: inputs float high
        auto driver = std::make_shared<LineDriver>();
        chip.attach(driver);
        for (int pin : {10, 11, 12, 13, 15})
            driver->setLevel(pin, false);
        // Pins 15, 13, 12 and 10 are bits 3, 4, 5 and 6, and all read 0. Low pin 11 sets the
        // inverted bit 7, and bits 0 to 2 stay 0x07, giving 0x87.
        QCOMPARE(Status(chip), std::uint8_t{0x87});
        // Bits 0 to 2 come from these flag bits and not from any pin, so clearing them leaves only
        // bit 7.
        chip.setStatusFlagBits(0x00);
        QCOMPARE(Status(chip), std::uint8_t{0x80});
        // With pin 11 high, the inverted bit 7 clears as well, so every status bit is 0.
        driver->setLevel(11, true);
        QCOMPARE(Status(chip), std::uint8_t{0x00});
    }

    void loopbackPlugWiresDataToStatus_data()
    {
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("status");
        // Data bits 0..4 (pins 2..6) reach status bits 3, 4, 5, 6 and inverted 7.
        QTest::newRow("all low") << 0x00 << 0x87;
        QTest::newRow("all high") << 0x1F << 0x7F;
        QTest::newRow("pin 2 -> 15") << 0x01 << 0x8F;
        QTest::newRow("pin 3 -> 13") << 0x02 << 0x97;
        QTest::newRow("pin 4 -> 12") << 0x04 << 0xA7;
        QTest::newRow("pin 5 -> 10") << 0x08 << 0xC7;
        QTest::newRow("pin 6 -> 11") << 0x10 << 0x07;
        // Data bits 5 to 7 reach no status pin, so the result matches the all-low row.
        QTest::newRow("pins 7-9 unwired") << 0xE0 << 0x87;
    }
    void loopbackPlugWiresDataToStatus()
    {
        QFETCH(int, data);
        QFETCH(int, status);
        SimulatedChip chip(SimChipKind::Bit5Direction);
        chip.attach(std::make_shared<LoopbackPlug>());
        chip.write(DATA_REGISTER, static_cast<std::uint8_t>(data));
        QCOMPARE(Status(chip), std::uint8_t(status));
    }

    void controlPinsFollowTheirInverters()
    {
        SimulatedChip chip(SimChipKind::OutputOnly);
        chip.write(CONTROL_REGISTER, 0x00);
        const PinLevels low = chip.lineLevels();
        // With control 0x00, pins 1, 14 and 17 are high and pin 16 is low. Setting all four low
        // bits flips each of them, so three pins are inverted from their bits and pin 16 follows
        // its bit.
        QVERIFY(low & pinBit(1));
        QVERIFY(low & pinBit(14));
        QVERIFY(!(low & pinBit(16)));
        QVERIFY(low & pinBit(17));
        chip.write(CONTROL_REGISTER, 0x0F);
        const PinLevels high = chip.lineLevels();
        QVERIFY(!(high & pinBit(1)));
        QVERIFY(!(high & pinBit(14)));
        QVERIFY(high & pinBit(16));
        QVERIFY(!(high & pinBit(17)));
    }

    void emptyAddressesReadOnesAndDropWrites()
    {
        SimulatedBus bus;
        bus.addChip(0x278, SimChipKind::OutputOnly);
        // Nothing sits at 0x378, and 0x27B lies past the chip's three registers at 0x278 to 0x27A.
        // Both writes are lost and both reads give 0xFF.
        bus.out(0x378, 0x00);
        bus.out(0x27B, 0x00);
        QCOMPARE(bus.in(0x378), std::uint8_t{0xFF});
        QCOMPARE(bus.in(0x27B), std::uint8_t{0xFF});
        bus.out(0x27A, 0x04);
        QCOMPARE(bus.in(0x27A), std::uint8_t{0x04});
        bus.out(0x279, 0x00); // status is read-only
        // The write was dropped, so status still shows the unattached 0x7F.
        QCOMPARE(bus.in(0x279), std::uint8_t{0x7F});
    }
};

// The tests need no QApplication, so the appless main is enough.
QTEST_APPLESS_MAIN(TestSimulatedPort)
#include "tst_simulatedport.moc"
