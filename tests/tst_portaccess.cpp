// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortFixture.h"
#include "TestPrinting.h"

#include <QTest>

class TestPortAccess : public QObject {
    Q_OBJECT
private slots:
    void testBit_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("bit");
        QTest::addColumn<bool>("expected");
        QTest::newRow("bit 7 of 0x80") << 0x80 << 7 << true;
        QTest::newRow("bit 7 of 0x7F") << 0x7F << 7 << false;
        QTest::newRow("bit 0 of 0x01") << 0x01 << 0 << true;
        QTest::newRow("bit 0 of 0xFE") << 0xFE << 0 << false;
        QTest::newRow("bit 4 of 0x10") << 0x10 << 4 << true;
    }
    void testBit()
    {
        QFETCH(int, value);
        QFETCH(int, bit);
        QFETCH(bool, expected);
        // The table column is an int, so the value is narrowed to a byte before the call; the rows
        // expect bit 0 to be the lowest bit, so 0x01 has bit 0 set and 0xFE does not.
        QCOMPARE(::testBit(static_cast<std::uint8_t>(value), bit), expected);
    }

    void everyCallIsOneAccessInOrder()
    {
        PortFixture f("378:spp");
        f.session.write(0x378, 0x5A);
        QCOMPARE(f.session.read(0x378), std::uint8_t{0x5A});
        // The control register at base+2 is read here without ever being written, and the test
        // expects 0x0C from it.
        QCOMPARE(f.session.read(0x37A), std::uint8_t{0x0C});
        // A read of a value just written is still logged as its own access, with the value it
        // returned, so three calls give exactly three entries in call order.
        QCOMPARE(f.Log(), (std::vector<PortAccess>{W(0x378, 0x5A), R(0x378, 0x5A), R(0x37A, 0x0C)}));
    }

    void disablePortInterrupt_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("written");
        // Each row is the control byte before the call and the byte expected to be written back.
        // 0xFF becomes 0xEF and 0x10 becomes 0x00, so only bit 4 is cleared. 0x04 already has bit
        // 4 clear, yet it is still written back unchanged.
        QTest::newRow("all set") << 0xFF << 0xEF;
        QTest::newRow("already clear") << 0x04 << 0x04;
        QTest::newRow("only bit 4") << 0x10 << 0x00;
    }
    void disablePortInterrupt()
    {
        QFETCH(int, before);
        QFETCH(int, written);
        PortFixture f("3bc:spp");
        f.Chip(0x3BC).write(CONTROL_REGISTER, static_cast<std::uint8_t>(before));
        // The shadows get distinct values so the checks below show that disableInterrupt leaves
        // every shadow as it was.
        f.session.shadows().control = 0x21;
        f.session.shadows().data = 0x22;
        f.session.shadows().status = 0x23;

        f.session.disableInterrupt(0x3BC);

        // A read-modify-write of the control register at base+2 (0x3BC + 2 = 0x3BE): one read,
        // then one write, and nothing else.
        QCOMPARE(f.Log(), (std::vector<PortAccess>{R(0x3BE, static_cast<std::uint8_t>(before)),
                                                   W(0x3BE, static_cast<std::uint8_t>(written))}));
        QCOMPARE(f.session.shadows().control, std::uint8_t{0x21});
        QCOMPARE(f.session.shadows().data, std::uint8_t{0x22});
        QCOMPARE(f.session.shadows().status, std::uint8_t{0x23});
    }

    void aNewSessionStartsWithClearShadows()
    {
        const PortSession session;
        QCOMPARE(session.shadows().data, std::uint8_t{0});
        QCOMPARE(session.shadows().status, std::uint8_t{0});
        QCOMPARE(session.shadows().control, std::uint8_t{0});
        QCOMPARE(session.currentPort(), PortAddress{0});
        QCOMPARE(session.portCount(), 0);
    }

    void noBackendMeansAnEmptyBus()
    {
        PortSession session;
        // A session built with no backend drops the write, and its read gives 0xFF, as an empty
        // bus would.
        session.write(0x378, 0x00);
        QCOMPARE(session.read(0x378), std::uint8_t{0xFF});
        PortFixture f("378:spp");
        // After the backend is removed, neither the write nor the read reaches the fixture's
        // recorder, so its log stays empty.
        f.session.setBackend(nullptr);
        f.session.write(0x378, 0x5A);
        QCOMPARE(f.session.read(0x378), std::uint8_t{0xFF});
        QVERIFY(f.Log().empty());
    }

    void traceFormat()
    {
        // "read" is padded with a second space so the address column lines up with "write" lines.
        QCOMPARE(formatAccess(R(0x379, 0x7F)), std::string("read  0x379 -> 0x7F"));
        QCOMPARE(formatAccess(W(0x3BE, 0x0C)), std::string("write 0x3BE <- 0x0C"));
    }
};

QTEST_APPLESS_MAIN(TestPortAccess)
#include "tst_portaccess.moc"
