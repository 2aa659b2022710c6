// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogTestKit.h"
#include "PortFixture.h"
#include "TestPrinting.h"
#include "app/Application.h"
#include "ui/BidirTestDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using Log = std::vector<PortAccess>;

namespace {

// Returns null when no child has this object name; the tests below use the result without checking
// it, so a renamed button makes them crash rather than fail.
QPushButton* StartButton(const QWidget* dialog)
{
    return dialog->findChild<QPushButton*>(QStringLiteral("startButton"));
}

QPushButton* MainMenuButton(const QWidget* dialog)
{
    return dialog->findChild<QPushButton*>(QStringLiteral("mainMenuButton"));
}

// Gives "(nothing)" instead of an empty string when no widget has focus, so a recorded focus path
// still shows where focus went missing.
QString Focused()
{
    const QWidget* widget = QApplication::focusWidget();
    return widget ? widget->objectName() : QStringLiteral("(nothing)");
}

// Sends the key to whatever holds focus, not to the dialog, so the keyboard tests check the real
// focus chain; with no focused widget the key is dropped.
void Press(Qt::Key key)
{
    if (QWidget* widget = QApplication::focusWidget())
        QTest::keyClick(widget, key);
}

// The result text for a port that fails both tries; three tests compare against it.
const QString NO_MODE = QStringLiteral("It seems the port doesn't support bidirectional mode.");

// A device that puts a new byte on the data lines after every read of them.
struct BusyDevice {
    // Attached to the chip in PlugInto; shared so the chip and this device both keep it.
    std::shared_ptr<LineDriver> driver = std::make_shared<LineDriver>();
    // Pre-incremented before each drive, so the first byte put on the lines is 1; as a uint8_t it
    // wraps from 255 to 0.
    std::uint8_t next = 0;

    // Only reads of the data register at base trigger a new byte, so every later read of it sees a
    // different value and no read-back stays put.
    void PlugInto(PortFixture& f, PortAddress base)
    {
        f.Chip(base).attach(driver);
        // The listener captures this, so the device must outlive every access the fixture records
        // after it is plugged in.
        f.recorder.setListener([this, base](const PortAccess& access) {
            if (access.kind == PortAccess::Read && access.address == base)
                driver->driveDataLines(++next);
        });
    }
};

} // namespace

