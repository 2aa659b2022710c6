// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a recording: a file read into a store of its own, Kelvaro's and other
// programs' VCDs, files that are no recording, the memory budget and Cancel.
#include "RecordingFiles.h"
#include "capture/CaptureStore.h"
#include "capture/RecordingLoader.h"
#include "pins/PinNames.h"
#include "recording/RecordingReader.h"

#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

constexpr std::int64_t US = 1000;

std::vector<CaptureStore::Change> everything(const CaptureStore& store)
{
    return store.changesBetween(0, store.lastNs() + 1);
}

} // namespace

class TestRecordingLoader : public QObject {
    Q_OBJECT
private slots:
    // Kelvaro's VCD: every change at its time, the gap, the end and the date.
    void readsKelvaroVcd()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.vcd"));
        QVERIFY(RecordingFiles::write(path, RecordingFiles::kelvaroVcd({10, 20, 60}, 100).replace("#60\n", "#30\n12\n#50\n02\n#60\n")));
        RecordingLoader loader(path.toStdString(), 1 << 20);
        QVERIFY2(loader.run(), loader.error().c_str());
        QCOMPARE(loader.endNs(), 100 * US);
        QCOMPARE(loader.date(), std::string("2026-12-13 20:27:13 +0000"));
        QVERIFY(!loader.cutShort());
        const std::unique_ptr<CaptureStore> store = loader.takeStore();
        const std::vector<CaptureStore::Change> changes = everything(*store);
        QCOMPARE(changes.size(), std::size_t{4});
        const std::int64_t times[] = {0, 10 * US, 20 * US, 60 * US};
        for (std::size_t i = 0; i < changes.size(); ++i) {
            QCOMPARE(changes[i].ns, times[i]);
            QCOMPARE(bool(changes[i].levels & pinBit(2)), i % 2 == 1);
        }
        const std::vector<CaptureStore::Gap> gaps = store->gapsBetween(0, 100 * US);
        QCOMPARE(gaps.size(), std::size_t{1});
        QCOMPARE(gaps[0], CaptureStore::Gap(30 * US, 50 * US));
    }

    // Another program's wires are matched by Kelvaro's names, the standard signal
    // names and the names file; a vector or an unknown name stands for no pin.
    void matchesWiresByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pin");
        QTest::newRow("Kelvaro's") << "pin11_Busy" << 11;
        QTest::newRow("Kelvaro's, in a scope") << "top.pin3_D1" << 3;
        QTest::newRow("the gap") << "sampler_gap" << -1;
        QTest::newRow("standard name") << "D0" << 2;
        QTest::newRow("standard name, other case") << "nack" << 10;
        QTest::newRow("names file") << "X_step" << 4;
        QTest::newRow("unknown") << "sck" << 0;
        QTest::newRow("pin beyond 17") << "pin18_GND" << 0;
    }
    void matchesWiresByName()
    {
        QFETCH(QString, name);
        QFETCH(int, pin);
        PinNames names;
        names.setName(4, "X step");
        QCOMPARE(RecordingReader::pinOfWireName(name.toStdString(), names), pin);
    }

    // A foreign VCD read by the wires chosen: x is low, vectors, comments and other
    // wires are passed over, a unit of 1 ps counts in nanoseconds, and changes within
    // one nanosecond end at the last level.
    void readsForeignVcdByChosenWires()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sim.vcd"));
        QVERIFY(RecordingFiles::write(path, RecordingFiles::foreignVcd()));
        RecordingReader reader;
        QVERIFY(reader.open(path.toStdString()));
        std::vector<RecordingReader::Wire> wires;
        QVERIFY2(reader.readWires(wires, PinNames()), reader.error().c_str());
        QCOMPARE(wires.size(), std::size_t{4});
        QCOMPARE(wires[0].name, std::string("top.spi.sck"));
        QCOMPARE(wires[0].id, std::string("%a"));
        QCOMPARE(wires[2].width, 8);
        QCOMPARE(wires[3].pin, 0);

        RecordingLoader loader(path.toStdString(), 1 << 20);
        loader.setWirePins({{"%a", 2}, {"%b", 3}});
        QVERIFY2(loader.run(), loader.error().c_str());
        QCOMPARE(loader.endNs(), 3000);
        const std::unique_ptr<CaptureStore> store = loader.takeStore();
        const std::vector<CaptureStore::Change> changes = everything(*store);
        QCOMPARE(changes.size(), std::size_t{3});
        QCOMPARE(changes[0].ns, 0);
        QCOMPARE(changes[0].levels, PinLevels{0});
        QCOMPARE(changes[1].ns, 1000);
        QCOMPARE(changes[1].levels, pinBit(2));
        QCOMPARE(changes[2].ns, 2000);
        QCOMPARE(changes[2].levels, pinBit(3));
    }

    // A file that is no recording, or a damaged one, is refused in one line that names
    // the file and the place.
    void refusesBadFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("place");
        const QByteArray good = RecordingFiles::kelvaroVcd({10, 20}, 30);
        QTest::newRow("empty VCD") << "empty.vcd" << QByteArray() << "ends before $enddefinitions";
        QTest::newRow("empty CSV") << "empty.csv" << QByteArray() << "empty";
        QTest::newRow("binary") << "image.vcd" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << "byte 7";
        QTest::newRow("cut in the header") << "cut.vcd" << good.left(good.indexOf("$enddefinitions")) << "line 23";
        QTest::newRow("cut in a value") << "cut.vcd" << good.left(good.lastIndexOf("0\"")) + "0" << "line";
        QTest::newRow("text") << "notes.csv" << QByteArray("shopping list\nmilk\n") << "line 1";
        QTest::newRow("time backwards") << "back.vcd" << good + "#5\n1\"\n" << "line";
        QTest::newRow("CSV with a bad level") << "bad.csv" << QByteArray("time_s,2 D0,gap_s\n0.0,1,\n0.1,7,\n") << "line 3";
    }
    void refusesBadFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, place);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        QVERIFY(RecordingFiles::write(path, content));
        RecordingLoader loader(path.toStdString(), 1 << 20);
        QVERIFY(!loader.run());
        QVERIFY(loader.finished());
        QVERIFY(!loader.cancelled());
        QVERIFY(!loader.takeStore());
        const QString error = QString::fromStdString(loader.error());
        QVERIFY2(error.contains(name) && error.contains(place), qPrintable(error));
        QVERIFY(!error.contains(QLatin1Char('\n')));
    }

    // A file larger than the budget is read from its start as far as the budget goes,
    // and says up to when; the store holds no more than that.
    void budgetCutsTheFileShort()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.vcd"));
        std::vector<int> edges;
        for (int i = 1; i <= 20000; ++i)
            edges.push_back(i * 10);
        QVERIFY(RecordingFiles::write(path, RecordingFiles::kelvaroVcd(edges, 200010)));
        const std::size_t budget = 8192 * RecordingLoader::BYTES_PER_CHANGE;
        RecordingLoader loader(path.toStdString(), budget);
        QVERIFY2(loader.run(), loader.error().c_str());
        QVERIFY(loader.cutShort());
        const std::unique_ptr<CaptureStore> store = loader.takeStore();
        QCOMPARE(store->size(), std::size_t{8192});
        QCOMPARE(store->heldFromNs(), 0);
        QCOMPARE(loader.endNs(), store->lastNs());
        QCOMPARE(loader.endNs(), 8191 * 10 * US);
    }

    // Ten million changes load into whole chunks, at no more than 16 bytes a change.
    void loadsTenMillionChanges()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.vcd"));
        QByteArray header = RecordingFiles::kelvaroVcd({}, 0);
        header.chop(3); // "#0\n"
        std::FILE* file = std::fopen(path.toLocal8Bit().constData(), "w");
        QVERIFY(file);
        std::fwrite(header.constData(), 1, std::size_t(header.size()), file);
        constexpr int CHANGES = 10'000'000;
        for (int i = 1; i <= CHANGES; ++i)
            std::fprintf(file, "#%d\n%c\"\n", i, i % 2 ? '1' : '0');
        std::fprintf(file, "#%d\n", CHANGES + 1);
        std::fclose(file);
        RecordingLoader loader(path.toStdString(), std::size_t{1} << 30);
        loader.start();
        QTRY_VERIFY_WITH_TIMEOUT(loader.finished(), 100000);
        QVERIFY2(loader.succeeded(), loader.error().c_str());
        QCOMPARE(loader.progress(), 1.0);
        const std::unique_ptr<CaptureStore> store = loader.takeStore();
        QCOMPARE(store->size(), std::size_t{CHANGES + 1});
        QCOMPARE(store->lastNs(), std::int64_t{CHANGES} * US);
        QVERIFY(sizeof(CaptureStore::Change) <= 16);
    }

    // Cancelled, the loader ends without a store and without an error to show.
    void cancelEndsWithoutStore()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.vcd"));
        QVERIFY(RecordingFiles::write(path, RecordingFiles::kelvaroVcd({10, 20}, 30)));
        RecordingLoader loader(path.toStdString(), 1 << 20);
        loader.cancel();
        loader.start();
        QTRY_VERIFY_WITH_TIMEOUT(loader.finished(), 10000);
        QVERIFY(loader.cancelled());
        QVERIFY(!loader.succeeded());
        QVERIFY(!loader.takeStore());
    }
};

QTEST_GUILESS_MAIN(TestRecordingLoader)
#include "tst_recordingloader.moc"
