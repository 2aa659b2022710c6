// SPDX-License-Identifier: GPL-3.0-or-later
#include "kelvaro/Version.h"
#include "DialogTestKit.h"
#include "ui/BidirTestDialog.h"
#include "ui/PortTestDialog.h"

#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

namespace {

// Each row as "wire reason colour", colour g or r.
QStringList Rows(const QTableWidget& table)
{
    QStringList rows;
    for (int row = 0; row < table.rowCount(); ++row) {
        // Column 1 holds the verdict text, and its background colour carries the pass or fail
        // mark.
        const QTableWidgetItem* reason = table.item(row, 1);
        const QColor colour = reason->background().color();
        rows << QStringLiteral("%1 %2 %3")
                    .arg(table.item(row, 0)->text(), reason->text(),
                         colour.green() > colour.red() ? QStringLiteral("g") : QStringLiteral("r"));
    }
    return rows;
}

} // namespace

class TestPortTestDlg : public QObject {
    Q_OBJECT
private slots:
    void commandSitsInTheOptionsMenu()
    {
        WindowFixture b;
        QAction* action = b.window->portTestAction();
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Port &test..."));
        QVERIFY(action->isEnabled());
        QStringList menus;
        // An action lists every object it is attached to, so only the menus among them are kept.
        // The check then shows it sits in Options alone.
        for (QObject* holder : action->associatedObjects()) {
            if (const auto* menu = qobject_cast<QMenu*>(holder))
                menus << menu->title();
        }
        QCOMPARE(menus, QStringList{QStringLiteral("&Options")});
    }

    void showsTheVerdicts_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<int>("plug");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("summary");
        // Plug choice 0 is the standard loopback; each row is the wire pair, its verdict and its
        // colour.
        QTest::newRow("standard, all good") << "378:ps2+loopback" << 0
                                            << QStringList{"2-15 OK g", "3-13 OK g", "4-12 OK g", "5-10 OK g", "6-11 OK g"}
                                            << "5 of 5 wires OK";
        // The cut wire reads "open", and each shorted wire names the other, so two shorts leave 2
        // of 5 OK.
        QTest::newRow("standard, cut and short")
            << "378+plug=standard:cut=3-13:short=4-12/5-10" << 0
            << QStringList{"2-15 OK g", "3-13 open r", "4-12 shorted to 5-10 r", "5-10 shorted to 4-12 r", "6-11 OK g"}
            << "2 of 5 wires OK";
        // Data pins 3-6 drive those inputs, and the test leaves them low.
        QTest::newRow("extended chosen, standard in") << "378+plug=standard" << 1
                                                      << QStringList{"2-15 OK g", "16-10 stuck at 0 r",
                                                                     "17-11 stuck at 0 r", "14-12 stuck at 0 r",
                                                                     "1-13 stuck at 0 r"}
                                                      << "1 of 5 wires OK";
    }
    void showsTheVerdicts()
    {
        QFETCH(QString, ports);
        QFETCH(int, plug);
        QFETCH(QStringList, rows);
        QFETCH(QString, summary);
        WindowFixture b(ports.toStdString());
        // The poll must stand still for every access of a run.
        int accessesWhilePolling = 0;
        bool running = false;
        // Counts accesses made during the run while the window's poll is on; zero shows the poll
        // was paused for the whole run.
        b.port.recorder.setListener([&](const PortAccess&) {
            if (running && b.window->isPolling())
                ++accessesWhilePolling;
        });
        QStringList shown;
        QString shownSummary;
        ModalDriver<PortTestDialog> watch([&](PortTestDialog* dialog) {
            QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("warning"))->text().contains(
                QStringLiteral("unplug every other device")));
            QCOMPARE(dialog->plugChoice()->count(), 3);
            dialog->plugChoice()->setCurrentIndex(plug);
            // running is true only around the Start click, so accesses the dialog makes before or
            // after the run are not counted.
            running = true;
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("startButton")), Qt::LeftButton);
            running = false;
            shown = Rows(*dialog->results());
            shownSummary = dialog->summaryText();
            QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("restored"))->text(),
                     QStringLiteral("Data, control and direction restored as they were."));
            dialog->reject();
        });
        // The shadows are captured before the test. They are compared afterwards with both the
        // session and the simulated chip, to show the port was restored.
        const std::uint8_t data = b.port.session.shadows().data, control = b.port.session.shadows().control;
        b.window->portTestAction()->trigger();
        QCOMPARE(watch.seen(), 1);
        QCOMPARE(shown, rows);
        QCOMPARE(shownSummary, summary);
        QVERIFY(!b.port.Log().empty());
        QCOMPARE(accessesWhilePolling, 0);
        // Polling is expected to resume once the dialog closes.
        QVERIFY(b.window->isPolling());
        QCOMPARE(b.port.session.shadows().data, data);
        QCOMPARE(b.port.session.shadows().control, control);
        QCOMPARE(b.port.Chip(0x378).dataLatch(), data);
        QCOMPARE(b.port.Chip(0x378).controlRegister(), control);
    }

    // With the data lines turned to input by In/Out, they are inputs again afterwards.
    void keepsTheDirectionTheWindowSet()
    {
        WindowFixture b("378:ps2+plug=data");
        ModalDriver<BidirTestDialog> bidir([](BidirTestDialog* dialog) {
            dialog->accept();
            dialog->reject();
        });
        // The bidirectional test runs first, so that In/Out can then turn the data lines to input,
        // which the next line checks.
        b.window->bidirTestAction()->trigger();
        b.window->inOutAction()->trigger();
        QCOMPARE(int(b.port.session.direction().input), 1);
        QStringList shown;
        ModalDriver<PortTestDialog> watch([&](PortTestDialog* dialog) {
            // Choice 2 is the third plug. With the fixture's data plug it yields 8 OK rows.
            dialog->plugChoice()->setCurrentIndex(2);
            dialog->start();
            shown = Rows(*dialog->results());
            dialog->reject();
        });
        b.window->portTestAction()->trigger();
        QCOMPARE(shown.filter(QStringLiteral(" OK g")).size(), 8);
        // After the run the chip's data lines are inputs again, and the title still reports the In
        // direction.
        QVERIFY(b.port.Chip(0x378).dataLinesAreInputs());
        QCOMPARE(b.window->windowTitle(), QStringLiteral("Kelvaro " KELVARO_VERSION " - Port 378 (simulated) - Bidirectional - In"));
    }
};

QTEST_MAIN(TestPortTestDlg)
#include "tst_porttestdlg.moc"
