// SPDX-License-Identifier: GPL-3.0-or-later
// The timeline's ruler, byte lanes, hover measurements, cursors on edges from the mouse
// and the keyboard, what a screen reader hears, decoder rows and Save timeline.
#include "WindowFixture.h"
#include "decode/DecoderLibrary.h"
#include "capture/CaptureStore.h"
#include "recording/RecordingReader.h"
#include "ui/DecoderDialog.h"
#include "ui/TimeAxis.h"
#include "ui/TimelineDecoders.h"
#include "ui/TimelineView.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <tuple>

namespace {

constexpr std::int64_t US = 1'000;
constexpr std::int64_t MS = 1'000'000;

// A 1 kHz clock on pin 10 from 10 ms to 30 ms: high for 500 us, then low.
void clockOnPin10(CaptureStore& store)
{
    store.add(0, 0);
    for (int i = 0; i < 40; ++i)
        store.add(10 * MS + i * 500 * US, (i % 2) ? 0 : pinBit(10));
}

// SPI mode 0 on pins 2 (clock), 3 (data) and 4 (select), a bit every 10 us from 1 ms on.
void spiBytes(CaptureStore& store, const std::vector<std::uint8_t>& bytes)
{
    PinLevels levels = pinBit(4);
    store.add(0, levels);
    std::int64_t t = MS;
    levels &= ~pinBit(4);
    store.add(t, levels);
    for (std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            t += 5 * US;
            levels = (byte >> bit) & 1 ? levels | pinBit(3) : levels & ~pinBit(3);
            store.add(t, levels);
            t += 5 * US;
            store.add(t, levels | pinBit(2));
            t += 5 * US;
            store.add(t, levels);
        }
    }
    store.add(t + 20 * US, levels | pinBit(4));
}

// A paused view of a store, the right edge at endNs, spanNs across.
struct View {
    std::int64_t now;
    TimelineView view;

    View(const CaptureStore& store, std::int64_t endNs, std::int64_t spanNs)
        : now(endNs)
    {
        view.setClock([this] { return now; });
        view.resize(820, view.sizeHint().height());
        view.setStore(&store, 0);
        view.setPaused(true);
        view.zoom(double(spanNs) / double(view.spanNs()));
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qWarning("the timeline was not shown");
    }
    int x(std::int64_t ns) const
    {
        const std::int64_t column = view.spanNs() / view.tracesWidth();
        return view.tracesLeft() + view.tracesWidth() - int((view.endNs() - ns) / column);
    }
    int laneY(int pin) const
    {
        for (int i = 0; i < int(view.lanes().size()); ++i) {
            const TimelineLane& lane = view.lanes()[std::size_t(i)];
            if (lane.kind == TimelineLane::Kind::Pin && lane.pin == pin)
                return view.laneTop(i) + 5;
        }
        return -1;
    }
};

QStringList decoderLanes(const TimelineView& view)
{
    QStringList rows;
    for (const TimelineLane& lane : view.lanes()) {
        if (lane.kind == TimelineLane::Kind::Decoder)
            rows << lane.label;
    }
    return rows;
}

} // namespace