class TestBidirTestDlg : public QObject {
    Q_OBJECT
private slots:
    // Besides the fixed texts, this checks that the window has a fixed size and that the longer
    // result, shown after a failing run, is not clipped.
    void showsItsTexts()
    {
        PortFixture f("378:spp");
        f.Discover();
        BidirTestDialog dialog(f.session);
        dialog.show();

        QCOMPARE(dialog.windowTitle(), QStringLiteral("Checking for bidirectional mode support"));
        QCOMPARE(StartButton(&dialog)->text(), QStringLiteral("Start the test"));
        QCOMPARE(MainMenuButton(&dialog)->text(), QStringLiteral("Main Menu"));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("introText"))->text(),
                 QStringLiteral("I'm now testing if the selected port supports bidirectional mode.\n"
                                "If your port supports bidirectional mode, you'll be able to input 8 bits "
                                "at a time using pins 2-9."));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("warningText"))->text(),
                 QString::fromUtf8("Before starting the bidirectional mode test be sure to disconnect the device "
                                   "connected to the current parallel port\n"
                                   "Prima di iniziare il test di bidirezionalit\u00e1 assicurarsi di disconnettere "
                                   "l'eventuale dispositivo connesso alla porta parallela corrente !"));
        QCOMPARE(dialog.resultText(), QString());
        // Main Menu is the default button and Start is not auto-default, so Enter leaves the
        // dialog instead of starting a run.
        QVERIFY(MainMenuButton(&dialog)->isDefault());
        QVERIFY(!StartButton(&dialog)->autoDefault());
        // Equal minimum and maximum sizes mean the dialog cannot be resized, which is why clipping
        // is checked on its longest text.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());

        // The longer of the two results, on a port that fails the test.
        StartButton(&dialog)->click();
        QCOMPARE(dialog.resultText(), NO_MODE);
        QCOMPARE(ClippedItems(dialog).join(u", "), QString());
    }

    void runOnTheCurrentPort_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("dataBefore");
        QTest::addColumn<Log>("traffic");
        QTest::addColumn<QString>("result");

        // Data high first: the bit-5 try only fails at its last read-back. Each run
        // starts by looking for an ECR (base + 0x402), which these chips have not.
        QTest::newRow("bit 6 at 378") << "378:bit6" << 0xFF
                                      << Log{R(0x77A, 0xFF), R(0x378, 0xFF), R(0x37A, 0x0C), W(0x37A, 0x2C), R(0x378, 0xFF),
                                             W(0x378, 0xFF), R(0x378, 0xFF), W(0x378, 0x00), R(0x378, 0x00),
                                             W(0x37A, 0x0C), W(0x378, 0xFF), W(0x37A, 0x4C), R(0x378, 0xFF),
                                             W(0x378, 0xFF), R(0x378, 0xFF), W(0x378, 0x00), R(0x378, 0xFF),
                                             W(0x37A, 0x2C), W(0x378, 0xFF), W(0x37A, 0x0C)}
                                      << "It seems the port supports bidirectional mode 2.";
        // Data 0x00 is saved, bit 5 is set (0x0C to 0x2C), and the lines then read 0xFF. Writing
        // 0xFF reads back 0xFF and writing 0x00 still reads back 0xFF, so the read-back never
        // follows the write and mode 1 is reported; control and data are then put back.
        QTest::newRow("bit 5 at 278") << "278:ps2" << 0x00
                                      << Log{R(0x67A, 0xFF), R(0x278, 0x00), R(0x27A, 0x0C), W(0x27A, 0x2C), R(0x278, 0xFF),
                                             W(0x278, 0xFF), R(0x278, 0xFF), W(0x278, 0x00), R(0x278, 0xFF),
                                             W(0x27A, 0x0C), W(0x278, 0x00)}
                                      << "It seems the port supports bidirectional mode 1.";
        // As the rows show, a try stops at the first read-back that changes to the byte just
        // written. Here that happens right after writing 0xFF under bit 5, and again under bit 6
        // (0x4C), so both tries fail.
        QTest::newRow("output only at 3BC")
            << "3bc:spp" << 0x00
            << Log{R(0x7BE, 0xFF), R(0x3BC, 0x00), R(0x3BE, 0x0C), W(0x3BE, 0x2C), R(0x3BC, 0x00), W(0x3BC, 0xFF),
                   R(0x3BC, 0xFF), W(0x3BE, 0x0C), W(0x3BC, 0x00), W(0x3BE, 0x4C), R(0x3BC, 0x00),
                   W(0x3BC, 0xFF), R(0x3BC, 0xFF), W(0x3BE, 0x2C), W(0x3BC, 0x00), W(0x3BE, 0x0C)}
            << NO_MODE;
    }
    void runOnTheCurrentPort()
    {
        QFETCH(QString, machine);
        QFETCH(int, dataBefore);
        QFETCH(Log, traffic);
        QFETCH(QString, result);
        PortFixture f(machine.toStdString());
        f.Discover();
        // Set after discovery and before the log is cleared, so the traffic shows the dialog
        // saving this byte and writing it back.
        f.Chip(f.session.currentPort()).write(DATA_REGISTER, static_cast<std::uint8_t>(dataBefore));
        f.ClearLog();
        BidirTestDialog dialog(f.session);
        dialog.show();
        // Constructing and showing the dialog must not touch any port register; only Start does.
        QCOMPARE(f.Log(), Log{}); // opening alone touches nothing

        StartButton(&dialog)->click();

        QCOMPARE(f.Log(), traffic);
        QCOMPARE(dialog.resultText(), result);
        // A finished run leaves the dialog open so the result can be read.
        QVERIFY(dialog.isVisible());
    }

    // Direction bits that were set before the run do not survive it, except bit 6 after
    // a bit-5 success: that run never touches bit 6.
    void runLeavesThePort_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("controlBefore");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("controlAfter");

        // Bit 5 is 0x20 and bit 6 is 0x40 in these control values. For example, 0x6C with a bit-5
        // success becomes 0x4C: bit 5 is cleared and bit 6 stays, because that run never writes
        // bit 6.
        QTest::newRow("bit 5") << "378:ps2" << 0x0C << 1 << 0x0C;
        QTest::newRow("bit 5, bit 6 set before") << "378:ps2" << 0x4C << 1 << 0x4C;
        QTest::newRow("bit 5, both set before") << "378:ps2" << 0x6C << 1 << 0x4C;
        QTest::newRow("bit 6") << "378:bit6" << 0x0C << 2 << 0x0C;
        QTest::newRow("bit 6, both set before") << "378:bit6" << 0x6C << 2 << 0x0C;
        QTest::newRow("output only, both set before") << "378:spp" << 0x6C << 0 << 0x0C;
        // 0x75 with bits 5 and 6 cleared gives 0x15, so the other control bits survive a failed
        // run.
        QTest::newRow("output only, other bits kept") << "378:spp" << 0x75 << 0 << 0x15;
    }
    void runLeavesThePort()
    {
        QFETCH(QString, machine);
        QFETCH(int, controlBefore);
        QFETCH(int, mode);
        QFETCH(int, controlAfter);
        PortFixture f(machine.toStdString());
        f.Discover();
        // Every row uses a machine at 0x378, so this is the port that the dialog tests.
        SimulatedChip& chip = f.Chip(0x378);
        chip.write(DATA_REGISTER, 0xA5);
        chip.write(CONTROL_REGISTER, static_cast<std::uint8_t>(controlBefore));
        // Read back rather than taken from 0xA5, so the check compares against what the chip
        // actually holds.
        const std::uint8_t dataBefore = chip.read(DATA_REGISTER);

        BidirTestDialog dialog(f.session);
        dialog.show();
        StartButton(&dialog)->click();

        QCOMPARE(dialog.foundMode(), mode);
        QCOMPARE(chip.controlRegister(), std::uint8_t(controlAfter));
        QCOMPARE(chip.read(DATA_REGISTER), dataBefore);
    }

    // A success followed by a failure must leave the found mode at 0, not at the earlier 1.
    void laterRunForgetsAnEarlierMode()
    {
        PortFixture f("378:ps2");
        f.Discover();
        BusyDevice device;
        int result = -1;
        QString firstResult;
        QString secondResult;
        // The callback gets the dialog while exec() runs it; the device is plugged in between the
        // two runs, so only the second run sees changing lines.
        ModalDriver<BidirTestDialog> watch([&](BidirTestDialog* dialog) {
            StartButton(dialog)->click();
            firstResult = dialog->resultText();
            device.PlugInto(f, 0x378);
            StartButton(dialog)->click();
            secondResult = dialog->resultText();
            MainMenuButton(dialog)->click();
        });
        BidirTestDialog dialog(f.session);
        result = dialog.exec();

        QCOMPARE(firstResult, QStringLiteral("It seems the port supports bidirectional mode 1."));
        QCOMPARE(secondResult, NO_MODE);
        // Main Menu closes with 0 here because the last run found nothing.
        QCOMPARE(result, 0);
        QCOMPARE(dialog.foundMode(), 0);
    }

    void endsWithTheModeFound_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<bool>("run");
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("result");

        // How the dialog is closed does not matter: exec() returns the mode of the last run, or 0
        // when there was none or it failed.
        QTest::newRow("no run, Main Menu") << "378:ps2" << false << "Main Menu" << 0;
        QTest::newRow("no run, Esc") << "378:bit6" << false << "Esc" << 0;
        QTest::newRow("bit 5, Main Menu") << "378:ps2" << true << "Main Menu" << 1;
        QTest::newRow("bit 6, Esc") << "378:bit6" << true << "Esc" << 2;
        QTest::newRow("bit 5, close box") << "378:ps2" << true << "close box" << 1;
        QTest::newRow("bit 6, Enter") << "378:bit6" << true << "Enter" << 2;
        QTest::newRow("output only, Main Menu") << "378:spp" << true << "Main Menu" << 0;
    }
    void endsWithTheModeFound()
    {
        QFETCH(QString, machine);
        QFETCH(bool, run);
        QFETCH(QString, way);
        QFETCH(int, result);
        PortFixture f(machine.toStdString());
        f.Discover();
        f.ClearLog();
        std::size_t accessesOfTheRun = 0;
        ModalDriver<BidirTestDialog> watch([&](BidirTestDialog* dialog) {
            if (run)
                StartButton(dialog)->click();
            // Taken just before leaving, so that a later log size greater than this count would
            // mean closing the dialog touched the port.
            accessesOfTheRun = f.Log().size();
            if (way == QLatin1String("Main Menu"))
                MainMenuButton(dialog)->click();
            else if (way == QLatin1String("Esc"))
                QTest::keyClick(dialog, Qt::Key_Escape);
            else if (way == QLatin1String("close box"))
                PressCloseBox(dialog);
            else
                Press(Qt::Key_Return);
        });
        BidirTestDialog dialog(f.session);

        QCOMPARE(dialog.exec(), result);
        QCOMPARE(watch.seen(), 1);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(f.Log().size(), accessesOfTheRun); // leaving runs nothing
        // Ties the log to the run flag: there is traffic exactly when Start was clicked.
        QCOMPARE(accessesOfTheRun == 0, !run);
    }

    void keyboardAtOpen()
    {
        PortFixture f("378:ps2");
        f.Discover();
        f.ClearLog();
        QStringList focusPath;
        QString resultAfterSpace;
        ModalDriver<BidirTestDialog> watch([&](BidirTestDialog* dialog) {
            // Focus starts on Start, so Space clicks it and runs the test.
            focusPath << Focused();
            Press(Qt::Key_Space);
            resultAfterSpace = dialog->resultText();
            // Two Tabs go from Start to Main Menu and back, so the dialog offers only these two
            // buttons in the tab chain.
            for (int i = 0; i < 2; ++i) {
                Press(Qt::Key_Tab);
                focusPath << Focused();
            }
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        BidirTestDialog dialog(f.session);

        // Esc still returns the mode found, here 1 from the run that Space started.
        QCOMPARE(dialog.exec(), 1);
        QCOMPARE(focusPath, (QStringList{"startButton", "mainMenuButton", "startButton"}));
        QCOMPARE(resultAfterSpace, QStringLiteral("It seems the port supports bidirectional mode 1."));
    }
};

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestBidirTestDlg test;
    // Runs every private slot in order, feeding each one the rows of its _data function.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_bidirtestdlg.moc"
