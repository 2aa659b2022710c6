// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortFixture.h"
#include "TestPrinting.h"
#include "port/Bidirectional.h"

#include <QTest>

class TestDirection : public QObject {
    Q_OBJECT
private slots:
    // Each switch writes only the shadow, with bits 0-4 and 7 as it holds them.
    void sequences_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("shadow");
        QTest::addColumn<std::vector<PortAccess>>("enter");
        QTest::addColumn<std::vector<PortAccess>>("leave");
        using V = std::vector<PortAccess>;
        // Entering mode 1 sets bit 5 on the shadow, so 0x8B becomes 0xAB. Leaving clears it again,
        // giving 0x8B. Bits 0-4 and 7 pass through unchanged.
        QTest::newRow("mode 1") << 1 << 0x8B << V{W(0x27A, 0xAB)} << V{W(0x27A, 0x8B)};
        QTest::newRow("mode 1, bit 6 kept") << 1 << 0x44 << V{W(0x27A, 0x64)} << V{W(0x27A, 0x44)};
        // In mode 2, entering sets bit 6 and clears bit 5: 0x9B becomes 0xDB, and 0x25 becomes
        // 0x45. Leaving takes two writes. The first sets bit 5 and clears bit 6 (0xBB). The second
        // clears bit 5 (0x9B).
        QTest::newRow("mode 2") << 2 << 0x9B << V{W(0x27A, 0xDB)} << V{W(0x27A, 0xBB), W(0x27A, 0x9B)};
        QTest::newRow("mode 2, bit 5 set before") << 2 << 0x25 << V{W(0x27A, 0x45)} << V{W(0x27A, 0x25), W(0x27A, 0x05)};
        // Mode 0 and any unlisted mode such as 3 cause no port traffic, either entering or
        // leaving.
        QTest::newRow("no mode") << 0 << 0x0C << V{} << V{};
        QTest::newRow("unknown mode") << 3 << 0x0C << V{} << V{};
    }
    void sequences()
    {
        QFETCH(int, mode);
        QFETCH(int, shadow);
        QFETCH(std::vector<PortAccess>, enter);
        QFETCH(std::vector<PortAccess>, leave);
        PortFixture f("278:bit6");
        // The register is never read first, so what it holds does not matter.
        f.Chip(0x278).write(CONTROL_REGISTER, 0xFF);
        // The shadow is set directly rather than read from the chip, so the expected writes come
        // from this value and not from the 0xFF in the register.
        f.session.shadows().control = static_cast<std::uint8_t>(shadow);

        enterInputDirection(f.session, 0x278, mode);
        QCOMPARE(f.Log(), enter);
        // The log is cleared so that the leave traffic is compared on its own.
        f.ClearLog();
        leaveInputDirection(f.session, 0x278, mode);
        QCOMPARE(f.Log(), leave);
        // Leaving always ends with both direction bits low for mode 2, bit 5 low for mode 1.
        if (mode == 2)
            QCOMPARE(f.session.shadows().control & 0x60, 0);
        if (mode == 1)
            QCOMPARE(f.session.shadows().control & 0x20, 0);
    }

    // The simulated chip has to follow the shadow's direction bit. While its lines are inputs they
    // float, so a read gives 0xFF. Once they are outputs again, the 0x12 held in the latch reads
    // back.
    void switchingTurnsTheSimulatedLinesAround()
    {
        PortFixture f("378:bit6");
        SimulatedChip& chip = f.Chip(0x378);
        chip.write(DATA_REGISTER, 0x12);
        // The shadow is first synced to the chip's real control register, so entering and leaving
        // keep the register's other bits as they are.
        f.session.shadows().control = chip.controlRegister();
        enterInputDirection(f.session, 0x378, BIDIR_BIT6);
        QVERIFY(chip.dataLinesAreInputs());
        QCOMPARE(f.session.read(0x378), std::uint8_t{0xFF});
        leaveInputDirection(f.session, 0x378, BIDIR_BIT6);
        QVERIFY(!chip.dataLinesAreInputs());
        QCOMPARE(f.session.read(0x378), std::uint8_t{0x12});
    }
};

QTEST_APPLESS_MAIN(TestDirection)
#include "tst_direction.moc"
