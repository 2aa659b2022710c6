// SPDX-License-Identifier: GPL-3.0-or-later
#include "kelvaro/Version.h"
#include "WindowFixture.h"
#include "ModalDriver.h"
#include "TestPrinting.h"
#include "port/Ecr.h"
#include "ui/BidirTestDialog.h"
#include "ui/PortSelectDialog.h"

#include <QListWidget>

namespace {

// These are the board's pin numbers for data bits 0 to 7. For example, a data value of 0x3C sets
// bits 2 to 5, which are pins 4 to 7.
const QList<int> DATA = {2, 3, 4, 5, 6, 7, 8, 9};

// Runs the test dialog: "Start the test" as often as asked, then "Main Menu".
void RunTestDialog(MainWindow& board, int runs = 1)
{
    // The handler is registered before the action is triggered, because the dialog is modal and
    // the trigger only returns once the dialog has closed.
    WhenModalOpens<BidirTestDialog>([runs](BidirTestDialog* dialog) {
        for (int i = 0; i < runs; ++i)
            ClickButton(dialog, QStringLiteral("Start the test"));
        ClickButton(dialog, QStringLiteral("Main Menu"));
    });
    board.bidirTestAction()->trigger();
}

// Chooses a port in the port dialog (row -1: leaves it with nothing selected).
void ChoosePort(MainWindow& board, int row, bool confirm = true)
{
    WhenModalOpens<PortSelectDialog>([row, confirm](PortSelectDialog* dialog) {
        QListWidget* list = dialog->findChild<QListWidget*>();
        if (row < 0)
            list->clearSelection();
        else
            list->setCurrentRow(row);
        ClickButton(dialog, confirm ? QStringLiteral("OK") : QStringLiteral("Cancel"));
    });
    board.changePortAction()->trigger();
}

// Holds whether the bidirectional test action and the in/out action are enabled.
struct MenuState {
    bool test;
    bool inOut;
};

MenuState Menu(const MainWindow& board)
{
    return {board.bidirTestAction()->isEnabled(), board.inOutAction()->isEnabled()};
}

} // namespace

