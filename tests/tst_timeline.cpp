// SPDX-License-Identifier: GPL-3.0-or-later
// View > Timeline: the pane and its sampler, and what the traces draw from.
#include "WindowFixture.h"
#include "capture/CaptureStore.h"
#include "ui/TimelineView.h"

#include <QTest>
#include <QTimer>

namespace {

constexpr std::int64_t MS = 1'000'000;

} // namespace

class TestTimeline : public QObject {
    Q_OBJECT
private slots:
    // Closed, the timeline costs nothing: no pane, no thread, the session's own
    // backend, and a quiet tick is three reads. Open, the sampler runs; closed again,
    // all of that is as before.
    void costsNothingWhenClosed()
    {
        WindowFixture f;
        PortBackend* own = &f.Session().backend();
        QVERIFY(!f.View().timeline());
        QVERIFY(!f.View().isSampling());
        QVERIFY(!f.View().timelineAction()->isChecked());

        f.View().timelineAction()->trigger();
        QVERIFY(f.View().timeline() && f.View().timeline()->isVisible());
        QVERIFY(f.View().isSampling());
        QVERIFY(&f.Session().backend() != own);

        f.View().timelineAction()->trigger();
        QVERIFY(!f.View().timeline());
        QVERIFY(!f.View().isSampling());
        QCOMPARE(&f.Session().backend(), own);
        f.port.ClearLog();
        f.Tick();
        QCOMPARE(f.port.Log().size(), std::size_t{3});
    }

    // A recording and the timeline share the one sampler: closing the timeline leaves
    // the recording running, stopping the recording leaves the timeline running.
    void recordingAndTimelineShareTheSampler()
    {
        QTemporaryDir dir;
        WindowFixture f;
        SamplerSettings everyMs;
        everyMs.intervalNs = MS; // a small log
        f.View().setCaptureSettings(everyMs);
        f.View().setTimelineShown(true);
        QVERIFY(f.View().startRecording(dir.filePath(QStringLiteral("both.vcd"))));
        f.View().setTimelineShown(false);
        QVERIFY(f.View().isSampling());
        f.View().setTimelineShown(true);
        QVERIFY(f.View().stopRecording());
        QVERIFY(f.View().isSampling());
        f.View().setTimelineShown(false);
        QVERIFY(!f.View().isSampling());
    }

