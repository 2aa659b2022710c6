// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeParportDriver.h"
#include "PortFixture.h"
#include "TestPrinting.h"
#include "port/Bidirectional.h"
#include "port/PpdevBackend.h"

#include <QTest>

namespace {

// These paths are the keys of the fake driver's device map and the names given to attach().
const QString PARPORT0 = QStringLiteral("/dev/parport0");
const QString PARPORT1 = QStringLiteral("/dev/parport1");

// A ppdev port at 0x378 on a fake driver, with its claim already in the log.
struct PpdevFixture {
    // Members are built in declaration order: the backend uses the driver, the recorder wraps the
    // backend, and the session reads through the recorder.
    FakeParportDriver driver;
    PpdevBackend backend{driver};
    RecordingPort recorder{backend};
    PortSession session{&recorder};

    explicit PpdevFixture(bool attach = true)
    {
        // An empty device entry has no error codes set, so open, exclusive use and claim all
        // succeed.
        driver.devices[PARPORT0] = {};
        if (attach) {
            backend.attach(PARPORT0.toStdString(), 0x378);
            // The claim's calls are cleared, so each test sees only the requests its own accesses
            // make.
            driver.calls.clear();
        }
    }
};

// Runs "r0", "w2=2C", ... on the port at 0x378; each read adds "= value" to the log.
void RunScript(PpdevFixture& f, const QString& script)
{
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The digit after the letter is the register offset. For example, "w2=2C" addresses
        // 0x378+2 = 0x37A, and the text after "=" (from index 3) is parsed as hex, giving 0x2C.
        const PortAddress address = static_cast<PortAddress>(0x378 + step.mid(1, 1).toInt());
        if (step.startsWith(QLatin1Char('r'))) {
            // The read's result is logged after the driver requests it caused, so it lands in the
            // same list in order.
            f.driver.calls << QStringLiteral("= %1").arg(FakeParportDriver::hex(f.session.read(address)));
        } else {
            f.session.write(address, static_cast<std::uint8_t>(step.mid(3).toUInt(nullptr, 16)));
        }
    }
}

} // namespace

