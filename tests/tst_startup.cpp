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

#include "board/PinBoard.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>

namespace {

// A dark desktop's colours, as qt6ct's "darker" scheme gives them.
QPalette DarkPalette()
{
    QPalette dark(QColor(0x42, 0x42, 0x42));
    dark.setColor(QPalette::Window, QColor(0x42, 0x42, 0x42));
    dark.setColor(QPalette::WindowText, QColor(0xF0, 0xF0, 0xF0));
    dark.setColor(QPalette::Base, QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
    dark.setColor(QPalette::Button, QColor(0x42, 0x42, 0x42));
    dark.setColor(QPalette::ButtonText, QColor(0xF0, 0xF0, 0xF0));
    return dark;
}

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
        chip.write(CONTROL_REGISTER, 0x1C); // interrupt enabled, as a BIOS may leave it
        QString title;
        std::vector<PortAccess> beforeWindow;
        WhenModalOpens<MainWindow>([&](MainWindow* board) {
            title = board->windowTitle();
            beforeWindow = f.Log();
            f.ClearLog();
            board->exitAction()->trigger();
        });

        const int status = Application::instance()->run(f.session, PinNames());

        QCOMPARE(title, QString::asprintf("Kelvaro " KELVARO_VERSION " - Port %X (simulated)", unsigned(base)));
        QCOMPARE(f.session.currentPort(), PortAddress(base));
        QCOMPARE(status, int(EXIT_CLOSED));
        // Interrupts off before the window reads anything: the last five accesses before
        // it opened are the control read and write, then the window's three reads.
        const auto b = PortAddress(base);
        QVERIFY(beforeWindow.size() >= 5);
        const std::vector<PortAccess> tail(beforeWindow.end() - 5, beforeWindow.end());
        QCOMPARE(tail, (std::vector<PortAccess>{R(b + 2, 0x1C), W(b + 2, 0x0C), R(b, chip.dataLatch()),
                                                R(b + 1, chip.read(STATUS_REGISTER)), R(b + 2, 0x0C)}));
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

    // No colours of its own: the box shown when the ports may not be used, before the
    // main window, has the desktop's.
    void startupErrorBoxFollowsTheDesktop()
    {
        QApplication::setPalette(DarkPalette());
        QColor window, text;
        WhenModalOpens<QMessageBox>([&](QMessageBox* box) {
            window = box->palette().color(QPalette::Window);
            text = box->palette().color(QPalette::WindowText);
            box->button(QMessageBox::Ok)->click();
        });
        Application::instance()->showStartupError(QStringLiteral("no access"));
        QApplication::setPalette(QPalette());
        QCOMPARE(window, DarkPalette().color(QPalette::Window));
        QCOMPARE(text, DarkPalette().color(QPalette::WindowText));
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
            QCOMPARE(runBidirTest(f.session, f.session.currentPort()), BIDIR_BIT5);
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

    // The next start opens the window as the last one left it; a place on no screen
    // that is there now comes back onto one.
    void theWindowComesBackWhereItWas_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("samePlace");
        QTest::newRow("on the screen") << QPoint(40, 30) << true;
        QTest::newRow("on a screen that is gone") << QPoint(5000, 4000) << false;
    }
    void theWindowComesBackWhereItWas()
    {
        QFETCH(QPoint, at);
        QFETCH(bool, samePlace);
        QSettings(QStringLiteral("Kelvaro"), QStringLiteral("kelvaro")).remove(QStringLiteral("window"));
        PortFixture f("378");
        QSize left;
        WhenModalOpens<MainWindow>([&](MainWindow* window) {
            window->resize(window->minimumSizeHint() + QSize(101, 53));
            window->move(at);
            left = window->size();
            window->close();
        });
        Application::instance()->run(f.session, PinNames());

        QRect back;
        QPoint backAt;
        QRect screen;
        WhenModalOpens<MainWindow>([&](MainWindow* window) {
            back = window->geometry();
            backAt = window->pos(); // the frame's, as move() takes it
            screen = window->screen()->availableGeometry();
            window->close();
        });
        Application::instance()->run(f.session, PinNames());
        QCOMPARE(back.size(), left);
        QCOMPARE(backAt == at, samePlace);
        QVERIFY(screen.intersects(back));
    }

    // A dark desktop gives a dark window: menu, connector and names in its colours, the
    // discs in their own.
    void theWindowFollowsADarkDesktop()
    {
        QApplication::setPalette(DarkPalette());
        PortFixture f("378");
        QImage board;
        QColor paper, ink;
        QRect disc;
        WhenModalOpens<MainWindow>([&](MainWindow* window) {
            QCOMPARE(window->palette().color(QPalette::Window), DarkPalette().color(QPalette::Window));
            QCOMPARE(window->menuBar()->palette().color(QPalette::ButtonText), DarkPalette().color(QPalette::ButtonText));
            paper = window->board()->pictures().paper();
            ink = window->board()->pictures().ink();
            disc = window->board()->pinRect(2);
            board = window->board()->grab().toImage();
            window->close();
        });
        Application::instance()->run(f.session, PinNames());
        QApplication::setPalette(QPalette());
        QCOMPARE(paper, DarkPalette().color(QPalette::Window));
        QCOMPARE(ink, DarkPalette().color(QPalette::WindowText));
        QCOMPARE(board.pixelColor(1, 1), paper);
        // Around the disc the window's colour, inside it the data lines' green.
        QCOMPARE(board.pixelColor(disc.topLeft()), paper);
        QCOMPARE(board.pixelColor(disc.center() - QPoint(disc.width() / 3, 0)).rgb(), QColor(0, 255, 0).rgb());
    }
};

int main(int argc, char** argv)
{
    // The window's place is remembered between runs: not in the user's own settings.
    QStandardPaths::setTestModeEnabled(true);
    Application app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_startup.moc"
