// SPDX-License-Identifier: GPL-3.0-or-later
#include "kelvaro/Version.h"
#include "WindowFixture.h"
#include "TestPrinting.h"
#include "board/PinArt.h"
#include "board/PinBoard.h"
#include "board/PinGlyphs.h"
#include "board/PinImages.h"
#include "board/RegisterValue.h"

#include <QAccessible>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QTemporaryDir>
#include <QThreadPool>

namespace {
// Data pins 2 to 9 in bit order, bit 0 first: with 0xA5 in the data register they show
// 1,0,1,0,0,1,0,1.
const QList<int> DATA = {2, 3, 4, 5, 6, 7, 8, 9};
// Status pins in the order the comparisons below expect them; with the status register at 0x7F all
// five show 1.
const QList<int> STATUS = {10, 11, 12, 13, 15};
// Control pins for bits 0 to 3: with 0x05 written they show 0,1,1,1, since bits 0, 1 and 3 are
// shown inverted and bit 2 as is.
const QList<int> CONTROL = {1, 14, 16, 17};

// Threads of Qt's global pool in this process; each stays half a minute after its last job.
int PooledThreads()
{
    // Counts threads by the name Linux gives each task in /proc/self/task/<id>/comm; a thread that
    // ended between listing and opening fails to open and is not counted.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    int pooled = 0;
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(tasks.filePath(task + QStringLiteral("/comm")));
        // The comm file ends in a newline, which trimmed() removes before the comparison.
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "Thread (pooled)")
            ++pooled;
    }
    return pooled;
}

// Whole poll ticks at 0x378 and nothing else: status, control, data reads, in turn.
bool OnlyPollTicks(const std::vector<PortAccess>& log)
{
    // One tick reads status, control and data in that order, so the i-th access must match TICK[i
    // % 3].
    constexpr PortAddress TICK[] = {0x379, 0x37A, 0x378};
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].kind != PortAccess::Read || log[i].address != TICK[i % 3])
            return false;
    }
    // A log that stops partway through a tick fails; an empty log passes.
    return log.size() % 3 == 0;
}

// Turns pin numbers into the object names "pin2", "pin3" and so on, in list order, the form in
// which the paint records are compared.
QStringList Names(const QList<int>& pins)
{
    QStringList names;
    for (int pin : pins)
        names << QStringLiteral("pin%1").arg(pin);
    return names;
}
} // namespace