class TestPpdev : public QObject {
    Q_OBJECT
private slots:
    // Each register access becomes the driver requests in the right column, and only those.
    void registerAccess_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("data read") << "r0" << QStringList{"PPRDATA", "= 00"};
        QTest::newRow("status read") << "r1" << QStringList{"PPRSTATUS", "= 7F"};
        QTest::newRow("control read: the driver's lines") << "r2" << QStringList{"PPRCONTROL", "= 0C"};
        QTest::newRow("data write") << "w0=A5 r0" << QStringList{"PPWDATA A5", "PPRDATA", "= A5"};
        // A write to the status register sends nothing to the driver.
        QTest::newRow("status write is dropped") << "w1=00" << QStringList{};
        QTest::newRow("control lines") << "w2=0B r2" << QStringList{"PPWCONTROL 0B", "PPRCONTROL", "= 0B"};
        // 0x4C loses bit 6 (0x40) and is sent as 0x0C. 0x9C loses bits 7 and 4 (0x80 and 0x10) and
        // also becomes 0x0C.
        QTest::newRow("bit 6 dropped") << "w2=4C r2" << QStringList{"PPWCONTROL 0C", "PPRCONTROL", "= 0C"};
        QTest::newRow("bits 4 and 7 dropped") << "w2=9C" << QStringList{"PPWCONTROL 0C"};
        // Bit 5 is not sent with the control lines; it becomes PPDATADIR 1, after which the data
        // read gives FF while the control read still shows 2C.
        QTest::newRow("bit 5 turns the data lines")
            << "w0=12 w2=2C r0 r2"
            << QStringList{"PPWDATA 12", "PPWCONTROL 0C", "PPDATADIR 1", "PPRDATA", "= FF", "PPRCONTROL", "= 2C"};
        // The control lines are written first and the direction after them, and only on a change:
        // 24 sets it, 25 keeps it, 05 clears it, and 04 leaves it clear.
        QTest::newRow("direction only when it changes")
            << "w2=24 w2=25 w2=05 w2=04"
            << QStringList{"PPWCONTROL 04", "PPDATADIR 1", "PPWCONTROL 05", "PPWCONTROL 05", "PPDATADIR 0",
                           "PPWCONTROL 04"};
        // 0x44 drops bit 6 and sends 04 with no direction call, since the lines were already
        // outputs.
        QTest::newRow("mode 2 leave sequence, as the driver allows")
            << "w2=44 w2=24 w2=04" << QStringList{"PPWCONTROL 04", "PPWCONTROL 04", "PPDATADIR 1", "PPWCONTROL 04",
                                                  "PPDATADIR 0"};
        // Offset 3 is beyond the port: the read gives FF without a request, and the write is
        // dropped.
        QTest::newRow("beyond the port: nothing asked") << "r3 w3=00" << QStringList{"= FF"};
    }
    void registerAccess()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, calls);
        PpdevFixture f;
        RunScript(f, script);
        QCOMPARE(f.driver.calls, calls);
    }

    void attach_data()
    {
        QTest::addColumn<int>("openError");
        QTest::addColumn<int>("exclError");
        QTest::addColumn<int>("claimError");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("calls");
        using O = PpdevOutcome;
        // A full claim is open, then PPEXCL, then PPCLAIM.
        QTest::newRow("claimed") << 0 << 0 << 0 << int(O::Claimed)
                                 << QStringList{"open /dev/parport0", "PPEXCL", "PPCLAIM"};
        // When open fails there is nothing to close: ENOENT and ENXIO count as Missing, and EACCES
        // as Denied.
        QTest::newRow("no device") << ENOENT << 0 << 0 << int(O::Missing)
                                   << QStringList{"open /dev/parport0 -> ENOENT"};
        QTest::newRow("no port behind it") << ENXIO << 0 << 0 << int(O::Missing)
                                           << QStringList{"open /dev/parport0 -> ENXIO"};
        QTest::newRow("not in group lp") << EACCES << 0 << 0 << int(O::Denied)
                                         << QStringList{"open /dev/parport0 -> EACCES"};
        // A refused claim closes the descriptor, here 3. EBUSY and ENXIO from PPCLAIM both count
        // as Busy.
        QTest::newRow("held by another program")
            << 0 << 0 << EBUSY << int(O::Busy)
            << QStringList{"open /dev/parport0", "PPEXCL", "PPCLAIM -> EBUSY", "close 3"};
        QTest::newRow("registered by lp") << 0 << 0 << ENXIO << int(O::Busy)
                                          << QStringList{"open /dev/parport0", "PPEXCL", "PPCLAIM -> ENXIO", "close 3"};
        // A refused PPEXCL counts as Failed and also closes the descriptor.
        QTest::newRow("exclusive use refused") << 0 << EINVAL << 0 << int(O::Failed)
                                               << QStringList{"open /dev/parport0", "PPEXCL -> EINVAL", "close 3"};
    }
    void attach()
    {
        QFETCH(int, openError);
        QFETCH(int, exclError);
        QFETCH(int, claimError);
        QFETCH(int, outcome);
        QFETCH(QStringList, calls);
        PpdevFixture f(false);
        f.driver.devices[PARPORT0] = {openError, exclError, claimError};

        const PpdevClaim claim = f.backend.attach(PARPORT0.toStdString(), 0x378);

        QCOMPARE(int(claim.outcome), outcome);
        // The reported error is the first nonzero of the three stages, in the order they run.
        QCOMPARE(claim.error, openError ? openError : exclError ? exclError : claimError);
        QCOMPARE(f.driver.calls, calls);
        // Only a claimed port is kept; otherwise the backend stays empty and no device path is
        // recorded.
        QCOMPARE(f.backend.empty(), claim.outcome != PpdevOutcome::Claimed);
        QCOMPARE(f.backend.devicePath(0x378), claim.outcome == PpdevOutcome::Claimed ? PARPORT0.toStdString() : "");
        // A refused port is not touched and leaves nothing open.
        QCOMPARE(f.driver.OpenCount(), claim.outcome == PpdevOutcome::Claimed ? 1u : 0u);
    }

    // Two ports, each reached through its own device; the end releases both once and writes nothing.
    void twoPortsAndTheRelease()
    {
        PpdevFixture f(false);
        f.driver.devices[PARPORT1] = {};
        // The first attach takes descriptor 3 and the second takes 4, matching the two close calls
        // below. PARPORT1's latch is 0x5A, so the read of 0x378 reaches the second device.
        f.driver.devices[PARPORT1].latch = 0x5A;
        QCOMPARE(f.backend.attach(PARPORT0.toStdString(), 0x278).outcome, PpdevOutcome::Claimed);
        QCOMPARE(f.backend.attach(PARPORT1.toStdString(), 0x378).outcome, PpdevOutcome::Claimed);
        QCOMPARE(f.backend.devicePath(0x378), PARPORT1.toStdString());
        f.driver.calls.clear();

        QCOMPARE(f.session.read(0x378), std::uint8_t{0x5A});
        // 0x27A is the control register of the port at 0x278, so it goes to parport0.
        f.session.write(0x27A, 0x01);
        f.backend.releaseAll();
        // The second releaseAll adds no requests, so each device is released and closed exactly
        // once.
        f.backend.releaseAll();
        QCOMPARE(f.driver.calls, (QStringList{"PPRDATA", "PPWCONTROL 01", "PPRELEASE", "close 3", "PPRELEASE", "close 4"}));
        QCOMPARE(f.driver.OpenCount(), 0u);
        // Once released, the port reads as 0xFF with no request made.
        QCOMPARE(f.session.read(0x378), std::uint8_t{0xFF});
    }

    void releasedWhenTheBackendGoes()
    {
        FakeParportDriver driver;
        driver.devices[PARPORT0] = {};
        {
            PpdevBackend backend(driver);
            backend.attach(PARPORT0.toStdString(), 0x3BC);
        }
        // The first three calls are the claim; destroying the backend adds the release and the
        // close.
        QCOMPARE(driver.calls.mid(3), (QStringList{"PPRELEASE", "close 3"}));
    }

    // The driver keeps the interrupt bit: nothing to read or write for it.
    void interruptBitIsTheDriversOwn()
    {
        PpdevFixture f;
        // Neither the driver nor the recorder sees any access for the interrupt bit.
        f.session.disableInterrupt(0x378);
        QCOMPARE(f.driver.calls, QStringList{});
        QCOMPARE(f.recorder.accesses(), std::vector<PortAccess>{});
    }

    // The bidirectional test through the driver: bit 5 becomes PPDATADIR and is found;
    // a port whose lines never turn fails without trying bit 6, which cannot be set.
    void bidirectionalTest_data()
    {
        QTest::addColumn<bool>("turns");
        QTest::addColumn<int>("mode");
        QTest::addColumn<std::vector<PortAccess>>("traffic");
        using V = std::vector<PortAccess>;
        // Read data 3C and control 0C, then set bit 5. Data now reads FF, and writes of FF and 00
        // both read back FF, so the lines are inputs. Control 0C and data 3C are then restored.
        QTest::newRow("lines turn: mode 1")
            << true << 1
            << V{R(0x378, 0x3C), R(0x37A, 0x0C), W(0x37A, 0x2C), R(0x378, 0xFF), W(0x378, 0xFF), R(0x378, 0xFF),
                 W(0x378, 0x00), R(0x378, 0xFF), W(0x37A, 0x0C), W(0x378, 0x3C)};
        // Data still reads 3C after bit 5 is set, and FF written reads back FF, so the lines
        // drive; both registers are restored with no bit 6 attempt.
        QTest::newRow("lines stay outputs: none, bit 6 not tried")
            << false << 0
            << V{R(0x378, 0x3C), R(0x37A, 0x0C), W(0x37A, 0x2C), R(0x378, 0x3C), W(0x378, 0xFF), R(0x378, 0xFF),
                 W(0x37A, 0x0C), W(0x378, 0x3C)};
    }
    void bidirectionalTest()
    {
        QFETCH(bool, turns);
        QFETCH(int, mode);
        QFETCH(std::vector<PortAccess>, traffic);
        PpdevFixture f;
        FakeParportDriver::Device& chip = f.driver.devices[PARPORT0];
        chip.latch = 0x3C;
        chip.turns = turns;

        QCOMPARE(runBidirTest(f.session, 0x378), mode);
        QCOMPARE(f.recorder.accesses(), traffic);
        // The latch is back at 0x3C and the direction is back to output after either outcome.
        QCOMPARE(chip.latch, std::uint8_t{0x3C});
        QVERIFY(!chip.reverse);
    }

    void capabilitiesReachTheCodeAbove()
    {
        PpdevFixture f;
        const PortCapabilities can = f.session.capabilities();
        // Through ppdev, none of the three capabilities is reported.
        QVERIFY(!can.setsControlBit6);
        QVERIFY(!can.drivesInterruptBit);
        QVERIFY(!can.readsControlHighBits);
        QCOMPARE(f.session.backend().devicePath(0x378), PARPORT0.toStdString());
        f.session.setBackend(nullptr);
        // Without a backend, the session reports bit 6 as settable again.
        QVERIFY(f.session.capabilities().setsControlBit6);
    }
};

QTEST_GUILESS_MAIN(TestPpdev)
#include "tst_ppdev.moc"
