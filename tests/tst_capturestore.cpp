// SPDX-License-Identifier: GPL-3.0-or-later
// The timeline's store: what it keeps at its limit, what a pixel column says of it,
// and that the sampler's adds never wait for a reader.
#include "capture/CaptureStore.h"

#include <QTest>
#include <random>
#include <thread>

namespace {

using Change = CaptureStore::Change;

// What a store that kept every change would answer: the columns computed change by
// change, from the changes given.
std::vector<CaptureStore::Column> ReferenceColumns(const std::vector<Change>& kept, std::int64_t fromNs,
                                                   std::int64_t columnNs, int count)
{
    std::vector<CaptureStore::Column> out(static_cast<std::size_t>(count));
    std::size_t next = 0;
    while (next < kept.size() && kept[next].ns <= fromNs)
        ++next;
    for (int c = 0; c < count; ++c) {
        const std::int64_t end = fromNs + columnNs * (c + 1);
        CaptureStore::Column& column = out[std::size_t(c)];
        const std::size_t first = next;
        column.known = first > 0;
        if (column.known)
            column.levels = kept[first - 1].levels;
        while (next < kept.size() && kept[next].ns < end)
            ++next;
        for (std::size_t i = std::max<std::size_t>(first, 1); i < next; ++i)
            column.moved |= kept[i].levels ^ kept[i - 1].levels;
        if (next > first && !column.known) {
            column.known = true;
            column.levels = kept[first].levels;
        }
    }
    return out;
}

// Changes a random pin at a time, at random distances.
std::vector<Change> RandomChanges(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<Change> changes;
    PinLevels levels = 0;
    std::int64_t ns = 1000;
    for (std::size_t i = 0; i < count; ++i) {
        ns += 1 + std::int64_t(random() % 500);
        levels ^= PinLevels{1} << (1 + random() % 17);
        changes.push_back({ns, levels});
    }
    return changes;
}

} // namespace