class TestBidirFlow : public QObject {
    Q_OBJECT
private slots:
    void fromUntestedThroughInAndOutToAnotherPort()
    {
        // The fixture has two ports. Row 0 of the port dialog is the bit6 chip at 378, and row 1
        // is the spp chip at 278.
        WindowFixture f("378:bit6,278:spp");
        MainWindow& board = f.View();
        SimulatedChip& chip = f.Chip();
        auto outside = std::make_shared<LineDriver>();
        chip.attach(outside);
        QCOMPARE(Menu(board).test, true);
        QCOMPARE(Menu(board).inOut, false);

        RunTestDialog(board);
        // Mode 2 is the bit6 chip's mode. After a successful test, the test action is disabled and
        // the in/out action is enabled.
        QCOMPARE(f.port.session.direction().mode, 2);
        QCOMPARE(board.windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port 378 (simulated) - Bidirectional - Out"));
        QCOMPARE(Menu(board).test, false);
        QCOMPARE(Menu(board).inOut, true);
        QVERIFY(board.isPolling());

        // In: title first, one control write from the shadow, one data read.
        f.port.session.shadows().control = 0x8B; // as if pins 1, 14 and 17 had been clicked
        chip.write(CONTROL_REGISTER, 0x8B);
        outside->driveDataLines(0x3C);
        f.port.ClearLog();
        board.inOutAction()->trigger();
        QCOMPARE(board.windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port 378 (simulated) - Bidirectional - In"));
        // The shadow 0x8B gains 0x40 and is written as 0xCB. The single data read returns 0x3C,
        // which shows as pins 4 to 7 high.
        QCOMPARE(f.port.Log(), (std::vector<PortAccess>{W(0x37A, 0xCB), R(0x378, 0x3C)}));
        QCOMPARE(f.ShownLevels(DATA), (QList<int>{0, 0, 1, 1, 1, 1, 0, 0}));
        QVERIFY(board.isPolling());

        // Data clicks are ignored; control clicks keep the lines in input.
        f.port.ClearLog();
        f.Click(5);
        QCOMPARE(f.port.Log(), std::vector<PortAccess>{});
        f.Click(16);
        // Clicking pin 16 adds 0x04 to 0xCB, giving 0xCF. Bit 6 stays set, so the data lines
        // remain inputs.
        QCOMPARE(f.port.Log(), (std::vector<PortAccess>{W(0x37A, 0xCF)}));
        QVERIFY(chip.dataLinesAreInputs());

        // What the outside drives shows within one poll.
        outside->driveDataLines(0x81);
        // 0x81 sets bits 0 and 7, so pins 2 and 9 show high. QTRY_COMPARE waits for the next poll
        // to read it.
        QTRY_COMPARE(f.ShownLevels(DATA), (QList<int>{1, 0, 0, 0, 0, 0, 0, 1}));

        // Out: bit 5 up for one write while bit 6 drops, then both low; data read back.
        chip.write(DATA_REGISTER, 0x55);
        f.port.ClearLog();
        board.inOutAction()->trigger();
        QCOMPARE(board.windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port 378 (simulated) - Bidirectional - Out"));
        // 0xCF becomes 0xAF, with bit 6 cleared and bit 5 set, and then 0x8F, with both cleared.
        // The read returns the latched 0x55, which alternates 1 and 0 from pin 2.
        QCOMPARE(f.port.Log(), (std::vector<PortAccess>{W(0x37A, 0xAF), W(0x37A, 0x8F), R(0x378, 0x55)}));
        QCOMPARE(f.ShownLevels(DATA), (QList<int>{1, 0, 1, 0, 1, 0, 1, 0}));

        // A confirmed change of port brings back the untested state for the new port.
        f.port.ClearLog();
        ChoosePort(board, 1);
        QCOMPARE(f.port.session.currentPort(), PortAddress{0x278});
        QCOMPARE(board.windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port 278 (simulated)"));
        QCOMPARE(f.port.session.direction().mode, 0);
        QCOMPARE(int(f.port.session.direction().input), 0);
        QCOMPARE(Menu(board).test, true);
        QCOMPARE(Menu(board).inOut, false);
        // Setting up the new port reads base+2 and writes it back as 0x0C, then reads base, base+1
        // and base+2 again.
        QCOMPARE(f.port.Log(), (std::vector<PortAccess>{R(0x27A, 0x0C), W(0x27A, 0x0C), R(0x278, 0x00),
                                                        R(0x279, 0x7F), R(0x27A, 0x0C)}));
        QVERIFY(board.isPolling());
    }

    void leavingAPortInInputReturnsItsLinesToOutput_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<std::vector<PortAccess>>("leave");
        using V = std::vector<PortAccess>;
        // Port 3BC is the second row. Its control register is preset to 0x1C so that its set-up
        // shows a read of 0x1C followed by a write of 0x0C.
        QTest::newRow("mode 1") << "378:ps2,3bc" << V{W(0x37A, 0x0E)};
        QTest::newRow("mode 2") << "378:bit6,3bc" << V{W(0x37A, 0x2E), W(0x37A, 0x0E)};
    }
    void leavingAPortInInputReturnsItsLinesToOutput()
    {
        QFETCH(QString, machine);
        QFETCH(std::vector<PortAccess>, leave);
        WindowFixture f(machine.toStdString());
        MainWindow& board = f.View();
        // Clicking pin 14 makes the shadow 0x0E. In mode 1 the port is left with that single
        // value, and in mode 2 with 0x2E and then 0x0E.
        f.Click(14); // control 0x0E, so the leave sequence shows it uses the shadow
        RunTestDialog(board);
        board.inOutAction()->trigger();
        QCOMPARE(int(f.port.session.direction().input), 1);
        f.port.Chip(0x3BC).write(CONTROL_REGISTER, 0x1C);
        f.port.ClearLog();

        ChoosePort(board, 1);

        std::vector<PortAccess> expected = leave;
        for (const PortAccess& access : {R(0x3BE, 0x1C), W(0x3BE, 0x0C), R(0x3BC, 0x00), R(0x3BD, 0x7F), R(0x3BE, 0x0C)})
            expected.push_back(access);
        QCOMPARE(f.port.Log(), expected);
        QVERIFY(!f.port.Chip(0x378).dataLinesAreInputs());
        QCOMPARE(board.windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port 3BC (simulated)"));
        QCOMPARE(Menu(board).inOut, false);
    }

    // Lines an earlier run left as inputs are shown as inputs and stay so; the user
    // turns them back.
    void startsWithTheLinesAsAnEarlierRunLeftThem_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("mode");
        QTest::addColumn<std::vector<PortAccess>>("backToOutput");
        using V = std::vector<PortAccess>;
        // The "+input" option starts the chip with its lines as inputs. Mode 1 goes back to output
        // with one control write, and mode 2 raises 0x20 for one write before 0x0C; both then read
        // the data register.
        QTest::newRow("mode 1") << "378:ps2+input" << 1 << V{W(0x37A, 0x0C), R(0x378, 0x00)};
        QTest::newRow("mode 2") << "378:bit6+input" << 2 << V{W(0x37A, 0x2C), W(0x37A, 0x0C), R(0x378, 0x00)};
    }
    void startsWithTheLinesAsAnEarlierRunLeftThem()
    {
        QFETCH(QString, machine);
        QFETCH(int, mode);
        QFETCH(std::vector<PortAccess>, backToOutput);
        WindowFixture f(machine.toStdString());
        MainWindow& board = f.View();
        QVERIFY(f.Chip().dataLinesAreInputs());
        QCOMPARE(f.port.session.direction().mode, mode);
        QCOMPARE(int(f.port.session.direction().input), 1);
        QCOMPARE(board.windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port 378 (simulated) - Bidirectional - In"));
        QCOMPARE(Menu(board).test, false);
        QCOMPARE(Menu(board).inOut, true);
        // Floating input lines read as all ones, whatever value the latch holds.
        QCOMPARE(f.ShownLevels(DATA), QList<int>(8, 1)); // the floating lines, not the latch

        board.inOutAction()->trigger();

        QCOMPARE(f.port.Log(), backToOutput);
        QVERIFY(!f.Chip().dataLinesAreInputs());
        QCOMPARE(board.windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port 378 (simulated) - Bidirectional - Out"));
    }

    // A card at any address, with an ECR: found, chosen, tested; leaving it gives its
    // chip back the mode it had.
    void aCardPortAmongMany()
    {
        // Row 3 is the chip at D000, the only one of the four with an ECR.
        WindowFixture f("378:spp,278:spp,3BC:spp,D000:ecp");
        MainWindow& board = f.View();
        QCOMPARE(f.port.session.portCount(), 4);

        ChoosePort(board, 3);
        QCOMPARE(board.windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port D000 (simulated)"));
        RunTestDialog(board);
        QCOMPARE(f.port.session.direction().mode, 1);
        // The ECR sits at base+0x402, which is 0xD402 here. The test puts that chip into mode 1.
        QCOMPARE(ecrMode(f.port.Chip(0xD000).ecrRegister()), 1);
        board.inOutAction()->trigger();
        QVERIFY(f.port.Chip(0xD000).dataLinesAreInputs());
        f.port.ClearLog();

        ChoosePort(board, 0);

        const std::vector<PortAccess> log = f.port.Log();
        // Leaving the card first writes 0x0C to its control register, then writes its ECR. Of the
        // later accesses only the address of the third is checked, which is where the set-up of
        // port 378 begins.
        QCOMPARE(std::vector<PortAccess>(log.begin(), log.begin() + 2), (std::vector<PortAccess>{W(0xD002, 0x0C), W(0xD402, 0x15)}));
        QCOMPARE(log[2].address, PortAddress{0x37A});
        QCOMPARE(f.port.Chip(0xD000).ecrRegister(), std::uint8_t{0x14});
        QCOMPARE(board.windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port 378 (simulated)"));
    }

    void confirmingTheSamePortStartsItAfresh()
    {
        WindowFixture f("378:ps2");
        MainWindow& board = f.View();
        RunTestDialog(board);
        board.inOutAction()->trigger();
        f.port.ClearLog();
        // With nothing selected but OK confirmed, the current port stays at 378 and is set up
        // again from the untested state.
        ChoosePort(board, -1); // nothing selected: the same port, re-initialised
        QCOMPARE(f.port.session.currentPort(), PortAddress{0x378});
        QCOMPARE(f.port.Log().front(), W(0x37A, 0x0C));
        QCOMPARE(board.windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port 378 (simulated)"));
        QCOMPARE(Menu(board).test, true);
        RunTestDialog(board); // and it can be tested again
        QCOMPARE(f.port.session.direction().mode, 1);
    }

    void cancellingKeepsEverything()
    {
        WindowFixture f("378:ps2,278");
        MainWindow& board = f.View();
        RunTestDialog(board);
        board.inOutAction()->trigger();
        f.port.ClearLog();
        bool pollStoppedWhileOpen = false;
        // Esc cancels the dialog. The poll must be stopped while the dialog is open, no port may
        // be accessed, and afterwards the port, title, menu, input lines and poll must all be as
        // they were.
        WhenModalOpens<PortSelectDialog>([&](PortSelectDialog* dialog) {
            pollStoppedWhileOpen = !board.isPolling();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        board.changePortAction()->trigger();
        QVERIFY(pollStoppedWhileOpen);
        QCOMPARE(f.port.Log(), std::vector<PortAccess>{});
        QCOMPARE(f.port.session.currentPort(), PortAddress{0x378});
        QCOMPARE(board.windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port 378 (simulated) - Bidirectional - In"));
        QCOMPARE(Menu(board).inOut, true);
        QVERIFY(board.isPolling());
        QVERIFY(f.Chip().dataLinesAreInputs());
    }

    void aTestThatFindsNothingChangesNothing()
    {
        // An spp chip has no bidirectional mode, so the test leaves mode 0 and changes neither the
        // title nor the menu.
        WindowFixture f("378:spp");
        MainWindow& board = f.View();
        const QString title = board.windowTitle();
        RunTestDialog(board);
        QCOMPARE(f.port.session.direction().mode, 0);
        QCOMPARE(board.windowTitle(), title);
        QCOMPARE(Menu(board).test, true);
        QCOMPARE(Menu(board).inOut, false);
    }

    // A dialog that ends with anything but a mode (it failed to open, say) is not a success.
    void onlyARealModeCounts_data()
    {
        QTest::addColumn<int>("endCode");
        // Only end codes 0 to 2 are modes. -1 and 3 must leave mode 0 and the in/out action
        // disabled.
        QTest::newRow("failed to open") << -1;
        QTest::newRow("out of range") << 3;
    }
    void onlyARealModeCounts()
    {
        QFETCH(int, endCode);
        WindowFixture f("378:ps2");
        MainWindow& board = f.View();
        WhenModalOpens<BidirTestDialog>([endCode](BidirTestDialog* dialog) { dialog->done(endCode); });
        board.bidirTestAction()->trigger();
        QCOMPARE(f.port.session.direction().mode, 0);
        QCOMPARE(board.windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port 378 (simulated)"));
        QCOMPARE(Menu(board).inOut, false);
    }

    void thePollGoesOnUnderTheTestDialog()
    {
        // The "+loopback" option connects pins 2 and 15 through a plug, so writing 0x01 to the
        // data register must show both pins high while the test dialog is open.
        WindowFixture f("378:ps2+loopback");
        bool followed = false;
        WhenModalOpens<BidirTestDialog>([&](BidirTestDialog* dialog) {
            QVERIFY(f.View().isPolling());
            f.Chip().write(DATA_REGISTER, 0x01); // pin 2, and through the plug pin 15
            followed = QTest::qWaitFor([&] { return f.shownLevel(2) == 1 && f.shownLevel(15) == 1; }, 20000);
            ClickButton(dialog, QStringLiteral("Main Menu"));
        });
        f.View().bidirTestAction()->trigger();
        QVERIFY(followed);
    }
};

// Unlike the GUI-less access choice test, this test needs a QApplication for its windows and
// dialogs.
QTEST_MAIN(TestBidirFlow)
#include "tst_bidirflow.moc"