// The whole window driven through its fixtures, with the port log showing every read and write the
// board makes.
class TestPinBoard : public QObject {
    Q_OBJECT
private slots:
    // Drawn whole through the clip that the pins punch into it, Qt would fill the picture
    // on helper threads of its pool. Threads that other tests leave in Qt's pools would
    // hide the ones painting starts, whatever order the tests run in: the check runs in
    // a process of its own.
    void paintingThePictureStartsNoThread()
    {
        // Without the variable this is the outer run: it starts the same test binary again with
        // the variable set and only this slot named, then fails if that child fails.
        if (!qEnvironmentVariableIsSet("KELVARO_PAINT_CHECK")) {
            QProcess alone;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("KELVARO_PAINT_CHECK"), QStringLiteral("1"));
            alone.setProcessEnvironment(environment);
            alone.setProcessChannelMode(QProcess::MergedChannels);
            // Naming the slot on the command line makes QTest run just this function in the child,
            // so no other test has left pool threads behind.
            alone.start(QCoreApplication::applicationFilePath(), {QStringLiteral("paintingThePictureStartsNoThread")});
            QVERIFY(alone.waitForFinished(60000));
            // Output and errors are merged, so a failing child's whole report becomes the failure
            // message here.
            QVERIFY2(alone.exitStatus() == QProcess::NormalExit && alone.exitCode() == 0, alone.readAll().constData());
            return;
        }
        // The child begins with no pooled thread; any found at the end were started by painting.
        QCOMPARE(PooledThreads(), 0);
        WindowFixture f;
        // At the first start's size, then at the old one.
        for (bool oldSize : {false, true}) {
            if (oldSize)
                f.View().resize(f.View().minimumSizeHint());
            for (bool numbers : {true, false}) {
                // Each trigger flips the item: the first turns numbers on, the second off, so each
                // size paints both the plain and the numbered connector.
                f.View().pinNumbersAction()->trigger();
                QCOMPARE(f.View().pinNumbersAction()->isChecked(), numbers);
                // repaint() paints at once rather than queueing an update, so any thread it needs
                // exists before the count below.
                f.View().board()->repaint();
            }
        }
        QCOMPARE(PooledThreads(), 0);
    }

    void initialisationOnlyReadsEachRegisterOnce()
    {
        // A fixture port at 0x378 in SPP mode, whose log records each access.
        PortFixture port("378:spp");
        port.Discover();
        // Set before the window exists, so the shadows checked below can only have come from
        // reading them.
        port.Chip(0x378).write(DATA_REGISTER, 0xA5);
        port.Chip(0x378).write(CONTROL_REGISTER, 0x05);
        // From here the log holds only what constructing the window does.
        port.ClearLog();

        // Constructing the window is what must read the registers, once each.
        MainWindow board(port.session, PinNames());

        // One read each, data first, then status and control; no write, so opening the window
        // leaves the lines as they were.
        QCOMPARE(port.Log(), (std::vector<PortAccess>{R(0x378, 0xA5), R(0x379, 0x7F), R(0x37A, 0x05)}));
        QCOMPARE(port.session.shadows().data, std::uint8_t{0xA5});
        QCOMPARE(port.session.shadows().status, std::uint8_t{0x7F});
        QCOMPARE(port.session.shadows().control, std::uint8_t{0x05});
        // Direction starts in mode 0 with the data lines as outputs.
        QCOMPARE(port.session.direction().mode, 0);
        QVERIFY(!port.session.direction().input);
        // Polling is already running once construction returns.
        QVERIFY(board.isPolling());
        port.ClearLog();
        board.show();
        QCOMPARE(port.Log(), std::vector<PortAccess>{}); // showing it reads nothing more
    }

    void firstLookShowsEveryPin()
    {
        // The window is made below, after the registers are set, so its first look comes from
        // these values.
        WindowFixture f("378:spp", false);
        f.Chip().write(DATA_REGISTER, 0xA5);
        f.Chip().write(CONTROL_REGISTER, 0x05);
        f.window = std::make_unique<MainWindow>(f.Session(), PinNames());
        f.View().show();
        QCOMPARE(f.ShownLevels(DATA), (QList<int>{1, 0, 1, 0, 0, 1, 0, 1}));
        QCOMPARE(f.ShownLevels(STATUS), (QList<int>{1, 1, 1, 1, 1}));
        QCOMPARE(f.ShownLevels(CONTROL), (QList<int>{0, 1, 1, 1}));
        // All eight ground discs share one pixmap: equal cache keys mean the very same image, not
        // merely a like one.
        const qint64 ground = f.View().board()->pictures().get(IDB_PIN_GROUND).cacheKey();
        for (int pin = 18; pin <= 25; ++pin)
            QCOMPARE(f.View().groundWidget(pin)->pixmap().cacheKey(), ground);
    }

    void titleNamesThePort_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("title");
        // KELVARO_VERSION joins the literals at compile time; the port is shown in capitals
        // whatever case the machine string used, as the 3bc row shows.
        QTest::newRow("378") << "378" << "Kelvaro " KELVARO_VERSION " - Port 378 (simulated)";
        QTest::newRow("278") << "278" << "Kelvaro " KELVARO_VERSION " - Port 278 (simulated)";
        QTest::newRow("3BC") << "3bc" << "Kelvaro " KELVARO_VERSION " - Port 3BC (simulated)";
    }
    void titleNamesThePort()
    {
        QFETCH(QString, machine);
        QFETCH(QString, title);
        WindowFixture f(machine.toStdString());
        QCOMPARE(f.View().windowTitle(), title);
    }

    void menuAsBuilt()
    {
        WindowFixture f;
        QMenuBar* bar = f.View().findChild<QMenuBar*>();
        QVERIFY(bar);
        QStringList popups;
        for (QAction* action : bar->actions())
            popups << action->text();
        // One bar holds all five, so that the keyboard reaches each of them.
        QCOMPARE(popups, (QStringList{"&File", "&Bidirectional", "&View", "&Options", "&Help"}));
        // A second menu bar anywhere would split the keyboard's reach.
        QCOMPARE(f.View().findChildren<QMenuBar*>().size(), 1);

        MainWindow& w = f.View();
        // Each item with its text, mnemonic included, and the enabled state it must have when the
        // window opens.
        const struct {
            QAction* action;
            const char* text;
            bool enabled;
        } items[] = {
            {w.exitAction(), "E&xit", true},
            {w.bidirTestAction(), "Check for &bidirectional mode support", true},
            {w.inOutAction(), "&In/Out", false},
            {w.changePortAction(), "Change &parallel port", true},
            {w.pinNumbersAction(), "Show/Hide pins &numbers", true},
            {w.recordAction(), "&Record to file...", true},
            {w.stopRecordingAction(), "&Stop recording", false},
            {w.recordingSettingsAction(), "Recording se&ttings...", true},
            {w.pinNamesAction(), "Pin na&mes...", true},
            {w.helpContentsAction(), "&Contents", true},
            {w.aboutAction(), "&About Kelvaro", true},
            {w.timelineAction(), "&Timeline", true},
        };
        for (const auto& item : items) {
            // A null action fails here with its text named, before the lines below would
            // dereference it.
            QVERIFY2(item.action, item.text);
            QCOMPARE(item.action->text(), QString::fromLatin1(item.text));
            QCOMPARE(item.action->isEnabled(), item.enabled);
            // Only the pin numbers and the timeline are on/off items, and say which they are.
            QCOMPARE(item.action->isCheckable(), item.action == w.pinNumbersAction() || item.action == w.timelineAction());
        }
        // Both on/off items start off.
        QVERIFY(!w.pinNumbersAction()->isChecked());
        QVERIFY(!w.timelineAction()->isChecked());
    }

    // Alt+H opens Help; from there Right wraps round to File and Left walks back
    // through every popup.
    void keyboardReachesEveryPopup()
    {
        WindowFixture f;
        // Alt+H reaches the menu bar only while the window is active.
        QApplication::setActiveWindow(&f.View());
        QVERIFY(QTest::qWaitForWindowActive(&f.View()));
        QMenuBar* bar = f.View().findChild<QMenuBar*>();
        // Empty unless a bar item is active and its popup is showing, so a step that closes the
        // menu reads as an empty string.
        const auto openPopup = [bar]() -> QString {
            QAction* active = bar->activeAction();
            return active && active->menu()->isVisible() ? active->text() : QString();
        };

        QTest::keyClick(&f.View(), Qt::Key_H, Qt::AltModifier);
        QTRY_COMPARE(openPopup(), QStringLiteral("&Help"));
        QStringList walked;
        // Right first wraps from Help to File; the five Lefts then wrap back to Help and walk down
        // to File again.
        for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left}) {
            // Keys go to the open popup, which handles moving between menus while it has the
            // keyboard.
            QTest::keyClick(QApplication::activePopupWidget(), key);
            walked << openPopup();
        }
        QCOMPARE(walked, (QStringList{"&File", "&Help", "&Options", "&View", "&Bidirectional", "&File"}));
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        for (const PortAccess& access : f.port.Log()) // the poll's reads at most: nothing was chosen
            QCOMPARE(access.kind, PortAccess::Read);
    }

    // At the old size the discs stand where they always stood on the connector; at any
    // size the whole scales alike and keeps its proportions.
    void boardScalesWithTheWindow_data()
    {
        QTest::addColumn<QSize>("extra"); // beyond the smallest window
        QTest::addColumn<double>("scale");
        // The scale follows the smaller of the two directions in half steps, rounded down: extra
        // width with no extra height stays at 1.0, and half a board plus 5 pixels each way still
        // gives 1.5.
        const QSize base = PinBoard::baseSize();
        QTest::newRow("old size") << QSize(0, 0) << 1.0;
        QTest::newRow("twice") << base << 2.0;
        QTest::newRow("three times") << base * 2 << 3.0;
        QTest::newRow("wider only") << QSize(base.width() * 2, 0) << 1.0;
        QTest::newRow("half again, taller") << QSize(base.width() / 2, base.height()) << 1.5;
        QTest::newRow("between steps") << QSize(base.width() / 2 + 5, base.height() / 2 + 5) << 1.5;
    }
    void boardScalesWithTheWindow()
    {
        QFETCH(QSize, extra);
        QFETCH(double, scale);
        WindowFixture f;
        // Extra is measured from the smallest window, so zero extra is the old size.
        f.View().resize(f.View().minimumSizeHint() + extra);
        const PinBoard* board = f.View().board();
        QCOMPARE(board->scale(), scale);
        const QRect connector = board->connectorRect();
        // The connector picture is 374 by 79 at scale 1; at 1.5 it is 561 by 119 after rounding.
        QCOMPARE(connector.size(), QSize(qRound(374 * scale), qRound(79 * scale)));
        for (int pin = 1; pin <= 25; ++pin) {
            const QRect at = pinWidgetRect(pin);
            // Each disc keeps its scale-1 offset within the connector, multiplied by the scale:
            // pin 13's 16-pixel disc is 32 across at scale 2.
            const QRect expected(connector.topLeft() + QPoint(qRound(at.x() * scale), qRound(at.y() * scale)),
                                 at.size() * scale);
            QCOMPARE(board->pinRect(pin), expected);
            // The widget stands exactly where the board says the disc is, so clicks land on what
            // is drawn.
            QCOMPARE(board->pinWidget(pin)->geometry(), expected);
            QVERIFY(board->rect().contains(board->nameRect(pin)));
            // Names may not cover the connector's middle band, which starts 13 scaled pixels below
            // its top and ends 7 above its bottom.
            QVERIFY(!board->nameRect(pin).intersects(connector.adjusted(0, qRound(13 * scale), 0, -qRound(7 * scale))));
        }
        for (PinKind kind : {PinKind::Data, PinKind::Status, PinKind::Control}) {
            const QRect value = board->registerWidget(kind)->geometry();
            QVERIFY(board->rect().contains(value));
            // Register values sit below the lower row's names, taking pin 14's as the mark.
            QVERIFY(value.top() > board->nameRect(14).bottom());
            // The value text grows with the board: 11 pixels at 1.0, 33 at 3.0.
            QCOMPARE(board->registerWidget(kind)->textPixelSize(), 11 * scale);
        }
        if (scale == 1.0) {
            // The old size: where the discs always stood.
            QCOMPARE(board->pinRect(13), QRect(connector.topLeft() + QPoint(321, 25), QSize(16, 16)));
            QCOMPARE(board->pinRect(25), QRect(connector.topLeft() + QPoint(309, 46), QSize(16, 16)));
        }
    }

    void windowIsResizable()
    {
        WindowFixture f;
        // Minimum and maximum differ and the maximum is unlimited, so the window can be resized
        // freely in both directions.
        QVERIFY(f.View().minimumSize() != f.View().maximumSize());
        QCOMPARE(f.View().maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        // The board is never narrower than the 374-pixel connector.
        QVERIFY(f.View().board()->width() >= 374 && f.View().board()->height() >= PinBoard::baseSize().height());
        // Never below the old board: smaller, and the discs would no longer hold their digits.
        QCOMPARE(f.View().minimumSizeHint().expandedTo(f.View().board()->minimumSizeHint()),
                 f.View().minimumSizeHint());
    }

    // Three times the old board where the screen has room, else as much as fits.
    void firstStartSize_data()
    {
        // Each row gives the area a window may take, a little short of the screen the row is named
        // for.
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<bool>("threeTimes");
        QTest::newRow("1920x1080") << QSize(1920, 1040) << true;
        QTest::newRow("1280x800") << QSize(1280, 770) << true;
        // Three times the old board needs more than 1024 by 570; at 1280 by 770 it fits.
        QTest::newRow("1024x600") << QSize(1024, 570) << false;
        QTest::newRow("tiny") << QSize(300, 200) << false;
    }
    void firstStartSize()
    {
        QFETCH(QSize, screen);
        QFETCH(bool, threeTimes);
        WindowFixture f;
        const QSize size = f.View().firstStartSize(screen);
        const QSize smallest = f.View().minimumSizeHint();
        // Three times the old board is the smallest window plus two more boards' worth.
        QCOMPARE(size == smallest + PinBoard::baseSize() * 2, threeTimes);
        // The fit is checked only when even the smallest window fits; on the tiny screen the size
        // may exceed it, but it never drops below the smallest.
        if (smallest.width() <= screen.width() && smallest.height() <= screen.height())
            QVERIFY(size.width() <= screen.width() && size.height() <= screen.height());
        QVERIFY(size.width() >= smallest.width() && size.height() >= smallest.height());
    }

    void quietTickOnlyReads()
    {
        WindowFixture f;
        // paints.painted collects what is painted from here on.
        PaintCounter paints;
        // poll() runs one tick directly rather than waiting for the timer.
        f.View().poller()->poll();
        // A tick with nothing changed is three reads, status, control, data, each returning what
        // the shadows already hold, and it paints nothing.
        QCOMPARE(f.port.Log(), (std::vector<PortAccess>{R(0x379, f.port.session.shadows().status), R(0x37A, f.port.session.shadows().control),
                                                        R(0x378, f.port.session.shadows().data)}));
        QCOMPARE(paints.painted, QStringList());
    }

    void bitsNoPinShowsAreNotAChange()
    {
        WindowFixture f("378:spp+loopback");
        PaintCounter paints;
        const std::uint8_t status = f.port.session.shadows().status;
        const std::uint8_t control = f.port.session.shadows().control;
        // Raises whichever of status bits 0 to 2 are low; none of them has a pin.
        f.Chip().setStatusFlagBits(static_cast<std::uint8_t>(~status & 0x07));
        // Flips control bits 4 to 7, which no pin shows either.
        f.Chip().write(CONTROL_REGISTER, static_cast<std::uint8_t>(control ^ 0xF0));

        f.View().poller()->poll();

        // The shadows keep their old values, so the hidden bits neither count as a change nor
        // cause a repaint.
        QCOMPARE(f.port.session.shadows().status, status);
        QCOMPARE(f.port.session.shadows().control, control);
        QCOMPARE(paints.painted, QStringList());

        // The next control click writes the remembered upper bits back over the register's.
        f.port.ClearLog();
        f.Click(16);
        // Pin 16 is control bit 2 shown as is, so the click flips 0x04 on the remembered value.
        QCOMPARE(f.port.Log(), (std::vector<PortAccess>{W(0x37A, static_cast<std::uint8_t>(control ^ 0x04))}));
    }

    void aWatchedChangeRedrawsThatRegistersPins_data()
    {
        QTest::addColumn<bool>("status");
        QTest::addColumn<bool>("control");
        QTest::addColumn<bool>("data");
        QTest::newRow("status") << true << false << false;
        QTest::newRow("control") << false << true << false;
        QTest::newRow("data") << false << false << true;
        QTest::newRow("all three, in that order") << true << true << true;
    }
    void aWatchedChangeRedrawsThatRegistersPins()
    {
        QFETCH(bool, status);
        QFETCH(bool, control);
        QFETCH(bool, data);
        WindowFixture f("378:ps2");
        // A line driver on the chip lets pin 10 be held low from outside.
        auto driver = std::make_shared<LineDriver>();
        f.Chip().attach(driver);
        PaintCounter paints;
        QStringList expected;
        if (status) {
            driver->setLevel(10, false); // with bit 0 as well: the whole byte is taken
            f.Chip().setStatusFlagBits(0x06);
            // Repaints come in register order: each pin of the register, then its value widget.
            expected << Names(STATUS) << "statusValue";
        }
        if (control) {
            // Flipping bit 0 changes pin 1.
            f.Chip().write(CONTROL_REGISTER, f.port.session.shadows().control ^ 0x01);
            expected << Names(CONTROL) << "controlValue";
        }
        if (data) {
            // Bit 7 is pin 9.
            f.Chip().write(DATA_REGISTER, f.port.session.shadows().data ^ 0x80);
            expected << Names(DATA) << "dataValue";
        }

        f.View().poller()->poll();

        QCOMPARE(paints.painted, expected);
        // After the tick each shadow equals what the register now holds.
        QCOMPARE(f.port.session.shadows().status, f.Chip().read(STATUS_REGISTER));
        QCOMPARE(f.port.session.shadows().control, f.Chip().read(CONTROL_REGISTER));
        QCOMPARE(f.port.session.shadows().data, f.Chip().read(DATA_REGISTER));
        if (status)
            QCOMPARE(f.shownLevel(10), 0);
    }

    void timerMessagesOfAnyIdRunATick()
    {
        WindowFixture f;
        f.View().poller()->poll();
        // One poll call is one whole tick, three reads.
        QCOMPARE(f.port.Log().size(), std::size_t{3});
    }

    void outputClicks_data()
    {
        QTest::addColumn<int>("pin");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("before"); // register and shadow
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("shown");
        // Pin 1 shows bit 0 inverted: 0x0C to 0x0D raises the bit and the disc shows 0.
        QTest::newRow("pin 1 sets control bit 0, shows 0") << 1 << 0x37A << 0x0C << 0x0D << 0;
        QTest::newRow("pin 1 clears it again, shows 1") << 1 << 0x37A << 0x0D << 0x0C << 1;
        QTest::newRow("pin 14, bit 1 inverted") << 14 << 0x37A << 0x0C << 0x0E << 0;
        QTest::newRow("pin 16, bit 2 as is") << 16 << 0x37A << 0x08 << 0x0C << 1;
        // Bit 3 is inverted too: clearing it from 0x0C gives 0x04 and the disc shows 1.
        QTest::newRow("pin 17, bit 3 inverted") << 17 << 0x37A << 0x0C << 0x04 << 1;
        // Bits 4 to 7 of control pass through the click unchanged: 0xE8 becomes 0xEC.
        QTest::newRow("control keeps bits 4-7") << 16 << 0x37A << 0xE8 << 0xEC << 1;
        for (int pin = 2; pin <= 9; ++pin) {
            // Data pin p is bit p-2: pin 5 sets 0x08 from 0x00 and clears it from 0xFF to 0xF7.
            const int mask = 1 << (pin - 2);
            QTest::addRow("pin %d sets data", pin) << pin << 0x378 << 0x00 << mask << 1;
            QTest::addRow("pin %d clears data", pin) << pin << 0x378 << 0xFF << (0xFF & ~mask) << 0;
        }
    }
    void outputClicks()
    {
        QFETCH(int, pin);
        QFETCH(int, address);
        QFETCH(int, before);
        QFETCH(int, written);
        QFETCH(int, shown);
        WindowFixture f("378:spp");
        // Register offset from the 0x378 base: 0 for data, 2 for control.
        const int offset = address - 0x378;
        f.Chip().write(offset, static_cast<std::uint8_t>(before));
        // The tick takes the value into the shadow the click will build on; the log is cleared
        // after it so only the click's traffic remains.
        f.View().poller()->poll();
        f.port.ClearLog();

        f.Click(pin);

        // Composed from the shadow: one write, no read.
        QCOMPARE(f.port.Log(), (std::vector<PortAccess>{W(PortAddress(address), std::uint8_t(written))}));
        // The shadow already holds the written byte, with no read to confirm it.
        QCOMPARE(offset == 0 ? f.port.session.shadows().data : f.port.session.shadows().control, std::uint8_t(written));
        QCOMPARE(f.shownLevel(pin), shown);

        // A second click brings register, shadow and disc back.
        f.Click(pin);
        // Register, shadow and disc all return to their values before the first click.
        QCOMPARE(f.Chip().read(offset), std::uint8_t(before));
        QCOMPARE(offset == 0 ? f.port.session.shadows().data : f.port.session.shadows().control, std::uint8_t(before));
        QCOMPARE(f.shownLevel(pin), 1 - shown);
    }

    // Tab enters the board at pin 1; arrows move between the output pins, stopping at
    // the ends; Space flips the focused one, as a click does.
    void keyboardFlipsOutputs_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("pin");
        QTest::addColumn<std::vector<PortAccess>>("traffic");
        using A = std::vector<PortAccess>;
        // Tab lands on pin 1; Right moves to pin 2, whose flip writes data 0x01 from 0x00.
        QTest::newRow("Tab, Right, Space: pin 2") << QList<int>{Qt::Key_Tab, Qt::Key_Right, Qt::Key_Space} << 2
                                                   << A{W(0x378, 0x01)};
        QTest::newRow("Tab, Space: pin 1") << QList<int>{Qt::Key_Tab, Qt::Key_Space} << 1 << A{W(0x37A, 0x0D)};
        // The outputs run 1, 2 to 9, 14, 16, 17: End goes to 17 and two Lefts to 14, whose flip
        // writes 0x0E.
        QTest::newRow("past the data pins to 14")
            << QList<int>{Qt::Key_Tab, Qt::Key_End, Qt::Key_Left, Qt::Key_Left, Qt::Key_Space} << 14
            << A{W(0x37A, 0x0E)};
        // Down and Up move as Right and Left do.
        QTest::newRow("down and up") << QList<int>{Qt::Key_Tab, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Space}
                                     << 2 << A{W(0x378, 0x01)};
        // Left at pin 1 stays there, and Home goes to pin 1 again.
        QTest::newRow("stops at the ends") << QList<int>{Qt::Key_Tab, Qt::Key_Left, Qt::Key_Home, Qt::Key_Space} << 1
                                           << A{W(0x37A, 0x0D)};
        QTest::newRow("End: pin 17") << QList<int>{Qt::Key_Tab, Qt::Key_End, Qt::Key_Right, Qt::Key_Space} << 17
                                     << A{W(0x37A, 0x04)};
    }
    void keyboardFlipsOutputs()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, pin);
        QFETCH(std::vector<PortAccess>, traffic);
        WindowFixture f("378:spp");
        f.View().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.View()));
        const int before = f.shownLevel(pin);
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f.View(), Qt::Key(key));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.View().signalWidget(pin)));
        QCOMPARE(f.port.Log(), traffic);
        // One key press flipped the disc, exactly as a click would.
        QCOMPARE(f.shownLevel(pin), 1 - before);
    }

    // The plug answers each flip on a status pin; the focus stays on the pin just flipped,
    // so the arrows and Space go on from there.
    void keyboardFlipsSeveralPinsInARow()
    {
        WindowFixture f; // 378 with the loopback plug: pins 2 to 6 drive status pins
        f.View().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.View()));
        const auto key = [&](Qt::Key k) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f.View(), k);
        };
        key(Qt::Key_Tab);
        // Each round moves one pin right and flips it, so data builds up as 0x01, 0x03, 0x07.
        for (int pin : {2, 3, 4}) {
            key(Qt::Key_Right);
            key(Qt::Key_Space);
            f.Tick(); // the status register changed: its pins and value are drawn
            // The focus stays on the pin just flipped even though the tick redrew the status pins.
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.View().signalWidget(pin)));
        }
        QCOMPARE(f.Writes(), (std::vector<PortAccess>{W(0x378, 0x01), W(0x378, 0x03), W(0x378, 0x07)}));
        // The plug carries data pins 2, 3 and 4 to status pins 15, 13 and 12, which now all show
        // 1.
        QCOMPARE(f.ShownLevels({15, 13, 12}), (QList<int>{1, 1, 1}));
    }

    // The registers as a person reads them, kept with the discs: by a tick, by a click.
    void registerValuesFollowTheDiscs_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        // Data is shown in hex and decimal, control in hex alone.
        QTest::newRow("data") << int(DATA_REGISTER) << 0x2A << "Data 0x2A (42)";
        QTest::newRow("data 255") << int(DATA_REGISTER) << 0xFF << "Data 0xFF (255)";
        QTest::newRow("control") << int(CONTROL_REGISTER) << 0x0C << "Control 0x0C";
        QTest::newRow("control, upper bits") << int(CONTROL_REGISTER) << 0x05 << "Control 0x05";
    }
    void registerValuesFollowTheDiscs()
    {
        QFETCH(int, offset);
        QFETCH(int, value);
        QFETCH(QString, text);
        WindowFixture f("378:spp");
        const PinKind kind = offset == DATA_REGISTER ? PinKind::Data : PinKind::Control;
        RegisterValue* shown = f.View().board()->registerWidget(kind);
        f.Chip().write(offset, std::uint8_t(value));
        f.Tick();
        QCOMPARE(shown->text(), text);
        // The accessible name carries the same text, so a screen reader says what is on screen.
        QCOMPARE(QAccessible::queryAccessibleInterface(shown)->text(QAccessible::Name), text);
        // Read as text, not as an unnamed pane a screen reader passes over.
        QCOMPARE(QAccessible::queryAccessibleInterface(shown)->role(), QAccessible::StaticText);
        // Status is left as the simulated chip holds it, 0x7F.
        QCOMPARE(f.View().board()->registerWidget(PinKind::Status)->text(), QStringLiteral("Status 0x7F"));

        // A click writes the register: its value follows at once, before any tick.
        f.Click(kind == PinKind::Data ? 2 : 16);
        const std::uint8_t now = kind == PinKind::Data ? f.port.session.shadows().data : f.port.session.shadows().control;
        QVERIFY(now != value);
        QCOMPARE(shown->value(), int(now));
    }

    // Port, how it is reached and the data lines' direction, without a tooltip.
    void statusBarTellsPortAccessAndDirection()
    {
        WindowFixture f("378:ps2,278:spp");
        MainWindow& w = f.View();
        // The first port in the machine string is the one shown.
        QCOMPARE(w.portStatus()->text(), QStringLiteral("Port 378 simulated"));
        QCOMPARE(w.directionStatus()->text(), QStringLiteral("Data lines: Out"));
        QVERIFY(w.windowTitle().contains(QLatin1String("(simulated)")));
        // A direction with the bit-5 method and the lines still out; toggling turns them to In.
        f.Session().direction() = {BIDIR_BIT5, false};
        w.toggleDirection();
        QCOMPARE(w.directionStatus()->text(), QStringLiteral("Data lines: In"));
        QVERIFY(w.recordingStatus()->isHidden());
        QTemporaryDir dir;
        // While recording, the status bar names the file; it hides again once recording stops.
        QVERIFY(w.startRecording(dir.filePath(QStringLiteral("run.vcd"))));
        QVERIFY(!w.recordingStatus()->isHidden());
        QVERIFY(w.recordingStatus()->text().contains(QLatin1String("Recording to run.vcd")));
        QVERIFY(w.stopRecording());
        QVERIFY(w.recordingStatus()->isHidden());
    }

    // Each pin's name stands beside its disc: above the upper row, below the lower one,
    // cut short with "…" when long, whole in the tooltip.
    void namesStandBesideTheirDiscs_data()
    {
        QTest::addColumn<int>("pin");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("whole");
        // An empty name leaves the standard one, so full below is whatever PinNames gives by
        // default.
        QTest::newRow("standard, upper row") << 2 << "" << true;
        QTest::newRow("standard, lower row") << 17 << "" << true;
        QTest::newRow("the user's") << 3 << "X step" << true;
        QTest::newRow("long") << 11 << "Motor driver fault, active low, from the X axis" << false;
    }
    void namesStandBesideTheirDiscs()
    {
        QFETCH(int, pin);
        QFETCH(QString, name);
        QFETCH(bool, whole);
        PinNames names;
        if (!name.isEmpty())
            names.setName(pin, name.toStdString());
        const QString full = QString::fromStdString(names.name(pin));
        WindowFixture f("378", true, names);
        // Checked at the smallest window and at three times the old board.
        for (bool large : {false, true}) {
            f.View().resize(f.View().minimumSizeHint() + (large ? PinBoard::baseSize() * 2 : QSize()));
            const PinBoard* board = f.View().board();
            const QRect box = board->nameRect(pin);
            const QRect disc = board->pinRect(pin);
            // Centred on the disc within one pixel either way.
            QVERIFY(qAbs(box.center().x() - disc.center().x()) <= 1);
            // Pins 1 to 13 form the upper row, named above; 14 to 25 the lower, named below.
            QVERIFY(pin < 14 ? box.bottom() < disc.top() : box.top() > disc.bottom());
            // Short names show whole; the long one must be cut.
            QCOMPARE(board->shownName(pin) == full, whole);
            // U+2026 is the single ellipsis character.
            if (!whole)
                QVERIFY(board->shownName(pin).endsWith(QChar(0x2026)));
            QCOMPARE(board->pinWidget(pin)->toolTip(), QStringLiteral("Pin %1: %2").arg(pin).arg(full));
        }
    }

    // A screen reader hears "Pin 2, D0" and the level as the checked state and as the value,
    // 0 or 1. An output is a toggle button that Press flips and whose value drives the pin,
    // an input a read-only indicator with no action whose value nothing changes.
    void pinsSpeakTheirNameAndLevel_data()
    {
        QTest::addColumn<int>("pin");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::addColumn<QStringList>("actions");
        // Outputs are buttons with a Press action; the status input is a check box with none.
        QTest::newRow("data output") << 2 << "Pin 2, D0" << int(QAccessible::Button) << QStringList{"Press"};
        QTest::newRow("control output") << 14 << "Pin 14, nAutoFd" << int(QAccessible::Button) << QStringList{"Press"};
        QTest::newRow("status input") << 11 << "Pin 11, Busy" << int(QAccessible::CheckBox) << QStringList();
    }
    void pinsSpeakTheirNameAndLevel()
    {
        QFETCH(int, pin);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QStringList, actions);
        WindowFixture f("378:spp");
        // The pin's signal widget is what accessibility speaks for.
        QAccessibleInterface* access = QAccessible::queryAccessibleInterface(f.View().signalWidget(pin));
        QVERIFY(access && access->actionInterface());
        QCOMPARE(access->text(QAccessible::Name), name);
        QCOMPARE(int(access->role()), role);
        QAccessibleValueInterface* value = access->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->minimumValue().toInt(), 0);
        QCOMPARE(value->maximumValue().toInt(), 1);
        QCOMPARE(access->actionInterface()->actionNames(), actions);
        QVERIFY(access->state().checkable);
        // Read-only exactly when there is no action, that is, for inputs.
        QCOMPARE(access->state().readOnly, actions.isEmpty());
        const int before = f.shownLevel(pin);
        QCOMPARE(access->state().checked, before == 1);
        // The Value text is the level as a digit.
        QCOMPARE(access->text(QAccessible::Value), QString::number(before));
        QCOMPARE(value->currentValue().toInt(), before);
        // The level it has already: nothing to write.
        value->setCurrentValue(before);
        QVERIFY(f.Writes().empty());

        access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Press writes once for an output and not at all for an input.
        QCOMPARE(f.Writes().size(), actions.isEmpty() ? std::size_t{0} : std::size_t{1});
        // An input's level stays where it was.
        const int after = actions.isEmpty() ? before : 1 - before;
        QCOMPARE(f.shownLevel(pin), after);
        QCOMPARE(access->state().checked, after == 1);
        QCOMPARE(value->currentValue().toInt(), after);

        // Increase and Decrease, as a bridge offers them, drive an output high or low.
        value->setCurrentValue(1 - after);
        // Setting the other level writes a second time for an output; an input ignores it.
        QCOMPARE(f.Writes().size(), actions.isEmpty() ? std::size_t{0} : std::size_t{2});
        QCOMPARE(value->currentValue().toInt(), actions.isEmpty() ? after : 1 - after);
    }

    // The window is a window, and its pin numbers item says whether it is on.
    void windowAndMenuItemsSpeakTheirKind()
    {
        WindowFixture f;
        QCOMPARE(QAccessible::queryAccessibleInterface(&f.View())->role(), QAccessible::Window);
        QVERIFY(f.View().pinNumbersAction()->isCheckable());
        // The first associated object of the action is expected to be the menu holding it.
        auto* menu = qobject_cast<QMenu*>(f.View().pinNumbersAction()->associatedObjects().value(0));
        QVERIFY(menu);
        QAccessibleInterface* menuAccess = QAccessible::queryAccessibleInterface(menu);
        QAccessibleInterface* item = nullptr;
        // The item is found by its accessible name containing "numbers".
        for (int i = 0; i < menuAccess->childCount(); ++i) {
            if (menuAccess->child(i)->text(QAccessible::Name).contains(QLatin1String("numbers")))
                item = menuAccess->child(i);
        }
        QVERIFY(item);
        QVERIFY(item->state().checkable);
        QVERIFY(!item->state().checked);
        f.View().pinNumbersAction()->trigger();
        // Triggering the action turns the accessible item's checked state on too.
        QVERIFY(item->state().checked);
    }

    void inputAndGroundClicksDoNothing()
    {
        WindowFixture f;
        PaintCounter paints;
        // Status pins are inputs: clicking them writes nothing.
        for (int pin : STATUS)
            f.Click(pin);
        // A ground disc takes the click too and does nothing.
        QTest::mouseClick(f.View().groundWidget(20), Qt::LeftButton);
        // Asking to toggle input pin 12 is refused the same way, with no port access and no
        // repaint.
        f.View().toggleOutputPin(12);
        QCOMPARE(f.port.Log(), std::vector<PortAccess>{});
        QCOMPARE(paints.painted, QStringList());
    }

    void aPortThatIgnoresAWriteShowsWhatItHolds()
    {
        // The disc follows the shadow at once, and the port within one tick.
        WindowFixture f("378:ps2");
        f.Chip().write(CONTROL_REGISTER, 0x20); // lines turned around behind our back
        f.View().poller()->poll();
        // Pin 3 is data bit 1, so the click lowers it in the shadow.
        f.Click(3);
        QCOMPARE(f.shownLevel(3), 0); // 0xFF outside: bit 1 was high, the click lowered it
        f.View().poller()->poll();
        // The next tick reads the port back, and the disc and shadow follow what it holds.
        QCOMPARE(f.shownLevel(3), 1);
        QCOMPARE(f.port.session.shadows().data, std::uint8_t{0xFF});
    }

    void loopbackShowsADataClickOnItsStatusPin()
    {
        WindowFixture f; // 378 with the loopback plug
        // The plug carries pin 2 to pin 15, which starts low.
        QCOMPARE(f.shownLevel(15), 0);
        f.Click(2);
        QCOMPARE(f.shownLevel(2), 1); // at once
        QCOMPARE(f.shownLevel(15), 0);
        // The status pin changes only when the poll timer's next tick reads it, so this waits.
        QTRY_COMPARE(f.shownLevel(15), 1); // by the running poll
        f.Click(6);
        // Pin 6 comes back on pin 11.
        QTRY_COMPARE(f.shownLevel(11), 1);
    }

    void setPinStateLimits_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("pin");
        QTest::addColumn<int>("image"); // 0: nothing may change
        // Pins outside 1 to 17 and the ground pins 18 to 25 are ignored.
        QTest::newRow("pin 0") << 1 << 0 << 0;
        QTest::newRow("pin -1") << 1 << -1 << 0;
        QTest::newRow("pin 18") << 1 << 18 << 0;
        QTest::newRow("pin 25") << 0 << 25 << 0;
        QTest::newRow("pin 26") << 1 << 26 << 0;
        // Any nonzero level counts as high.
        QTest::newRow("level 2 is high") << 2 << 5 << int(IDB_DATA_HIGH);
        QTest::newRow("level -1 is high") << -1 << 5 << int(IDB_DATA_HIGH);
        // The image depends on the register the pin belongs to as well as on the level.
        QTest::newRow("pin 15, status disc") << 0 << 15 << int(IDB_STATUS_LOW);
        QTest::newRow("pin 14, cyan") << 1 << 14 << int(IDB_CONTROL_HIGH);
        QTest::newRow("pin 9, green") << 0 << 9 << int(IDB_DATA_LOW);
    }
    void setPinStateLimits()
    {
        QFETCH(int, level);
        QFETCH(int, pin);
        QFETCH(int, image);
        WindowFixture f;
        QList<int> before;
        for (int p = 1; p <= LAST_SIGNAL_PIN; ++p)
            before << f.ShownImage(p);
        PaintCounter paints;

        // setPinState sets the shown image directly, without touching the port.
        f.View().board()->setPinState(level, pin);

        // Only the named pin may change, and only to the expected image.
        for (int p = 1; p <= LAST_SIGNAL_PIN; ++p)
            QCOMPARE(f.ShownImage(p), p == pin ? image : before[p - 1]);
        // Exactly one widget repaints when the image changes, none otherwise.
        QCOMPARE(paints.painted, image ? QStringList{QStringLiteral("pin%1").arg(pin)} : QStringList());
        QCOMPARE(f.port.Log(), std::vector<PortAccess>{});
    }

    // At the old size, black on white as the window always was, the connector is the
    // pixel picture itself wherever no disc and no name stands on it.
    void pinNumbersComeAndGo()
    {
        WindowFixture f;
        // The smallest window gives scale 1, where the picture maps pixel for pixel.
        f.View().resize(f.View().minimumSizeHint());
        // The palette matches the picture's own white ground and black drawing, so uncovered areas
        // can match exactly.
        QPalette blackOnWhite = f.View().palette();
        blackOnWhite.setColor(QPalette::Window, Qt::white);
        blackOnWhite.setColor(QPalette::WindowText, Qt::black);
        f.View().setPalette(blackOnWhite);
        const QImage plain = PinImages::get(IDB_CONNECTOR).toImage();
        const QImage numbered = PinImages::get(IDB_CONNECTOR_NUMBERED).toImage();
        QVERIFY(plain != numbered);
        PinBoard* client = f.View().board();
        QCOMPARE(client->scale(), 1.0);
        const QPoint at = client->connectorRect().topLeft();
        // Starts from the whole connector and removes every disc and name box, leaving the parts
        // the picture alone draws.
        QRegion around(plain.rect());
        for (int pin = 1; pin <= 25; ++pin)
            around -= client->pinRect(pin).translated(-at) | client->nameRect(pin).translated(-at);
        // The remaining region must still span most of the 79-pixel height, so the comparison
        // covers more than a sliver.
        QVERIFY(around.boundingRect().height() > 70);
        auto showsAround = [&](const QImage& picture) {
            // Grabs only the connector's area and converts it to the picture's format before
            // comparing.
            const QImage shown =
                client->grab(QRect(at, plain.size())).toImage().convertToFormat(picture.format());
            // Compared piece by piece over the region's rectangles; one differing piece fails the
            // whole.
            for (const QRect& piece : around) {
                if (shown.copy(piece) != picture.copy(piece))
                    return false;
            }
            return true;
        };

        QVERIFY(showsAround(plain));
        f.View().pinNumbersAction()->trigger();
        QVERIFY(f.View().pinNumbersAction()->isChecked());
        QVERIFY(showsAround(numbered));
        f.View().pinNumbersAction()->trigger();
        QVERIFY(!f.View().pinNumbersAction()->isChecked());
        QVERIFY(showsAround(plain));
        // A part of the area repainted alone gets its part of the picture.
        const QRect band(0, 12, 374, 12);
        // The band is rows 12 to 23 across the connector's full 374 pixels.
        QCOMPARE(client->grab(band.translated(at)).toImage().convertToFormat(plain.format()), plain.copy(band));
        QVERIFY(OnlyPollTicks(f.port.Log())); // the picture touches no port
    }

    void everyWayOutEndsTheWindowAndLeavesThePort_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("File > Exit") << "exit";
        QTest::newRow("Esc") << "esc";
        QTest::newRow("close box") << "close";
        QTest::newRow("window menu Close") << "syscommand";
    }
    void everyWayOutEndsTheWindowAndLeavesThePort()
    {
        QFETCH(QString, way);
        WindowFixture f;
        // Pin 3 sets data bit 1, so the latch holds 0x02.
        f.Click(3);
        f.port.ClearLog();
        // Each row leaves by a different way: the Exit item, Escape, close(), or the window menu's
        // Close action.
        if (way == QLatin1String("exit"))
            f.View().exitAction()->trigger();
        else if (way == QLatin1String("esc"))
            QTest::keyClick(&f.View(), Qt::Key_Escape);
        else if (way == QLatin1String("close"))
            f.View().close();
        else
            f.View().closeAction()->trigger();
        QVERIFY(!f.View().isVisible());
        // Leaving writes nothing: only reads may follow the click.
        for (const PortAccess& access : f.port.Log())
            QCOMPARE(access.kind, PortAccess::Read);
        // The data latch keeps the user's value after the window is gone.
        QCOMPARE(f.Chip().dataLatch(), std::uint8_t{0x02});
    }

    // At any scale the discs and the connector are drawn anew for the screen's pixels:
    // antialiased, and brought back to 1x the same picture as the pixel drawing.
    void drawnAtAnyScale_data()
    {
        QTest::addColumn<int>("image");
        QTest::addColumn<double>("ratio");
        for (double ratio : {1.5, 2.0, 3.0}) {
            // Nine images at three ratios: 27 rows.
            for (int id : {IDB_PIN_GROUND, IDB_STATUS_LOW, IDB_STATUS_HIGH, IDB_DATA_LOW, IDB_DATA_HIGH,
                           IDB_CONTROL_LOW, IDB_CONTROL_HIGH, IDB_CONNECTOR, IDB_CONNECTOR_NUMBERED})
                QTest::addRow("%d at %gx", id, ratio) << id << ratio;
        }
    }
    void drawnAtAnyScale()
    {
        QFETCH(int, image);
        QFETCH(double, ratio);
        // The pixel drawing in a plain 32-bit format, so colours compare directly.
        const QImage pixels = PinImages::get(image).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage drawn = PinArt::draw(image, ratio);
        // The image carries the ratio, so Qt draws it at its logical size.
        QCOMPARE(drawn.devicePixelRatio(), ratio);
        // At 1.5 a 16-pixel disc becomes 24 pixels across.
        QCOMPARE(drawn.size(), pixels.size() * ratio);

        // Antialiased: edges in shades between the picture's own colours.
        QSet<QRgb> own, shades;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                own << pixels.pixel(x, y);
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (!own.contains(drawn.pixel(x, y)))
                    shades << drawn.pixel(x, y);
        // More than eight colours absent from the pixel drawing show that edges were smoothed.
        QVERIFY(shades.size() > 8);

        // Brought back to 1x, within a small tolerance of the pixel drawing.
        const QImage back = drawn.scaled(pixels.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB32);
        // Every pixel pairs with one of the smoothed copy, and the differences of all three
        // channels are summed.
        double difference = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            for (int x = 0; x < pixels.width(); ++x) {
                const QColor a = pixels.pixelColor(x, y), b = back.pixelColor(x, y);
                difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
            }
        }
        // Rims and glyphs smooth where the pixels step: that, not place, size or
        // colour, makes up what remains.
        const double meanPerChannel = difference / (3.0 * pixels.width() * pixels.height());
        // The mean absolute difference per colour channel, on the 0 to 255 scale, must stay below
        // 45.
        QVERIFY2(meanPerChannel < 45, qPrintable(QString::number(meanPerChannel)));
        // Inside the rim, left of the glyph: the fill colour itself.
        QCOMPARE(QColor(drawn.pixel(QPoint(3, 8) * ratio)), QColor(pixels.pixel(3, 8)));
    }

    // The smooth glyphs stand where the pixel ones do: each within its pixel box, as
    // tall as the box.
    void glyphsFillTheirPixelBoxes()
    {
        // A glyph fills its box when its bounds lie within the box widened by 0.2 on each side and
        // its height is within 0.25 of the box's.
        const auto fills = [](const QPainterPath& path, const QRectF& box) {
            const QRectF r = path.boundingRect();
            return box.adjusted(-0.2, -0.2, 0.2, 0.2).contains(r) && r.height() > box.height() - 0.25;
        };
        // Digits and G each fill a 6 by 9 box.
        for (char glyph : {'0', '1', 'G'})
            QVERIFY2(fills(PinGlyphs::discGlyph(glyph), QRectF(0, 0, 6, 9)), &glyph);
        // A character with no glyph gives an empty path.
        QVERIFY(PinGlyphs::discGlyph('x').isEmpty());
        // Pin numbers stand 7 high, each as wide as numberWidth gives for it.
        for (int pin = 1; pin <= 25; ++pin)
            QVERIFY2(fills(PinGlyphs::number(pin), QRectF(0, 0, PinGlyphs::numberWidth(pin), 7)),
                     qPrintable(QString::number(pin)));
    }

    void minimisedIconIsCentredTowardZero()
    {
        QCOMPARE(iconOrigin(0, 0, 32, 32), QPoint(-15, -15));
        // 374 less 32 is 342, halved 171; 81 less 32 is 49, and the half pixel goes to 25.
        QCOMPARE(iconOrigin(374, 81, 32, 32), QPoint(171, 25));
    }
};

// QTEST_MAIN builds a full application object, which the widgets here need.
QTEST_MAIN(TestPinBoard)
#include "tst_pinboard.moc"