class TestCaptureStore : public QObject {
    Q_OBJECT
private slots:
    // At the limit the oldest whole chunk goes; for any number of blocks, odd or even,
    // and fills short of, at and well past the limit, every column's levels and moved
    // pins are what a store of the kept changes alone would say, and the store says
    // from when it holds all of them.
    void limitKeepsColumnsRight_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("added");
        const int block = int(CaptureStore::BLOCK);
        QTest::newRow("under the limit") << 5 * block << block << 4 * block + 7;
        QTest::newRow("odd blocks, one past") << 5 * block << block << 5 * block + 1;
        QTest::newRow("odd blocks, far past") << 5 * block << block << 23 * block + 31;
        QTest::newRow("even blocks, far past") << 6 * block << 2 * block << 40 * block + 3;
        QTest::newRow("odd chunks of three blocks") << 9 * block << 3 * block << 31 * block + 63;
        QTest::newRow("capacity not a whole chunk") << 7 * block + 5 << 2 * block << 30 * block;
    }
    void limitKeepsColumnsRight()
    {
        QFETCH(int, capacity);
        QFETCH(int, chunk);
        QFETCH(int, added);
        CaptureStore store(static_cast<std::size_t>(capacity), static_cast<std::size_t>(chunk));
        const std::vector<Change> all = RandomChanges(std::size_t(added), unsigned(capacity + added));
        for (const Change& change : all)
            store.add(change.ns, change.levels);

        QVERIFY(store.size() <= store.capacity());
        QVERIFY(store.size() + std::size_t(chunk) > std::min<std::size_t>(store.capacity(), all.size()));
        const std::vector<Change> kept(all.end() - std::ptrdiff_t(store.size()), all.end());
        QCOMPARE(store.firstNs(), kept.front().ns);
        QCOMPARE(store.lastNs(), all.back().ns);
        QCOMPARE(store.heldFromNs(), kept.size() == all.size() ? 0 : kept.front().ns);

        const std::int64_t span = all.back().ns - all.front().ns;
        for (const int count : {1, 7, 64, 333, 2000}) {
            const std::int64_t from = all.front().ns - 50;
            const std::int64_t width = span / count + 1;
            const auto got = store.columns(from, width, count);
            const auto want = ReferenceColumns(kept, from, width, count);
            for (int c = 0; c < count; ++c) {
                const auto& g = got[std::size_t(c)];
                const auto& w = want[std::size_t(c)];
                QVERIFY2(g.known == w.known && g.moved == w.moved && (!w.known || g.levels == w.levels),
                         qPrintable(QStringLiteral("%1 columns, column %2: moved %3, wanted %4").arg(count).arg(c)
                                        .arg(g.moved, 0, 16).arg(w.moved, 0, 16)));
            }
        }
        PinLevels levels = 0;
        QVERIFY(!store.levelsAt(kept.front().ns - 1, levels));
        QVERIFY(store.levelsAt(kept.back().ns, levels));
        QCOMPARE(levels, kept.back().levels);
        QCOMPARE(store.changesBetween(kept.front().ns, kept.back().ns + 1).size(), kept.size());
    }

    // Each moment once, and only changes: a change not later than the last, or one
    // that moves no pin, is left out.
    void keepsEachMomentOnce()
    {
        CaptureStore store;
        store.add(10, 0x4);
        store.add(10, 0x8);
        store.add(5, 0x8);
        store.add(20, 0x4);
        store.add(30, 0x8);
        QCOMPARE(store.size(), std::size_t{2});
        QCOMPARE(store.changesBetween(0, 100).back().ns, std::int64_t{30});
    }

    // Gaps back to back are one; gaps beyond the store's own bound let go of the oldest
    // and the store says from when it holds everything: a quiet port under a tiny gap
    // limit stays one entry however long it runs.
    void gapsStayBounded()
    {
        CaptureStore store;
        store.add(0, 0x4);
        for (std::int64_t t = 0; t < 1'000'000; ++t)
            store.addGap(t * 10, t * 10 + 10);
        QCOMPARE(store.gapsBetween(0, 100'000'000).size(), std::size_t{1});
        QCOMPARE(store.gapsBetween(0, 100'000'000).front(), (CaptureStore::Gap{0, 10'000'000}));
        QCOMPARE(store.heldFromNs(), std::int64_t{0});

        CaptureStore apart;
        apart.add(0, 0x4);
        const std::int64_t count = 200'000;
        for (std::int64_t t = 0; t < count; ++t)
            apart.addGap(t * 100, t * 100 + 10);
        const auto kept = apart.gapsBetween(0, count * 100);
        QVERIFY(kept.size() < std::size_t(count));
        QCOMPARE(kept.back(), (CaptureStore::Gap{(count - 1) * 100, (count - 1) * 100 + 10}));
        QCOMPARE(apart.heldFromNs(), kept.front().first - 90);
        QVERIFY(apart.columns(kept.front().first, 1, 1).front().gap);
    }

    // While a reader holds the store, what the sampler adds waits in its own buffer
    // and comes in, in order, once the lock is free; a buffer that overflows keeps the
    // latest levels and shows what it could not keep as a gap.
    void addsNeverWaitForAReader_data()
    {
        QTest::addColumn<int>("added");
        QTest::newRow("fits the buffer") << 1000;
        QTest::newRow("overflows it") << 100'000;
    }
    void addsNeverWaitForAReader()
    {
        QFETCH(int, added);
        CaptureStore store;
        store.add(1, 0x4);
        const std::vector<Change> all = RandomChanges(std::size_t(added), 7);
        {
            // A reader that takes the lock again and again for long column passes.
            std::atomic<bool> go{false};
            std::atomic<bool> done{false};
            std::thread writer([&] {
                while (!go)
                    std::this_thread::yield();
                for (const Change& change : all)
                    store.add(change.ns, change.levels);
                done = true;
            });
            go = true;
            while (!done)
                store.columns(0, 1, 4000);
            writer.join();
        }
        store.flush(true);
        const std::vector<Change> kept = store.changesBetween(0, all.back().ns + 1);
        QCOMPARE(kept.back().levels, all.back().levels);
        QCOMPARE(kept.back().ns, all.back().ns);
        // Whatever was kept is in order, and whatever is missing is inside a gap.
        for (std::size_t i = 1; i < kept.size(); ++i)
            QVERIFY(kept[i - 1].ns < kept[i].ns);
        if (kept.size() < all.size() + 1)
            QVERIFY(!store.gapsBetween(0, all.back().ns + 1).empty());
    }

    // A full waiting buffer loses no gap and no trigger: what does not fit is merged
    // (changes and gaps into one gap that ends at the latest levels), and comes in,
    // in order, once a reader lets go. Events: 'c' a change, 'g' a gap, 't' a trigger,
    // '|' the reader lets go, '.' the reader takes the store again.
    void fullBufferKeepsGapsAndTriggers_data()
    {
        QTest::addColumn<QString>("events");
        QTest::newRow("gaps meet it") << "ccccccccccccccccgcccgccccg|cc";
        QTest::newRow("triggers meet it") << "cccccccccccccccctcccccct|cc";
        QTest::newRow("a gap and a trigger last") << "ccccccccccccccccccgt|";
        QTest::newRow("only a trigger past it") << "cccccccccccccccct|c";
        QTest::newRow("it fills again while it drains") << "ccccccccccccccccccg|.ccccccccccccccccgtcc|c";
    }
    void fullBufferKeepsGapsAndTriggers()
    {
        QFETCH(QString, events);
        CaptureStore store(CaptureStore::DEFAULT_CAPACITY, CaptureStore::DEFAULT_CHUNK, 12);
        std::vector<Change> changes;
        std::vector<CaptureStore::Gap> gaps;
        std::vector<std::int64_t> triggers;
        std::int64_t ns = 1000;
        PinLevels levels = 0;
        store.add(ns, levels);
        changes.push_back({ns, levels});
        std::unique_lock<std::mutex> reader = store.holdAdds();
        for (const QChar event : events) {
            ns += 100;
            switch (event.toLatin1()) {
            case 'c':
                levels ^= PinLevels{1} << (1 + changes.size() % 17);
                changes.push_back({ns, levels});
                store.add(ns, levels);
                break;
            case 'g':
                gaps.emplace_back(ns, ns + 50);
                store.addGap(ns, ns + 50);
                break;
            case 't':
                triggers.push_back(ns);
                store.markTrigger(ns);
                break;
            case '|':
                reader.unlock();
                break;
            case '.':
                reader.lock();
                break;
            }
        }
        if (reader.owns_lock())
            reader.unlock();
        store.flush(true);

        const std::vector<Change> kept = store.changesBetween(0, ns + 1);
        const std::vector<CaptureStore::Gap> stored = store.gapsBetween(0, ns + 1);
        const auto inGap = [&](std::int64_t from, std::int64_t to) {
            return std::any_of(stored.begin(), stored.end(),
                               [&](const CaptureStore::Gap& gap) { return gap.first <= from && to <= gap.second; });
        };
        for (const CaptureStore::Gap& gap : gaps)
            QVERIFY2(inGap(gap.first, gap.second), qPrintable(QString("gap at %1 lost").arg(gap.first)));
        QCOMPARE(store.triggersBetween(0, ns + 1), triggers);
        QCOMPARE(kept.back().levels, changes.back().levels);
        for (std::size_t i = 1; i < kept.size(); ++i)
            QVERIFY(kept[i - 1].ns < kept[i].ns);
        for (const Change& change : changes) {
            const bool there = std::any_of(kept.begin(), kept.end(), [&](const Change& k) {
                return k.ns == change.ns && k.levels == change.levels;
            });
            QVERIFY2(there || inGap(change.ns, change.ns), qPrintable(QString("change at %1 lost").arg(change.ns)));
        }
    }

    // Chunks made ahead on another thread are taken as the store fills, the changes
    // land in them as in chunks the store made itself, and once every slot has its
    // chunk there is nothing more to make and the spares left are let go.
    void chunksMadeAheadOnAnotherThread()
    {
        constexpr std::size_t chunk = CaptureStore::BLOCK;
        CaptureStore store(4 * chunk, chunk);
        store.prepareRoom();
        const std::size_t ready = store.spareChunks();
        QVERIFY(ready >= 4);
        const std::vector<Change> all = RandomChanges(40 * chunk, 11);
        std::atomic<bool> done{false};
        std::thread preparer([&] {
            while (!done)
                store.prepareRoom();
        });
        for (const Change& change : all)
            store.add(change.ns, change.levels);
        done = true;
        preparer.join();
        store.flush(true);

        const std::vector<Change> kept = store.changesBetween(0, all.back().ns + 1);
        QVERIFY(!kept.empty() && kept.size() <= store.capacity());
        const auto tail = all.end() - std::ptrdiff_t(kept.size());
        QVERIFY(std::equal(kept.begin(), kept.end(), tail, [](const Change& a, const Change& b) {
            return a.ns == b.ns && a.levels == b.levels;
        }));
        QVERIFY(!store.prepareRoom());
        QCOMPARE(store.spareChunks(), std::size_t(0));
    }
};

QTEST_MAIN(TestCaptureStore)
#include "tst_capturestore.moc"
