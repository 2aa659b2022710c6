// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortFixture.h"
#include "TestPrinting.h"

#include <QTest>

namespace {

// Data lines that can be pulled low but never rise: the 0x00 read-back passes,
// the 0xFF one fails.
class StuckLowBus final : public PortBackend {
public:
    explicit StuckLowBus(PortAddress base) : m_base(base) {}
    // Only the base address answers with 0x00. Every other candidate reads 0xFF and so looks like
    // an empty address.
    std::uint8_t in(PortAddress address) override { return address == m_base ? 0x00 : 0xFF; }
    void out(PortAddress address, std::uint8_t value) override
    {
        if (address == m_base)
            lastWritten = value;
    }
    // Records the last value written to the base address. This shows what a rejected port is left
    // holding.
    std::uint8_t lastWritten = 0;

private:
    PortAddress m_base;
};

// Keeps the log's order, so tests can compare the exact traffic a single address saw.
std::vector<PortAccess> AccessesAt(const std::vector<PortAccess>& log, PortAddress address)
{
    std::vector<PortAccess> at;
    for (const PortAccess& access : log) {
        if (access.address == address)
            at.push_back(access);
    }
    return at;
}

// Lists the bases in the session's own port order, which is the order discovery added them in.
std::vector<PortAddress> Table(const PortSession& session)
{
    std::vector<PortAddress> bases;
    for (int i = 0; i < session.portCount(); ++i)
        bases.push_back(session.portAt(i).base);
    return bases;
}

} // namespace

