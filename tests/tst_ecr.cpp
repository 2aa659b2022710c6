// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortFixture.h"
#include "TestPrinting.h"
#include "port/Ecr.h"

#include <QTest>

using Log = std::vector<PortAccess>;

namespace {

// A chip that decodes too few address lines: its control register shows up again
// where an ECR would be.
class MirroringBus final : public PortBackend {
public:
    MirroringBus(PortBackend& inner, PortAddress ecr, PortAddress control)
        : m_inner(inner), m_ecr(ecr), m_control(control) {}
    // Any access to the ECR address is sent to the control register, and every other address
    // passes through unchanged.
    std::uint8_t in(PortAddress address) override { return m_inner.in(address == m_ecr ? m_control : address); }
    void out(PortAddress address, std::uint8_t value) override
    {
        m_inner.out(address == m_ecr ? m_control : address, value);
    }

private:
    PortBackend& m_inner;
    PortAddress m_ecr, m_control;
};

// Keeps, in log order, only the accesses made to one address.
Log At(const Log& log, PortAddress address)
{
    Log at;
    for (const PortAccess& access : log) {
        if (access.address == address)
            at.push_back(access);
    }
    return at;
}

} // namespace

class TestEcr : public QObject {
    Q_OBJECT
private slots:
    void detection_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<bool>("present");
        QTest::addColumn<Log>("traffic");
        // Detection follows these steps: read the ECR (0x15), read the control register, write
        // 0x34 to the ECR and read back 0x35, then write the original 0x15 back. Here the ECR is
        // at base+0x402, which is 0xD402.
        QTest::newRow("ECP chip") << "D000:ecp" << true
                                  << Log{R(0xD402, 0x15), R(0xD002, 0x0C), W(0xD402, 0x34), R(0xD402, 0x35),
                                         W(0xD402, 0x15)};
        // With the ECR in a separate block at 0xD008, the ECR is at 0xD00A. The traffic has the
        // same shape as above.
        QTest::newRow("block of its own") << "D000/D008:ecp" << true
                                          << Log{R(0xD00A, 0x15), R(0xD002, 0x0C), W(0xD00A, 0x34),
                                                 R(0xD00A, 0x35), W(0xD00A, 0x15)};
        // An ECR address that reads 0xFF ends detection after that one read, and nothing is
        // written.
        QTest::newRow("no ECR: nothing answers") << "D000:ps2" << false << Log{R(0xD402, 0xFF)};
    }
    void detection()
    {
        QFETCH(QString, machine);
        QFETCH(bool, present);
        QFETCH(Log, traffic);
        PortFixture f(machine.toStdString());
        // The ECR address is taken from the parsed machine entry, so both layouts run through the
        // same call.
        const PortAddress ecr = simulatedPortEntries(parseSimulatedPorts(machine.toStdString()).value())[0].ecrAddress();
        const EcrDetection found = detectEcr(f.session, 0xD000, ecr);
        QCOMPARE(found.present, present);
        QCOMPARE(f.Log(), traffic);
        if (present)
            QCOMPARE(found.value, std::uint8_t{0x15});
    }

    void aMirroredControlRegisterIsNoEcr()
    {
        PortFixture f("D000:ps2");
        f.Chip(0xD000).write(CONTROL_REGISTER, 0x0D); // bits 1-0 as an empty FIFO reads
        // Every access to 0xD402 lands on the control register at 0xD002.
        MirroringBus mirror(f.bus, 0xD402, 0xD002);
        RecordingPort recorder(mirror);
        f.session.setBackend(&recorder);

        QVERIFY(!detectEcr(f.session, 0xD000, 0xD402).present);

        // The ECR and the control register both read 0x0D. The control register is written as 0x0F
        // and reads back 0x0F. The ECR address then also reads 0x0F, which shows it follows the
        // control register and is not a separate register. Finally 0x0D is written back.
        QCOMPARE(recorder.accesses(), (Log{R(0xD402, 0x0D), R(0xD002, 0x0D), W(0xD002, 0x0F), R(0xD002, 0x0F),
                                           R(0xD402, 0x0F), W(0xD002, 0x0D)}));
        // The control register ends with the value it had before detection.
        QCOMPARE(f.Chip(0xD000).controlRegister(), std::uint8_t{0x0D});
    }

    // The first turn of the data lines puts the chip into byte mode; the way out puts
    // back the mode it had, and nothing else.
    void byteModeForTheTestAndBackAtTheEnd_data()
    {
        QTest::addColumn<int>("ecrBefore");
        QTest::addColumn<Log>("toByteMode"); // after detection
        QTest::addColumn<Log>("atTheEnd");
        // The ECR mode sits in bits 7-5. 0x14 is mode 0 and 0x74 is mode 3. The first turn writes
        // 0x35 for mode 1, and the end writes 0x15 or 0x75. An ECR already at 0x34 (mode 1) causes
        // no ECR writes at all.
        QTest::newRow("standard mode") << 0x14 << Log{W(0xD402, 0x35)} << Log{W(0xD402, 0x15)};
        QTest::newRow("ECP mode") << 0x74 << Log{W(0xD402, 0x35)} << Log{W(0xD402, 0x75)};
        QTest::newRow("already byte mode") << 0x34 << Log{} << Log{};
    }
    void byteModeForTheTestAndBackAtTheEnd()
    {
        QFETCH(int, ecrBefore);
        QFETCH(Log, toByteMode);
        QFETCH(Log, atTheEnd);
        PortFixture f("D000:ecp");
        SimulatedChip& chip = f.Chip(0xD000);
        chip.writeEcr(std::uint8_t(ecrBefore));
        // Discovery puts the port in the table. Without that, runBidirTest would not touch its ECR
        // (see portsOutsideTheTableAreLeftAlone).
        f.Discover();
        f.ClearLog();

        QCOMPARE(runBidirTest(f.session, 0xD000), BIDIR_BIT5);

        const Log ecr = At(f.Log(), 0xD402);
        // The first four ECR accesses are detection's read, write, read and write. Whatever comes
        // after them is the switch to byte mode.
        QCOMPARE(Log(ecr.begin() + 4, ecr.end()), toByteMode);
        QCOMPARE(ecrMode(chip.ecrRegister()), 1);
        runBidirTest(f.session, 0xD000); // once found, no second detection
        // A second run adds exactly one ECR access, which shows detection is not repeated.
        QCOMPARE(At(f.Log(), 0xD402).size(), ecr.size() + 1);

        f.ClearLog();
        // An empty list of notes means every ECR was put back.
        QVERIFY(restoreEveryEcr(f.session).empty());
        QCOMPARE(f.Log(), atTheEnd);
        QCOMPARE(chip.ecrRegister(), std::uint8_t(ecrBefore));
        QCOMPARE(chip.ecrRuleBreaks(), 0);
    }

    void standardModeIgnoresTheDirectionBit()
    {
        PortFixture f("D000:ecp");
        SimulatedChip& chip = f.Chip(0xD000);
        chip.write(DATA_REGISTER, 0x5A);
        chip.write(CONTROL_REGISTER, 0x2C);
        QVERIFY(!chip.dataLinesAreInputs());
        QCOMPARE(chip.read(DATA_REGISTER), std::uint8_t{0x5A});
        // With the ECR at 0x34 (byte mode), bit 5 of the control register, set by the 0x2C above,
        // takes effect. The lines float and read 0xFF. In standard mode the latch's 0x5A was still
        // read.
        chip.writeEcr(0x34);
        QVERIFY(chip.dataLinesAreInputs());
        QCOMPARE(chip.read(DATA_REGISTER), std::uint8_t{0xFF});
        chip.writeEcr(0x74);
        // The chip counts this as a rule break and stays in mode 3.
        chip.writeEcr(0x54); // 011 to 010 directly: a chip ignores it
        QCOMPARE(ecrMode(chip.ecrRegister()), 3);
        QCOMPARE(chip.ecrRuleBreaks(), 1);
    }

    // Standard mode would make lines that a device may be driving drive too.
    void linesLeftAsInputsKeepByteMode()
    {
        PortFixture f("D000:ecp");
        f.Discover();
        // The shadow is synced to the chip so that entering input direction keeps the register's
        // other bits.
        f.session.shadows().control = f.Chip(0xD000).controlRegister();
        QCOMPARE(runBidirTest(f.session, 0xD000), BIDIR_BIT5);
        enterInputDirection(f.session, 0xD000, BIDIR_BIT5);
        f.ClearLog();

        // While the lines are inputs, restoring writes nothing and returns one note for this port.
        const std::vector<std::string> notes = restoreEveryEcr(f.session);

        QCOMPARE(f.Log(), Log{});
        QCOMPARE(notes.size(), std::size_t{1});
        QVERIFY(f.Chip(0xD000).dataLinesAreInputs());
    }

    void portsOutsideTheTableAreLeftAlone()
    {
        PortFixture f("D000:ecp");
        // Without discovery the port is not in the table, so its ECR is never accessed.
        runBidirTest(f.session, 0xD000);
        QVERIFY(At(f.Log(), 0xD402).empty());
    }
};

QTEST_APPLESS_MAIN(TestEcr)
#include "tst_ecr.moc"