    // One pixel column where a pin moved many times is one stroke; the levels at a
    // column's start are those of the last change before it.
    void columnsDecimate()
    {
        CaptureStore store;
        store.add(0, 0);
        for (int i = 1; i <= 100'000; ++i)
            store.add(10 * MS + i * 10, (i % 2) ? pinBit(11) : 0); // 1 ms of a 50 MHz toggle
        store.add(20 * MS, pinBit(2));
        const std::vector<CaptureStore::Column> columns = store.columns(0, 5 * MS, 6);
        QCOMPARE(columns.size(), std::size_t{6});
        QVERIFY(columns[0].known && columns[0].levels == 0 && columns[0].moved == 0);
        QVERIFY(columns[1].moved == 0);
        QCOMPARE(columns[2].moved, pinBit(11)); // 10-15 ms
        QCOMPARE(columns[2].levels, PinLevels(0));
        QCOMPARE(columns[3].levels, PinLevels(0)); // the last toggle left it low
        QCOMPARE(columns[4].moved, pinBit(2)); // pin 11 was low already
        QCOMPARE(columns[5].levels, pinBit(2));
        PinLevels levels = 0;
        QVERIFY(store.levelsAt(10 * MS + 15, levels));
        QCOMPARE(levels, pinBit(11));
        QVERIFY(!store.levelsAt(-1, levels));
    }

    // The store keeps each moment once and in order: a capture that starts at its
    // trigger hands on again what was shown while it waited, and a change that comes
    // at the very end of a gap (the first sample after a stall) is a change all the same.
    void storeKeepsEachMomentOnce()
    {
        CaptureStore store;
        store.add(0, 0);
        store.add(10 * MS, pinBit(11));
        store.addGap(12 * MS, 20 * MS);
        store.add(20 * MS, 0); // where the gap ended
        // Handed on again from before a trigger: already there.
        store.add(0, 0);
        store.add(10 * MS, pinBit(11));
        store.addGap(12 * MS, 20 * MS);
        store.add(20 * MS, 0);
        store.add(25 * MS, pinBit(2));
        QCOMPARE(store.size(), std::size_t{4});
        const std::vector<CaptureStore::Column> columns = store.columns(0, 5 * MS, 6);
        QVERIFY(!columns[1].gap && columns[2].gap && columns[3].gap && !columns[5].gap);
        QCOMPARE(columns[4].moved, pinBit(11)); // the change where the gap ended
        QCOMPARE(columns[5].moved, pinBit(2));
    }

    // Paused, the picture stands still and nothing repaints by itself; zoom and pan
    // move the time at the edge, a click sets cursor A, a shift-click cursor B, and the
    // line below reads them.
    void pauseZoomPanAndCursors()
    {
        CaptureStore store;
        std::int64_t now = 100 * MS;
        store.add(0, 0);
        store.add(40 * MS, pinBit(11));
        store.add(45 * MS, 0);
        TimelineView view;
        view.setClock([&] { return now; });
        view.resize(720, view.sizeHint().height());
        view.setStore(&store, 0);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const int live = view.paints();
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(view.isPaused());
        QCOMPARE(view.endNs(), 100 * MS);
        now = 200 * MS;
        QCOMPARE(view.endNs(), 100 * MS);
        QTRY_VERIFY_WITH_TIMEOUT(view.paints() > live, 20000); // the repaint the pause asked for
        QCoreApplication::sendPostedEvents();
        const int painted = view.paints();
        // A timer of the test's own at the view's pace: once it has fired three times,
        // a refresh of the view's would have come too, however slow the machine.
        int ticks = 0;
        QTimer pace;
        QObject::connect(&pace, &QTimer::timeout, [&ticks] { ++ticks; });
        pace.start(TimelineView::REFRESH_MS);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 3, 20000);
        QCOMPARE(view.paints(), painted);

        const std::int64_t span = view.spanNs();
        QTest::keyClick(&view, Qt::Key_Plus);
        QCOMPARE(view.spanNs(), span / 2);
        QTest::keyClick(&view, Qt::Key_Minus);
        QCOMPARE(view.spanNs(), span);
        QTest::keyClick(&view, Qt::Key_Left);
        QVERIFY(view.endNs() < 100 * MS);

        view.zoom(0.05); // 100 ms across
        const int left = view.tracesLeft();
        const int x40 = left + int((40 * MS - view.timeAt(left)) / (view.spanNs() / view.tracesWidth()));
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(x40 + 1, 5));
        QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, QPoint(x40 + 1 + view.tracesWidth() / 20, 5));
        QVERIFY(view.cursorA() && view.cursorB());
        QVERIFY2(view.readout().contains(QLatin1String("high: 11")), qPrintable(view.readout()));
        const std::int64_t column = view.spanNs() / view.tracesWidth();
        QVERIFY(std::abs(*view.cursorB() - *view.cursorA() - 5 * MS) <= column);
        QVERIFY2(view.readout().contains(QStringLiteral("B-A %1 ms").arg(double(*view.cursorB() - *view.cursorA()) / 1e6, 0, 'f', 3)),
                 qPrintable(view.readout()));
        QTest::keyClick(&view, Qt::Key_Space);
        QVERIFY(!view.isPaused());
        QCOMPARE(view.endNs(), 200 * MS);
    }

    // A store at its limit lets the oldest changes go; the view says from when it
    // holds them all, rather than leave the start of the traces blank unexplained.
    void saysFromWhenItHoldsData()
    {
        CaptureStore store(2 * CaptureStore::BLOCK, CaptureStore::BLOCK);
        TimelineView view;
        view.setStore(&store, 0);
        QVERIFY(view.heldNote().isEmpty());
        for (int i = 1; i <= 2 * int(CaptureStore::BLOCK); ++i)
            store.add(i * MS, i % 2 ? 0x4 : 0);
        QVERIFY(view.heldNote().isEmpty());
        store.add(1000 * MS, 0x4);
        QCOMPARE(view.heldNote(), QStringLiteral("   (holds data from 65.000 ms on)"));
    }
};

QTEST_MAIN(TestTimeline)
#include "tst_timeline.moc"