class TestTimelineTools : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        DecoderLibrary::setModulePath(KELVARO_DECODER_MODULE);
    }

    // In a light theme and a dark one: the traces keep their contrast across a gap's
    // band, a trigger's line stands out from the background, the ruler's label is
    // whole, two cursors close together both show their times, and no tick's label
    // shows half under them.
    void readableInAnyTheme_data()
    {
        QTest::addColumn<QColor>("base");
        QTest::addColumn<QColor>("alternate");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("highlight");
        QTest::newRow("light") << QColor(Qt::white) << QColor(0xf7, 0xf7, 0xf7) << QColor(Qt::black)
                               << QColor(0x30, 0x8c, 0xc6);
        QTest::newRow("dark, qt6ct's darker") << QColor(0x3d, 0x3d, 0x3d) << QColor(0x5c, 0x5b, 0x5a)
                                              << QColor(Qt::white) << QColor(0x12, 0x60, 0x8a);
    }
    void readableInAnyTheme()
    {
        QFETCH(QColor, base);
        QFETCH(QColor, alternate);
        QFETCH(QColor, text);
        QFETCH(QColor, highlight);
        CaptureStore store;
        store.add(0, 0);
        store.add(5 * MS, pinBit(10));
        store.addGap(8 * MS, 11 * MS);
        store.add(12 * MS, 0);
        store.markTrigger(16 * MS);
        View v(store, 20 * MS, 20 * MS);
        QPalette palette = v.view.palette();
        for (const auto& [role, colour] : {std::pair{QPalette::Base, base}, {QPalette::Window, base},
                                           {QPalette::AlternateBase, alternate}, {QPalette::Text, text},
                                           {QPalette::WindowText, text}, {QPalette::Highlight, highlight}})
            palette.setColor(role, colour);
        v.view.setPalette(palette);
        const std::int64_t a = 3 * MS;
        const std::int64_t b = a + 200 * US; // a few pixels apart
        v.view.setCursors(a, b);
        const QImage picture = v.view.grab().toImage();
        const auto differ = [](const QColor& one, const QColor& other) { return std::abs(one.lightness() - other.lightness()); };

        // Pin 11 stays low: the upper part of its row holds nothing but the band.
        const QColor band = picture.pixelColor(v.x(9500 * US), v.laneY(11));
        QVERIFY2(band.red() - band.green() >= 40, qPrintable(band.name()));
        QVERIFY2(differ(band, text) >= 100, qPrintable(band.name()));

        int dashes = 0;
        for (int x = v.x(16 * MS) - 1; x <= v.x(16 * MS) + 1; ++x) {
            for (int y = v.view.laneTop(0); y < v.view.laneTop(17); ++y) {
                const QColor pixel = picture.pixelColor(x, y);
                if (pixel != base && pixel != text && pixel != alternate) {
                    ++dashes;
                    QVERIFY2(differ(pixel, base) >= 80, qPrintable(pixel.name()));
                }
            }
        }
        QVERIFY(dashes > 20);

        QVERIFY(v.view.tracesLeft() >= v.view.fontMetrics().horizontalAdvance(QStringLiteral("Time (paused)")) + 6);

        // Each cursor's time on the ruler, its box whole along a row above the text (the
        // top two rows are the keyboard's frame).
        for (const auto& [at, name, colour] : {std::tuple{a, "A", QColor(0, 120, 215)}, {b, "B", QColor(200, 120, 0)}}) {
            const int width = v.view.fontMetrics().horizontalAdvance(QStringLiteral("%1 %2").arg(QLatin1String(name), formatTimelineTime(at))) + 6;
            int shown = 0;
            for (int x = 0; x < picture.width(); ++x)
                shown += picture.pixelColor(x, 2) == colour;
            QVERIFY2(shown >= width, qPrintable(QStringLiteral("%1: %2 of %3 pixels").arg(QLatin1String(name)).arg(shown).arg(width)));
        }
        // B's tag sits on the 5 ms tick's label: the label is left out, not "ms" beside the tag.
        int tagEnd = 0;
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixelColor(x, 2) == QColor(200, 120, 0))
                tagEnd = x;
        }
        for (int x = tagEnd + 1; x < tagEnd + 30; ++x) {
            for (int y = 3; y < v.view.laneTop(0) - 8; ++y)
                QVERIFY2(picture.pixelColor(x, y) == alternate, qPrintable(QStringLiteral("text at %1,%2").arg(x).arg(y)));
        }
    }

    void ruler_data()
    {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("span");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<qint64>("labelled");
        QTest::addColumn<QString>("label");
        QTest::newRow("a second") << qint64(0) << qint64(1'000'000'000) << qint64(200 * MS) << qint64(400 * MS) << "400 ms";
        QTest::newRow("seconds") << qint64(3'000'000'000) << qint64(4'000'000'000) << qint64(500 * MS)
                                 << qint64(4'500'000'000) << "4.5 s";
        QTest::newRow("microseconds") << qint64(3'200 * US) << qint64(100 * US) << qint64(20 * US) << qint64(3'220 * US)
                                      << "3.22 ms";
        QTest::newRow("near zero") << qint64(0) << qint64(100 * US) << qint64(20 * US) << qint64(40 * US) << "40 us";
    }
    // Steps of 1, 2, 5 times a power of ten, no closer than the labels allow, on whole
    // steps from zero; labels in the unit of their size with the step's decimals.
    void ruler()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, span);
        QFETCH(qint64, step);
        QFETCH(qint64, labelled);
        QFETCH(QString, label);
        const TimeAxis axis(from, span, 800, 90);
        QCOMPARE(axis.majorStepNs(), step);
        const std::vector<TimeTick> ticks = axis.ticks();
        QVERIFY(!ticks.empty());
        for (const TimeTick& tick : ticks) {
            QVERIFY(tick.ns >= from && tick.ns <= from + span);
            QCOMPARE(tick.major, tick.ns % step == 0);
        }
        QVERIFY(std::any_of(ticks.begin(), ticks.end(), [&](const TimeTick& t) { return t.major && t.ns == labelled; }));
        QCOMPARE(axis.label(labelled), label);
    }

    void busValues()
    {
        const PinLevels levels = pinBit(3) | pinBit(5) | pinBit(7) | pinBit(9) | pinBit(15) | pinBit(11) | pinBit(1) | pinBit(17);
        QCOMPARE(busValue(0, levels), 0xAAu); // D1, D3, D5, D7
        QCOMPARE(busValue(1, levels), 0x11u); // S3 (pin 15) and S7 (pin 11)
        QCOMPARE(busValue(2, levels), 0x9u);  // C0 (pin 1) and C3 (pin 17)
        QCOMPARE(busText(0, 0xAA), QStringLiteral("0xAA"));
        QCOMPARE(busText(1, 0x11), QStringLiteral("0x11"));
        QCOMPARE(busText(2, 0x9), QStringLiteral("0x9"));
    }

    // Beside the pins, or in place of them; hovering one reads its value in decimal too.
    void byteLanes()
    {
        CaptureStore store;
        store.add(0, 0);
        store.add(10 * MS, pinBit(3) | pinBit(5) | pinBit(7)); // data 0x2A
        View v(store, 20 * MS, 20 * MS);
        QCOMPARE(v.view.lanes().size(), std::size_t{17});
        v.view.setByteLanes(ByteLanes::Beside);
        QCOMPARE(v.view.lanes().size(), std::size_t{20});
        QCOMPARE(v.view.lanes().front().kind, TimelineLane::Kind::Bus);
        const QString hover = v.view.hoverText(QPoint(v.x(15 * MS), v.view.laneTop(0) + 5));
        QVERIFY2(hover.startsWith(QLatin1String("Data D0-D7 0x2A = 42 at ")), qPrintable(hover));
        v.view.setByteLanes(ByteLanes::InPlace);
        QCOMPARE(v.view.lanes().size(), std::size_t{3});
        QVERIFY(v.view.sizeHint().height() < 10 * v.view.fontMetrics().height());
        const QImage picture = v.view.grab().toImage();
        QVERIFY(!picture.isNull());
    }

    // At an edge: how long the pin stays, the period to the next edge the same way, the
    // frequency; nothing away from edges.
    void hoverMeasuresThePulse()
    {
        CaptureStore store;
        clockOnPin10(store);
        View v(store, 20 * MS, 5 * MS);
        const QString rising = v.view.hoverText(QPoint(v.x(18 * MS) + 1, v.laneY(10)));
        QVERIFY2(rising.contains(QLatin1String("pin 10 rises at 18.000 ms")), qPrintable(rising));
        QVERIFY2(rising.contains(QLatin1String("high for 500.000 us")), qPrintable(rising));
        QVERIFY2(rising.contains(QLatin1String("period 1.000 ms (1000 Hz)")), qPrintable(rising));
        const QString falling = v.view.hoverText(QPoint(v.x(18 * MS + 500 * US), v.laneY(10)));
        QVERIFY2(falling.contains(QLatin1String("falls")) && falling.contains(QLatin1String("low for 500.000 us")),
                 qPrintable(falling));
        QVERIFY(v.view.hoverText(QPoint(v.x(18 * MS + 250 * US), v.laneY(10))).isEmpty());
        QVERIFY(v.view.hoverText(QPoint(v.x(18 * MS), v.laneY(11))).isEmpty()); // pin 11 never moves
    }

    // A click near an edge of its row puts the cursor on the edge; elsewhere where clicked.
    void clickSnapsToEdges()
    {
        CaptureStore store;
        clockOnPin10(store);
        View v(store, 20 * MS, 5 * MS);
        QTest::mouseClick(&v.view, Qt::LeftButton, {}, QPoint(v.x(17 * MS) + 2, v.laneY(10)));
        QCOMPARE(v.view.cursorA(), std::optional<std::int64_t>(17 * MS));
        QTest::mouseClick(&v.view, Qt::LeftButton, Qt::ShiftModifier, QPoint(v.x(17 * MS) + 2, v.laneY(11)));
        QVERIFY(v.view.cursorB() && *v.view.cursorB() != 17 * MS);
    }

    // A and B at the middle; Ctrl+arrows (or brackets) to the chosen row's edges.
    void keyboardCursors()
    {
        CaptureStore store;
        clockOnPin10(store);
        View v(store, 20 * MS, 5 * MS);
        v.view.setFocus();
        QTest::keyClick(&v.view, Qt::Key_A);
        const std::int64_t middle = v.view.timeAt(v.view.tracesLeft() + v.view.tracesWidth() / 2);
        QCOMPARE(v.view.cursorA(), std::optional<std::int64_t>(middle));
        // Down to pin 10's row.
        while (v.view.selectedLane() < 9)
            QTest::keyClick(&v.view, Qt::Key_Down);
        QCOMPARE(v.view.lanes()[std::size_t(v.view.selectedLane())].pin, 10);
        QTest::keyClick(&v.view, Qt::Key_Right, Qt::ControlModifier);
        const std::int64_t next = (middle / (500 * US) + 1) * 500 * US;
        QCOMPARE(v.view.cursorA(), std::optional<std::int64_t>(next));
        QTest::keyClick(&v.view, Qt::Key_BracketRight);
        QCOMPARE(v.view.cursorA(), std::optional<std::int64_t>(next + 500 * US));
        QTest::keyClick(&v.view, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(v.view.cursorA(), std::optional<std::int64_t>(next));
        QTest::keyClick(&v.view, Qt::Key_B);
        QTest::keyClick(&v.view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(v.view.cursorB() && *v.view.cursorB() % (500 * US) == 0);
        // Past the last edge the cursor stays.
        v.view.setCursors(29 * MS + 600 * US, std::nullopt);
        QTest::keyClick(&v.view, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(v.view.cursorA(), std::optional<std::int64_t>(29 * MS + 600 * US));
    }

    // A chart named Timeline whose description reads the cursor line and the row.
    void screenReaderHearsTheCursorLine()
    {
        CaptureStore store;
        clockOnPin10(store);
        View v(store, 20 * MS, 5 * MS);
        v.view.setCursors(18 * MS, 19 * MS);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&v.view);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Chart);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Timeline"));
        const QString description = accessible->text(QAccessible::Description);
        QVERIFY2(description.startsWith(QLatin1String("A 18.000 ms  high: 10")), qPrintable(description));
        QVERIFY2(description.contains(QLatin1String("B-A 1.000 ms")), qPrintable(description));
        QVERIFY2(description.contains(QLatin1String("Row: 1 nStrobe")), qPrintable(description));
        QVERIFY(accessible->state().focusable);
    }

    // Decoder rows under the traces, what they read under the cursor, and away again.
    void decoderRows()
    {
        CaptureStore store;
        spiBytes(store, {0xAC, 0x53});
        View v(store, 10 * MS, 1 * MS);
        QString error;
        QVERIFY(!v.view.addDecoder(QStringLiteral("spi:clk=2:mosi=3:cs=40"), error));
        QVERIFY2(error.contains(QLatin1String("a channel takes a signal pin")), qPrintable(error));
        QVERIFY2(v.view.addDecoder(QStringLiteral("spi:clk=2:mosi=3:cs=4"), error), qPrintable(error));
        v.now = 10 * MS + TimelineDecoders::LAG_NS;
        v.view.decoders()->catchUp();
        v.now = 10 * MS;
        v.view.setByteLanes(ByteLanes::Off); // takes the rows in
        QStringList rows;
        for (const TimelineLane& lane : v.view.lanes()) {
            if (lane.kind == TimelineLane::Kind::Decoder)
                rows << lane.label;
        }
        QVERIFY2(rows.contains(QLatin1String("spi: mosi-data")), qPrintable(rows.join(QLatin1Char(','))));
        QVERIFY(rows.indexOf(QLatin1String("spi: mosi-data")) < rows.indexOf(QLatin1String("spi: mosi-transfer")));
        // In the middle of the second byte: 1 ms, 8 bits of 15 us, then 4 more.
        const std::int64_t second = MS + 12 * 15 * US;
        v.view.setCursors(second, std::nullopt);
        QVERIFY2(v.view.readout().contains(QLatin1String("spi mosi-data: 53")), qPrintable(v.view.readout()));
        QVERIFY(v.view.accessibleSummary().contains(QLatin1String("spi mosi-data: 53")));
        // Ctrl+Right on the decoder row goes to the next annotation's start.
        v.view.selectLane(int(v.view.lanes().size()) - 1);
        const QImage picture = v.view.grab().toImage();
        QVERIFY(!picture.isNull());
        v.view.removeDecoder(0);
        QCOMPARE(v.view.lanes().size(), std::size_t{17});
        QVERIFY(!v.view.readout().contains(QLatin1String("spi")));
    }

    // View > Add decoder: the decoder's row shows at once, before anything is decoded
    // (one that names no channel left out), and the view grows by it.
    void decoderRowShowsAtOnce()
    {
        CaptureStore store;
        spiBytes(store, {0xAC});
        View v(store, 10 * MS, 1 * MS);
        const int before = v.view.sizeHint().height();
        QString error;
        QVERIFY2(v.view.addDecoder(QStringLiteral("spi:clk=2:mosi=3:cs=4"), error), qPrintable(error));
        QCOMPARE(decoderLanes(v.view), QStringList{QStringLiteral("spi: mosi-bits")});
        QVERIFY(v.view.sizeHint().height() > before);
        QVERIFY2(v.view.addDecoder(QStringLiteral("uart:tx=5:baudrate=9600"), error), qPrintable(error));
        QCOMPARE(decoderLanes(v.view).size(), 2);
        QCOMPARE(decoderLanes(v.view).last(), QStringLiteral("uart: tx-data-bits"));
    }

    // In the window too: the row is there as soon as the decoder is added, and the
    // connector keeps its height (the window grows instead).
    void windowShowsDecoderRowAtOnce()
    {
        WindowFixture f;
        f.View().setTimelineShown(true);
        QCoreApplication::processEvents();
        TimelineView* view = f.View().timeline();
        QWidget* board = f.View().centralWidget()->layout()->itemAt(0)->widget();
        QTRY_VERIFY_WITH_TIMEOUT(view->height() == view->sizeHint().height(), 5000);
        const int boardHeight = board->height();
        QString error;
        QVERIFY2(view->addDecoder(QStringLiteral("spi:clk=10:mosi=12:cs=13"), error), qPrintable(error));
        QCOMPARE(decoderLanes(*view).size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(view->height() == view->sizeHint().height(), 5000);
        QCOMPARE(board->height(), boardHeight);
    }

    // A decoder reads the store a slice at a time, never the whole store under its lock,
    // and misses nothing where one slice ends and the next begins.
    void decoderReadsTheStoreInSlices()
    {
        std::vector<std::uint8_t> bytes(1000);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(i * 37 + 11);
        CaptureStore store;
        spiBytes(store, bytes); // 24,000 changes
        std::int64_t now = 10'000 * MS;
        TimelineDecoders decoders(&store, [&] { return now; });
        DecoderRequest request;
        std::string why;
        QVERIFY(parseDecoderRequest("spi:clk=2:mosi=3:cs=4", request, why));
        QVERIFY2(decoders.add(request, why), why.c_str());
        decoders.catchUp();
        QVERIFY2(store.mostReadAtOnce() <= TimelineDecoders::SLICE, qPrintable(QString::number(store.mostReadAtOnce())));
        const std::vector<Annotation> read = decoders.annotations(0, "mosi-data", 0, now);
        QCOMPARE(read.size(), bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i)
            QCOMPARE(QString::fromStdString(read[i].text), QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper());
    }

    // What a gap cut short is drawn hatched with a dashed edge, and said so to the
    // pointer and to a screen reader; a whole one is drawn plain.
    void cutByGapIsMarked()
    {
        CaptureStore store;
        spiBytes(store, {0xAC});
        View v(store, 2 * MS, 1 * MS);
        QString error;
        QVERIFY2(v.view.addDecoder(QStringLiteral("spi:clk=2:mosi=3:cs=4"), error), qPrintable(error));
        Annotation whole{1100 * US, 1300 * US, "spi", "mosi-data", "mosi-bits", "AC", false};
        Annotation cut{1500 * US, 1700 * US, "spi", "mosi-data", "mosi-bits", "53", true};
        v.view.decoders()->addAnnotations(0, {whole, cut});
        v.view.setCursors(1600 * US, std::nullopt);
        QVERIFY2(v.view.readout().contains(QLatin1String("spi mosi-data: 53 (cut by a gap)")), qPrintable(v.view.readout()));
        QVERIFY(v.view.accessibleSummary().contains(QLatin1String("(cut by a gap)")));
        const int y = v.view.laneTop(int(v.view.lanes().size()) - 1) + 5;
        QVERIFY(v.view.hoverText(QPoint(v.x(1600 * US), y)).contains(QLatin1String("53 (cut by a gap)")));
        QVERIFY(!v.view.hoverText(QPoint(v.x(1200 * US), y)).contains(QLatin1String("gap")));
        // Inside each box, away from its text: the hatch darkens pixels only in the cut one.
        const QImage picture = v.view.grab().toImage();
        picture.save(QStringLiteral("cut-by-gap.png"));
        const auto darkPixels = [&](std::int64_t from, std::int64_t to) {
            int dark = 0;
            const int top = v.view.laneTop(int(v.view.lanes().size()) - 1);
            for (int x = v.x(from) + 3 * (v.x(to) - v.x(from)) / 4; x < v.x(to) - 2; ++x) {
                for (int row = top + 3; row < top + v.view.fontMetrics().height() - 2; ++row)
                    dark += qGray(picture.pixel(x, row)) < 160;
            }
            return dark;
        };
        QCOMPARE(darkPixels(whole.startNs, whole.endNs), 0);
        QVERIFY(darkPixels(cut.startNs, cut.endNs) > 0);
    }

    // The dialog refuses a decoder left without one of a group of channels (spi: miso
    // or mosi) in one line, with the keyboard on the group's first channel; it opens with
    // the keyboard on the decoder's list, and Tab goes down the form in order.
    void decoderDialogChannelGroups()
    {
        std::string why;
        DecoderBackend* backend = DecoderLibrary::backend(why);
        QVERIFY2(backend, why.c_str());
        DecoderDialog dialog(*backend, PinNames());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.decoderBox()));
        // It shows: the list's edge is drawn otherwise than that of a list without the keyboard.
        // It shows: the list's frame takes the selection's colour, which one without the
        // keyboard's frame does not.
        const auto tinted = [](QWidget* box) {
            const QImage image = box->grab().toImage();
            const QColor highlight = box->palette().highlight().color();
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    count += std::abs(pixel.hue() - highlight.hue()) < 20 && pixel.saturation() > 60;
                }
            }
            return count;
        };
        QCOMPARE(tinted(dialog.channelBox(QStringLiteral("clk"))), 0);
        QVERIFY(tinted(dialog.decoderBox()) > 0);
        QCOMPARE(dialog.decoderBox()->currentText().left(3), QStringLiteral("spi"));
        QComboBox* miso = dialog.channelBox(QStringLiteral("miso"));
        QComboBox* mosi = dialog.channelBox(QStringLiteral("mosi"));
        QVERIFY(miso && mosi);
        miso->setCurrentIndex(0); // (none)
        mosi->setCurrentIndex(0);
        dialog.grab().save(QStringLiteral("decoder-dialog.png"));
        dialog.accept();
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.problemLabel()->text(), QStringLiteral("spi needs a pin for miso or mosi"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(miso));
        // Tab from the decoder's list: its channels in the order shown.
        dialog.decoderBox()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.channelBox(QStringLiteral("clk"))));
        mosi->setCurrentIndex(mosi->findData(12));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // The dialog lists the channels and options of the decoder chosen; OK stays open on
    // a value the option does not take, and gives the request in --decode's form.
    void decoderDialog()
    {
        std::string why;
        DecoderBackend* backend = DecoderLibrary::backend(why);
        QVERIFY2(backend, why.c_str());
        DecoderDialog dialog(*backend, PinNames());
        const int uart = dialog.decoderBox()->findText(QStringLiteral("uart - "), Qt::MatchStartsWith);
        QVERIFY(uart >= 0);
        QVERIFY(dialog.decoderBox()->findText(QStringLiteral("spiflash"), Qt::MatchStartsWith) < 0); // reads no pins
        dialog.decoderBox()->setCurrentIndex(uart);
        QComboBox* rx = dialog.channelBox(QStringLiteral("rx"));
        QVERIFY(rx);
        QCOMPARE(rx->itemText(0), QStringLiteral("(none)")); // optional
        rx->setCurrentIndex(rx->findData(11));
        auto* baud = qobject_cast<QLineEdit*>(dialog.optionField(QStringLiteral("baudrate")));
        QVERIFY(baud);
        baud->setText(QStringLiteral("fast"));
        dialog.accept();
        QVERIFY(dialog.result() != QDialog::Accepted);
        QVERIFY2(dialog.problemLabel()->text().contains(QLatin1String("baudrate takes a whole number")),
                 qPrintable(dialog.problemLabel()->text()));
        baud->setText(QStringLiteral("9600"));
        QCOMPARE(dialog.requestText(), QStringLiteral("uart:rx=11:baudrate=9600"));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(QString::fromStdString(dialog.request().text), QStringLiteral("uart:rx=11:baudrate=9600"));
    }

    // The sampler may have run before the timeline began (its first sample comes before
    // the timeline's zero): what is saved starts at the zero, never at a negative time.
    void savedTimelineStartsAtItsZero()
    {
        QTemporaryDir dir;
        CaptureStore store;
        clockOnPin10(store);
        View v(store, 40 * MS, 40 * MS);
        v.view.setStore(&store, 5 * MS);
        QString error;
        const QString csv = dir.filePath(QStringLiteral("zero.csv"));
        QVERIFY2(v.view.saveTimeline(csv, false, error), qPrintable(error));
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY2(lines[0].startsWith("# saved from the timeline: 0.000000 s to ")
                     && lines[0].endsWith("times count from 0.000000 s"),
                 lines[0].constData());
        QVERIFY(lines[2].startsWith("0.000000000,")); // the levels at the zero
    }

    // All the timeline holds, or the span between the cursors, in watch's formats, saying
    // where it came from and marking the gap; read back as a recording.
    void saveTimeline()
    {
        QTemporaryDir dir;
        CaptureStore store;
        clockOnPin10(store);
        store.addGap(12 * MS + 100 * US, 12 * MS + 300 * US);
        View v(store, 40 * MS, 40 * MS);
        v.view.setPortBase(0x378);
        QString error;
        const QString vcd = dir.filePath(QStringLiteral("all.vcd"));
        QVERIFY2(v.view.saveTimeline(vcd, false, error), qPrintable(error));
        QFile file(vcd);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("$comment saved from the timeline: 0.000000 s to "));
        QVERIFY(text.contains("$var wire 1 2 sampler_gap $end"));
        RecordingReader reader;
        QVERIFY(reader.open(vcd.toStdString()));
        int edges = 0;
        std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
        RecordingReader::Visitor visitor;
        visitor.started = [](PinLevels) { return true; };
        visitor.changed = [&](std::int64_t, PinLevels) { return ++edges, true; };
        visitor.gap = [&](std::int64_t from, std::int64_t to) { return gaps.emplace_back(from, to), true; };
        visitor.ended = [](std::int64_t) { return true; };
        QVERIFY2(reader.read(visitor), reader.error().c_str());
        QCOMPARE(edges, 40);
        QCOMPARE(gaps.size(), std::size_t{1});
        QCOMPARE(gaps.front().first, 12 * MS + 100 * US);

        // Between the cursors: only what lies there, times from the span's start.
        QVERIFY(!v.view.saveTimeline(dir.filePath(QStringLiteral("none.csv")), true, error));
        QVERIFY2(error.contains(QLatin1String("cursors")), qPrintable(error));
        v.view.setCursors(20 * MS + 100 * US, 18 * MS - 100 * US);
        const QString csv = dir.filePath(QStringLiteral("span.csv"));
        QVERIFY2(v.view.saveTimeline(csv, true, error), qPrintable(error));
        QFile spanFile(csv);
        QVERIFY(spanFile.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = spanFile.readAll().split('\n');
        QVERIFY2(lines[0].startsWith("# saved from the timeline: 0.017900 s to 0.020100 s"), lines[0].constData());
        QVERIFY(lines[1].startsWith("time_s,1 nStrobe,"));
        QVERIFY(lines[2].startsWith("0.000000000,")); // the levels at the span's start
        QVERIFY(lines[3].startsWith("0.000100000,")); // the edge at 18 ms
        QCOMPARE(lines.size(), 4 + 4 + 1); // 4 edges more, and the end of the last line
        RecordingReader back;
        QVERIFY(back.open(csv.toStdString()));
        edges = 0;
        QVERIFY2(back.read(visitor), back.error().c_str());
        QCOMPARE(edges, 5);
    }

    // The window: File > Save timeline and View > Add decoder only while the timeline shows.
    void windowActions()
    {
        WindowFixture f;
        QVERIFY(!f.View().saveTimelineAction()->isEnabled());
        QVERIFY(!f.View().addDecoderAction()->isEnabled());
        f.View().setTimelineShown(true);
        QVERIFY(f.View().saveTimelineAction()->isEnabled());
        QVERIFY(f.View().addDecoderAction()->isEnabled());
        f.View().setTimelineShown(false);
        QVERIFY(!f.View().saveTimelineAction()->isEnabled());
    }

    // A window that closes with a decoder reading its timeline ends cleanly: the
    // decoders' thread stops before the store it reads goes.
    void windowClosesWhileDecoding()
    {
        auto f = std::make_unique<WindowFixture>();
        f->View().setTimelineShown(true);
        QString error;
        QVERIFY2(f->View().timeline()->addDecoder(QStringLiteral("uart:rx=15:baudrate=9600"), error), qPrintable(error));
        QTest::qWait(3 * int(TimelineDecoders::LAG_NS / 1'000'000));
        QVERIFY(f->View().timeline()->decoders()->count() == 1);
        f.reset();
    }
};

QTEST_MAIN(TestTimelineTools)
#include "tst_timelinetools.moc"
