// SPDX-License-Identifier: GPL-3.0-or-later
#include "kelvaro/Version.h"
#include "DialogTestKit.h"
#include "FakeParportDriver.h"
#include "PortFixture.h"
#include "TestPrinting.h"
#include "app/AboutDialog.h"
#include "app/Application.h"
#include "board/PinButton.h"
#include "board/PinImages.h"
#include "pins/PinMap.h"
#include "port/PpdevBackend.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace {

// Gives the object name of the widget that has keyboard focus, or "(nothing)" when no widget has
// it, so a failed focus check names what held the focus.
QString Focused()
{
    const QWidget* widget = QApplication::focusWidget();
    return widget ? widget->objectName() : QStringLiteral("(nothing)");
}

// Picks an item of the popup menu that opens next, by its text without the '&'.
class PopupChoice {
public:
    // The timer runs at interval 0, so it fires on every turn of the event loop until a popup menu
    // is active. It then stops and picks the item whose text, with its '&' removed, equals the
    // given one, and confirms it with Return. If no item matches, it closes the menu so that the
    // test does not wait on an open popup.
    explicit PopupChoice(const QString& item)
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this, item] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            m_timer.stop();
            for (QAction* action : menu->actions()) {
                if (action->text().remove(QLatin1Char('&')) == item) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
            menu->close();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

// The PopupChoice is destroyed when this function returns. It can therefore only act on a menu
// that is shown and runs while sendEvent is still dispatching the context-menu event at the centre
// of the board.
void RightClickMenu(MainWindow& board, const QString& item)
{
    PopupChoice choice(item);
    const QPoint at = board.rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, board.mapToGlobal(at));
    QApplication::sendEvent(&board, &event);
}

// This is the same text that showsItsTexts expects as the dialog's window title.
const QString ABOUT_ITEM = QStringLiteral("Infos about Kelvaro");

} // namespace

