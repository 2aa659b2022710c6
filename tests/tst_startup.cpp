// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalDriver.h"
#include "PortFixture.h"
#include "TestPrinting.h"
#include "app/Application.h"
#include "kelvaro/Version.h"
#include "res/ImageIds.h"
#include "port/Bidirectional.h"
#include "ui/MainWindow.h"
#include "ui/PortSelectDialog.h"

#include <csignal>

#include <QAction>
#include <QMenu>
#include <QMessageBox>

namespace {

bool AnyMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<MainWindow*>(widget))
            return true;
    }
    return false;
}

// Pixels of an item's text drawn in black, as in an open menu.
int BlackPixels(QMenu* menu, QAction* item)
{
    const QImage shown = menu->grab().toImage();
    const QRect area = menu->actionGeometry(item);
    int black = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            black += shown.pixelColor(x, y) == Qt::black ? 1 : 0;
    }
    return black;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void noPortTellsTheUserAndEnds()
    {
        PortFixture f("none");
        bool shown = false;
        bool mainWindowExisted = true;
        WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
            shown = true;
            QCOMPARE(box->windowTitle(), QStringLiteral("No parallel ports !"));
            QCOMPARE(box->text(), QStringLiteral("Sorry, I haven't detected any parallel port on your system. "
                                                 "Please check your hardware and try again !"));
            QCOMPARE(box->icon(), QMessageBox::Warning);
            QCOMPARE(box->standardButtons(), QMessageBox::Ok);
            mainWindowExisted = AnyMainWindow();
            box->button(QMessageBox::Ok)->click();
        });

        const int status = Application::instance()->run(f.session, PinNames());

        QVERIFY(shown);
        QVERIFY(!mainWindowExisted);
        QCOMPARE(status, int(EXIT_NO_PORT));
        QCOMPARE(f.session.currentPort(), PortAddress{0});
        // The probe's data-register traffic, and one look at each control register to
        // tell a port whose data lines are inputs from an empty address.
        for (const PortAccess& access : f.Log()) {
            const bool data = access.address == 0x378 || access.address == 0x278 || access.address == 0x3BC;
            const bool control = access.address == 0x37A || access.address == 0x27A || access.address == 0x3BE;
            QVERIFY(data || (control && access.kind == PortAccess::Read));
        }
    }

    void firstPortFoundIsShown_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<int>("base");
        QTest::newRow("3BC alone") << "3bc" << 0x3BC;
        QTest::newRow("all three") << "3bc,278,378:bit6" << 0x378;
        QTest::newRow("278 and 3BC") << "3bc,278" << 0x278;
    }
    void firstPortFoundIsShown()
    {
        QFETCH(QString, machine);
        QFETCH(int, base);
        PortFixture f(machine.toStdString());
        SimulatedChip& chip = f.Chip(PortAddress(base));
        chip.Write(CONTROL_REGISTER, 0x1C); // interrupt enabled, as a BIOS may leave it
        QString title;
        std::vector<PortAccess> beforeWindow;
        WhenModalOpens<MainWindow>([&](MainWindow* board) {
            title = board->windowTitle();
            beforeWindow = f.Log();
            f.ClearLog();
            board->exitAction()->trigger();
        });

        const int status = Application::instance()->run(f.session, PinNames());

        QCOMPARE(title, QString::asprintf("Kelvaro " KELVARO_VERSION " - Port %X", unsigned(base)));
        QCOMPARE(f.session.currentPort(), PortAddress(base));
        QCOMPARE(status, int(EXIT_CLOSED));
        // Interrupts off before the window reads anything: the last five accesses before
        // it opened are the control read and write, then the window's three reads.
        const auto b = PortAddress(base);
        QVERIFY(beforeWindow.size() >= 5);
        const std::vector<PortAccess> tail(beforeWindow.end() - 5, beforeWindow.end());
        QCOMPARE(tail, (std::vector<PortAccess>{R(b + 2, 0x1C), W(b + 2, 0x0C), R(b, chip.DataLatch()),
                                                R(b + 1, chip.Read(STATUS_REGISTER)), R(b + 2, 0x0C)}));
        // Closing writes nothing.
        for (const PortAccess& access : f.Log())
            QCOMPARE(access.kind, PortAccess::Read);
        QVERIFY(Application::instance()->mainWindow() == nullptr);
    }

    // The open Bidirectional menu at start-up: the test item in black, the grayed
    // "In/Out" without any black at all.
    void grayedItemLooksGrayed()
    {
        PortFixture f("378");
        int testItem = -1;
        int inOut = -1;
        WhenModalOpens<MainWindow>([&](MainWindow* board) {
            auto* menu = qobject_cast<QMenu*>(board->inOutAction()->associatedObjects().value(0));
            menu->popup(board->mapToGlobal(QPoint()));
            if (QTest::qWaitForWindowExposed(menu)) {
                testItem = BlackPixels(menu, board->bidirTestAction());
                inOut = BlackPixels(menu, board->inOutAction());
            }
            menu->close();
            board->close();
        });
        Application::instance()->run(f.session, PinNames());
        QVERIFY(testItem > 0);
        QCOMPARE(inOut, 0);
    }

    // The box shown when the ports may not be used comes before the main window, and
    // still has the look of every other window.
    void startupErrorBoxIsWhiteToo()
    {
        QApplication::setPalette(QPalette()); // as a fresh start has it
        QColor window, text;
        WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
            window = box->palette().color(QPalette::Window);
            text = box->palette().color(QPalette::WindowText);
            box->button(QMessageBox::Ok)->click();
        });
        Application::instance()->showStartupError(QStringLiteral("no access"));
        QCOMPARE(window, QColor(Qt::white));
        QCOMPARE(text, QColor(Qt::black));
    }

    // Closing the window and the three signals end alike: the ECR gets back the mode
    // it had, and nothing else is written.
    void theWayOutGivesTheEcrBack_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("window closed") << 0;
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void theWayOutGivesTheEcrBack()
    {
        QFETCH(int, signal);
        PortFixture f("D000:ecp");
        bool dialogOpen = false;
        WhenModalOpens<MainWindow>([&](MainWindow* board) {
            QCOMPARE(RunBidirTest(f.session, f.session.currentPort()), BIDIR_BIT5);
            f.ClearLog();
            if (signal) {
                // A dialog open over the window ends too.
                WhenModalOpens<PortSelectDialog>([&](PortSelectDialog*) {
                    dialogOpen = true;
                    raise(signal);
                });
                board->changePortAction()->trigger();
            } else {
                board->exitAction()->trigger();
            }
        });

        const int status = Application::instance()->run(f.session, PinNames());

        QCOMPARE(dialogOpen, signal != 0);
        std::vector<PortAccess> writes;
        for (const PortAccess& access : f.Log()) {
            if (access.kind == PortAccess::Write)
                writes.push_back(access);
        }
        QCOMPARE(writes, std::vector<PortAccess>{W(0xD402, 0x15)});
        QCOMPARE(status, signal ? 128 + signal : int(EXIT_CLOSED));
    }

    void everyWindowIsWhiteWithBlackText()
    {
        PortFixture f("378");
        WhenModalOpens<MainWindow>([](MainWindow* board) {
            QCOMPARE(board->palette().color(QPalette::Window), QColor(Qt::white));
            QCOMPARE(board->palette().color(QPalette::WindowText), QColor(Qt::black));
            QCOMPARE(QApplication::palette().color(QPalette::Base), QColor(Qt::white));
            board->close();
        });
        Application::instance()->run(f.session, PinNames());
    }
};

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