class TestDiscovery : public QObject {
    Q_OBJECT
private slots:
    void tableAndCurrentPort_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<std::vector<PortAddress>>("table");
        // The expected table follows the order 0x378, 0x278, 0x3BC, whatever order the machine
        // string names the ports in. Upper or lower case, a 0x prefix and a chip suffix are all
        // accepted in the string.
        QTest::newRow("all three") << "3bc,278,378" << std::vector<PortAddress>{0x378, 0x278, 0x3BC};
        QTest::newRow("278 and 3BC") << "3BC:spp,0x278" << std::vector<PortAddress>{0x278, 0x3BC};
        QTest::newRow("3BC alone") << "3bc:bit6" << std::vector<PortAddress>{0x3BC};
        QTest::newRow("378 and 3BC") << "378:spp,3bc:spp" << std::vector<PortAddress>{0x378, 0x3BC};
        QTest::newRow("none") << "none" << std::vector<PortAddress>{};
    }
    void tableAndCurrentPort()
    {
        QFETCH(QString, machine);
        QFETCH(std::vector<PortAddress>, table);
        PortFixture f(machine.toStdString());
        // The table is empty until discoverPorts runs.
        QCOMPARE(f.session.portCount(), 0);

        discoverPorts(f.session);

        QCOMPARE(Table(f.session), table);
        // Every candidate is probed, whatever came before.
        for (PortAddress candidate : PORT_CANDIDATES)
            QVERIFY(!AccessesAt(f.Log(), candidate).empty());
        QCOMPARE(f.session.currentPort(), PortAddress{0}); // choosing the current port is start-up's
    }

    void acceptedPortGetsItsDataBack()
    {
        PortFixture f("378:spp");
        f.Chip(0x378).write(DATA_REGISTER, 0x5A);

        discoverPorts(f.session);

        // An accepted port goes through: read the original 0x5A, write 0x00 and read it back,
        // write 0xFF and read it back, then write the original 0x5A back.
        QCOMPARE(AccessesAt(f.Log(), 0x378), (std::vector<PortAccess>{R(0x378, 0x5A), W(0x378, 0x00), R(0x378, 0x00),
                                                                       W(0x378, 0xFF), R(0x378, 0xFF), W(0x378, 0x5A)}));
        QCOMPARE(f.Chip(0x378).dataLatch(), std::uint8_t{0x5A});
        // Only the data register of a candidate is ever touched.
        QVERIFY(AccessesAt(f.Log(), 0x379).empty());
        QVERIFY(AccessesAt(f.Log(), 0x37A).empty());
    }

    void emptyAddressFailsAtTheZeroReadBack()
    {
        PortFixture f("none");
        discoverPorts(f.session);
        QCOMPARE(f.session.portCount(), 0);
        // An empty address reads 0xFF, so the 0x00 read-back fails. Probing stops after three
        // accesses, and 0xFF is never written.
        for (PortAddress candidate : PORT_CANDIDATES)
            QCOMPARE(AccessesAt(f.Log(), candidate),
                     (std::vector<PortAccess>{R(candidate, 0xFF), W(candidate, 0x00), R(candidate, 0xFF)}));
    }

    void linesThatCannotRiseFailAtTheOnesReadBack()
    {
        // The recorder wraps the stuck bus directly, without the fixture, so the session sees only
        // these lines.
        StuckLowBus stuck(0x278);
        RecordingPort recorder(stuck);
        PortSession session(&recorder);

        discoverPorts(session);

        QCOMPARE(session.portCount(), 0);
        // The 0x00 read-back passes. The 0xFF read-back returns 0x00 and fails, and no restoring
        // write follows.
        QCOMPARE(AccessesAt(recorder.accesses(), 0x278),
                 (std::vector<PortAccess>{R(0x278, 0x00), W(0x278, 0x00), R(0x278, 0x00), W(0x278, 0xFF),
                                          R(0x278, 0x00)}));
        QCOMPARE(stuck.lastWritten, std::uint8_t{0xFF}); // a rejected port is not restored
    }

    // Lines an earlier run left as inputs fail the read-back; one read of the control
    // register finds them. An output port's traffic is the one above.
    void portLeftAsInputIsFoundAgain_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("mode");
        QTest::addColumn<std::vector<PortAccess>>("traffic");
        using V = std::vector<PortAccess>;
        // Lines left as inputs read 0xFF, so the zero read-back fails. The control register at
        // base+2 is then read. A value of 0x2C has bit 5 set, giving mode 1. A value of 0x4C has
        // bit 6 set, giving mode 2. The 0xFF of an empty address has both bits set and is still
        // not taken as a port.
        QTest::newRow("bit 5, lines float high")
            << "378:ps2+input" << 1 << V{R(0x378, 0xFF), W(0x378, 0x00), R(0x378, 0xFF), R(0x37A, 0x2C)};
        QTest::newRow("bit 6, lines float high")
            << "378:bit6+input" << 2 << V{R(0x378, 0xFF), W(0x378, 0x00), R(0x378, 0xFF), R(0x37A, 0x4C)};
        QTest::newRow("empty address: not a port")
            << "none" << 0 << V{R(0x378, 0xFF), W(0x378, 0x00), R(0x378, 0xFF), R(0x37A, 0xFF)};
    }
    void portLeftAsInputIsFoundAgain()
    {
        QFETCH(QString, machine);
        QFETCH(int, mode);
        QFETCH(std::vector<PortAccess>, traffic);
        PortFixture f(machine.toStdString());
        discoverPorts(f.session);
        std::vector<PortAccess> at378;
        for (const PortAccess& access : f.Log()) {
            // Collects the traffic from the data register up to the control register of the 0x378
            // port, in order.
            if (access.address >= 0x378 && access.address <= 0x37A)
                at378.push_back(access);
        }
        QCOMPARE(at378, traffic);
        QCOMPARE(f.session.portCount(), mode ? 1 : 0);
        if (mode)
            QCOMPARE(f.session.portAt(0).inputMode, mode);
    }

    void heldLowLinesPassTheZeroReadBackOnly()
    {
        // A device holding the lines low: 0x00 reads back, 0xFF does not.
        PortFixture f("378:ps2+input");
        auto driver = std::make_shared<LineDriver>();
        driver->driveDataLines(0x00);
        f.Chip(0x378).attach(driver);
        discoverPorts(f.session);
        // At 0x378 the held-low lines pass the zero read-back and fail the ones read-back. The
        // control register then reads 0x2C, which gives mode 1. 0x278 and 0x3BC each fail at the
        // zero read-back and have their control registers read as 0xFF. Candidates are probed in
        // the order 0x378, 0x278, 0x3BC.
        QCOMPARE(f.Log(), (std::vector<PortAccess>{R(0x378, 0x00), W(0x378, 0x00), R(0x378, 0x00), W(0x378, 0xFF),
                                                  R(0x378, 0x00), R(0x37A, 0x2C), R(0x278, 0xFF), W(0x278, 0x00),
                                                  R(0x278, 0xFF), R(0x27A, 0xFF), R(0x3BC, 0xFF), W(0x3BC, 0x00),
                                                  R(0x3BC, 0xFF), R(0x3BE, 0xFF)}));
        QCOMPARE(f.session.portAt(0).inputMode, BIDIR_BIT5);
        // Discovery only reads the control register here, so the register keeps its 0x2C.
        QCOMPARE(f.Chip(0x378).controlRegister(), std::uint8_t{0x2C}); // never turned
    }
};

QTEST_APPLESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