class TestAboutDlg : public QObject {
    Q_OBJECT
private slots:
    void showsItsTexts()
    {
        AboutDialog about;
        about.show();

        QCOMPARE(about.windowTitle(), QStringLiteral("Infos about Kelvaro"));
        // The version string is built by pasting the KELVARO_VERSION literal after "Kelvaro ", so
        // the label must match the build's version exactly.
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("versionText"))->text(), QStringLiteral("Kelvaro " KELVARO_VERSION));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("makerText"))->text(),
                 QStringLiteral("\u00a9 2026 the Kelvaro developers"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("contactText"))->text(),
                 QStringLiteral("EMail: kelvaro@example.org"));
        QVERIFY(about.findChild<QPushButton*>(QStringLiteral("okButton"))->isDefault());
        // Equal minimum and maximum sizes mean the dialog has a fixed size and cannot be resized.
        QCOMPARE(about.minimumSize(), about.maximumSize());
        // The logo reaches nearly to the bottom edge: it must still be whole.
        QCOMPARE(ClippedItems(about).join(u", "), QString());
    }

    // Each picture at its own size, its top-left where the template puts it.
    // The box says how the current port is reached, whichever backend serves it.
    void showsTheAccessPath_data()
    {
        QTest::addColumn<bool>("ppdev");
        QTest::addColumn<QString>("text");
        // In the kernel driver row, /dev/parport1 is attached at 0x278 and the recorder becomes
        // the session's backend. In the simulated row, the fixture's own backend stays in place.
        // Both rows name the same port, 278.
        QTest::newRow("kernel driver") << true << "Port 278 through /dev/parport1";
        QTest::newRow("simulated") << false << "Port 278 simulated";
    }
    void showsTheAccessPath()
    {
        QFETCH(bool, ppdev);
        QFETCH(QString, text);
        // The fake driver lists /dev/parport1, and the recorder wraps the ppdev backend. This lets
        // the test count register accesses on both paths, the fixture's recorder and this one.
        PortFixture f("278");
        FakeParportDriver driver;
        driver.devices[QStringLiteral("/dev/parport1")] = {};
        PpdevBackend kernelDriver(driver);
        RecordingPort recorder(kernelDriver);
        if (ppdev) {
            kernelDriver.attach("/dev/parport1", 0x278);
            f.session.setBackend(&recorder);
        }
        f.session.setCurrentPort(0x278);

        AboutDialog about(&f.session);
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("accessText"))->text(), text);
        // The sum of both recorders must be zero. Either backend could be the current one, and the
        // dialog must read its text from the session without touching a register.
        QCOMPARE(recorder.count() + f.recorder.count(), 0u); // said without a register access
    }

    // Each position is given in dialog units and converted by DialogUnitsX and DialogUnitsY before
    // the comparison. The two ground rows share IDB_PIN_GROUND but sit at different places.
    void picturesInPlace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("imageId");
        QTest::addColumn<QPoint>("dialogUnits");

        QTest::newRow("status low") << "statusLowPicture" << int(IDB_STATUS_LOW) << QPoint(119, 5);
        QTest::newRow("control high") << "controlHighPicture" << int(IDB_CONTROL_HIGH) << QPoint(148, 4);
        QTest::newRow("data low") << "dataLowPicture" << int(IDB_DATA_LOW) << QPoint(177, 6);
        QTest::newRow("logo") << "logoPicture" << int(IDB_LOGO) << QPoint(4, 22);
        QTest::newRow("status high") << "statusHighPicture" << int(IDB_STATUS_HIGH) << QPoint(50, 25);
        QTest::newRow("control low") << "controlLowPicture" << int(IDB_CONTROL_LOW) << QPoint(71, 38);
        QTest::newRow("ground, right") << "groundPicture1" << int(IDB_PIN_GROUND) << QPoint(139, 48);
        QTest::newRow("ground, left") << "groundPicture2" << int(IDB_PIN_GROUND) << QPoint(53, 49);
        QTest::newRow("data high") << "dataHighPicture" << int(IDB_DATA_HIGH) << QPoint(177, 49);
    }
    void picturesInPlace()
    {
        QFETCH(QString, name);
        QFETCH(int, imageId);
        QFETCH(QPoint, dialogUnits);
        AboutDialog about;
        about.show();

        const QLabel* picture = about.findChild<QLabel*>(name);
        const QPixmap& image = PinImages::get(imageId);
        QVERIFY(!image.isNull());
        // The cache keys are equal only if the label holds a copy of the very pixmap that
        // PinImages returns. A newly loaded or scaled image would have a different key.
        QCOMPARE(picture->pixmap().cacheKey(), image.cacheKey());
        QCOMPARE(picture->geometry(),
                 QRect(QPoint(DialogUnitsX(dialogUnits.x()), DialogUnitsY(dialogUnits.y())), image.size()));
    }

    void opensAndCloses_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("result");

        // The rows form six cases: two ways of opening times three ways of closing. Only OK
        // accepts; Esc and the close box both reject.
        for (const char* from : {"right-click menu", "Help menu"}) {
            QTest::addRow("%s, OK", from) << from << "OK" << int(QDialog::Accepted);
            QTest::addRow("%s, Esc", from) << from << "Esc" << int(QDialog::Rejected);
            QTest::addRow("%s, close box", from) << from << "close box" << int(QDialog::Rejected);
        }
    }
    void opensAndCloses()
    {
        QFETCH(QString, from);
        QFETCH(QString, way);
        QFETCH(int, result);
        WindowFixture b;
        const QString before = b.State();
        // The value starts at -2, which matches neither QDialog::Accepted nor QDialog::Rejected.
        // If finished is never emitted, the comparison at the end fails instead of passing by
        // chance.
        int ended = -2;
        QString focusAtOpen;
        ModalDriver<AboutDialog> watch([&](AboutDialog* about) {
            // The focus is taken before any button is pressed, so it shows which widget the dialog
            // focuses on opening.
            focusAtOpen = Focused();
            QObject::connect(about, &QDialog::finished, [&](int code) { ended = code; });
            if (way == QLatin1String("OK"))
                about->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
            else if (way == QLatin1String("Esc"))
                QTest::keyClick(about, Qt::Key_Escape);
            else
                PressCloseBox(about);
        });

        if (from == QLatin1String("right-click menu"))
            RightClickMenu(*b.window, ABOUT_ITEM);
        else
            b.window->aboutAction()->trigger();

        // The dialog must open exactly once, and the OK button must have the focus. After it
        // closes, the board's state and the port's write log must be as they were before it
        // opened.
        QCOMPARE(watch.seen(), 1);
        QCOMPARE(focusAtOpen, QStringLiteral("okButton"));
        QCOMPARE(ended, result);
        QCOMPARE(b.State(), before);
        QCOMPARE(b.Writes(), std::vector<PortAccess>{});
    }

    // The menu's other items work as the window's own buttons do.
    void windowItemsOfTheMenu_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("visible");

        // Minimize leaves the window visible but minimised, while Close hides it. In both cases
        // the About dialog must not open, and the handler accepts it only so that a wrongly opened
        // dialog would not block the test.
        QTest::newRow("Minimize") << "Minimize" << true << true;
        QTest::newRow("Close") << "Close" << false << false;
    }
    void windowItemsOfTheMenu()
    {
        QFETCH(QString, item);
        QFETCH(bool, minimised);
        QFETCH(bool, visible);
        WindowFixture b;
        ModalDriver<AboutDialog> watch([](AboutDialog* about) { about->accept(); });

        RightClickMenu(*b.window, item);

        QCOMPARE(b.window->isMinimized(), minimised);
        QCOMPARE(b.window->isVisible(), visible);
        QCOMPARE(watch.seen(), 0);
    }

    void pollRunsUnderTheAboutBox()
    {
        // The fixture starts a simulated ps2 chip at 378 with a line driver attached, so the test
        // can pull pin 13 low from outside.
        WindowFixture b("378:ps2");
        auto device = std::make_shared<LineDriver>();
        b.port.Chip(0x378).attach(device);
        const PinLook& select = pinLookOf(pinAt(13).kind);
        QCOMPARE(b.window->signalWidget(13)->imageId(), select.highImage);
        bool polling = false;
        bool shownLow = false;
        QString focusAfter;
        // All of this runs while the About dialog is modal. The image of pin 13 can only change to
        // the low picture within the 20 s wait if the board's poll keeps running inside the
        // dialog's event loop.
        ModalDriver<AboutDialog> watch([&](AboutDialog* about) {
            polling = b.window->isPolling();
            device->setLevel(13, false);
            shownLow = QTest::qWaitFor(
                [&] { return b.window->signalWidget(13)->imageId() == select.lowImage; }, 20000);
            focusAfter = Focused(); // redrawing a disc must not pull the focus away
            about->accept();
        });

        b.window->aboutAction()->trigger();

        QCOMPARE(watch.seen(), 1);
        QVERIFY(polling);
        QVERIFY(shownLow);
        QCOMPARE(focusAfter, QStringLiteral("okButton"));
        // Closing the dialog must leave the poll running.
        QVERIFY(b.window->isPolling());
    }
};

int main(int argc, char** argv)
{
    Application app(argc, argv);
    TestAboutDlg test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_aboutdlg.moc"
