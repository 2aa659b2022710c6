// SPDX-License-Identifier: GPL-3.0-or-later
// File > Open recording, a drop and the recent list: a file in a timeline of its own,
// zoomed to fit, the live window untouched; another program's wires chosen once per
// file; a bad file told in one line; a saved span that reads back as the file.
#include "RecordingFiles.h"
#include "ProgramRun.h"
#include "WindowFixture.h"
#include "decode/Annotation.h"
#include "decode/DecoderLibrary.h"
#include "ui/TimelineDecoders.h"
#include "capture/CaptureStore.h"
#include "recording/RecordingReader.h"
#include "ui/RecordingWindow.h"
#include "ui/TimelineView.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QMimeData>
#include <QProgressBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUrl>

namespace {

constexpr std::int64_t US = 1000;

// What a file holds, change by change, with its gaps and end.
struct Contents {
    std::vector<std::pair<std::int64_t, PinLevels>> changes;
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
    std::int64_t endNs = -1;
    bool operator==(const Contents&) const = default;
};

Contents readBack(const QString& path)
{
    Contents out;
    RecordingReader reader;
    if (!reader.open(path.toStdString()))
        return out;
    RecordingReader::Visitor visitor;
    visitor.started = [&](PinLevels levels) { return out.changes.emplace_back(0, levels), true; };
    visitor.changed = [&](std::int64_t ns, PinLevels levels) { return out.changes.emplace_back(ns, levels), true; };
    visitor.gap = [&](std::int64_t from, std::int64_t to) { return out.gaps.emplace_back(from, to), true; };
    visitor.ended = [&](std::int64_t ns) { return out.endNs = ns, true; };
    if (!reader.read(visitor))
        out.endNs = -2;
    return out;
}

} // namespace

class TestRecordingWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QSettings(QStringLiteral("Kelvaro"), QStringLiteral("kelvaro")).clear(); }

    // A recording opens in a window of its own, titled by the file, with the whole file
    // in view; the live window's timeline stays closed and the file joins the recent list.
    void opensInItsOwnTimeline()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mill.vcd"));
        QVERIFY(RecordingFiles::write(path, RecordingFiles::kelvaroVcd({100, 200, 300, 400}, 1000)));
        WindowFixture f;
        RecordingWindow* window = f.View().openRecording(path);
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->isLoaded(), 20000);
        QVERIFY(window->windowTitle().contains(QStringLiteral("mill.vcd")));
        QVERIFY(!window->progressBar()->isVisible());
        TimelineView* view = window->timeline();
        QVERIFY(view->isFinished());
        QCOMPARE(view->store()->size(), std::size_t{5});
        // Zoomed to fit: the file's start and end are both in sight.
        QVERIFY(view->timeAt(view->tracesLeft()) <= 0);
        QVERIFY(view->endNs() >= 1000 * US);
        QVERIFY(view->spanNs() < 2000 * US);
        QVERIFY(window->summary()->text().contains(QStringLiteral("2026-12-13")));
        QVERIFY(!f.View().timeline());
        QCOMPARE(MainWindow::recentRecordings(), QStringList{QFileInfo(path).absoluteFilePath()});
        // The recent list opens it again.
        f.View().recentRecordingsMenu()->aboutToShow();
        QAction* first = f.View().recentRecordingsMenu()->actions().constFirst();
        QVERIFY(first->text().contains(QStringLiteral("mill.vcd")));
        const int before = f.View().findChildren<RecordingWindow*>().size();
        first->trigger();
        QCOMPARE(f.View().findChildren<RecordingWindow*>().size(), before + 1);
    }

    // A file dropped on the window opens as by the menu.
    void dropOpensTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drop.csv"));
        QVERIFY(RecordingFiles::write(path, "time_s,2 D0,gap_s\n0.000000000,0,\n0.000010000,1,\n0.000020000,0,\n"));
        WindowFixture f;
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.View(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.View(), &drop);
        const QList<RecordingWindow*> windows = f.View().findChildren<RecordingWindow*>();
        QCOMPARE(windows.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(windows.first()->isLoaded(), 20000);
        QCOMPARE(windows.first()->timeline()->store()->size(), std::size_t{3});
    }

    // A bad file is told in the status bar in one line naming the place, and its window goes.
    void badFileIsToldInOneLine_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("place");
        QTest::newRow("empty") << QByteArray() << "empty";
        QTest::newRow("binary") << QByteArray("\x7f" "ELF\x02\x01\x01\0\0\0", 10) << "byte 5";
        QTest::newRow("truncated") << RecordingFiles::kelvaroVcd({10}, 20).left(300) << "line";
    }
    void badFileIsToldInOneLine()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, place);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bad.vcd"));
        QVERIFY(RecordingFiles::write(path, content));
        WindowFixture f;
        QPointer<RecordingWindow> window = f.View().openRecording(path);
        QTRY_VERIFY_WITH_TIMEOUT(f.View().statusBar()->currentMessage().contains(QStringLiteral("bad.vcd")), 20000);
        const QString line = f.View().statusBar()->currentMessage();
        QVERIFY2(line.contains(place), qPrintable(line));
        QTRY_VERIFY_WITH_TIMEOUT(!window, 20000);
        QVERIFY(MainWindow::recentRecordings().isEmpty());
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget))
                box->close();
        }
    }

    // Another program's wires that no name matches are asked for once: the choice is
    // kept for the file and used when it opens again. Declining opens nothing.
    void foreignWiresAreAskedForOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sim.vcd"));
        QVERIFY(RecordingFiles::write(path, RecordingFiles::foreignVcd()));
        int asked = 0;
        const auto chooser = [&](const QString&, std::vector<RecordingReader::Wire>& wires) {
            ++asked;
            for (RecordingReader::Wire& wire : wires)
                wire.pin = wire.name == "top.spi.sck" ? 10 : wire.name == "top.spi.mosi" ? 12 : 0;
            return true;
        };
        for (int round = 0; round < 2; ++round) {
            RecordingWindow window(path, PinNames());
            window.setWireChooser(chooser);
            QString error;
            QVERIFY2(window.open(error), qPrintable(error));
            QTRY_VERIFY_WITH_TIMEOUT(window.isLoaded(), 20000);
            PinLevels levels = 0;
            QVERIFY(window.timeline()->store()->levelsAt(2500, levels));
            QCOMPARE(levels, pinBit(12));
            QVERIFY(window.timeline()->store()->levelsAt(1500, levels));
            QCOMPARE(levels, pinBit(10));
        }
        QCOMPARE(asked, 1);

        QSettings(QStringLiteral("Kelvaro"), QStringLiteral("kelvaro")).clear();
        RecordingWindow declined(path, PinNames());
        declined.setWireChooser([](const QString&, std::vector<RecordingReader::Wire>&) { return false; });
        QString error;
        QVERIFY(!declined.open(error));
        QVERIFY2(error.contains(QStringLiteral("sim.vcd")), qPrintable(error));
    }

    // Saved from an opened file, the whole recording reads back as the file did: a VCD as
    // a VCD, a CSV (saved first from the VCD) as a CSV.
    void savedFileReadsBackAsTheFile()
    {
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("run.vcd"));
        QVERIFY(RecordingFiles::write(path, RecordingFiles::kelvaroVcd({10, 20, 60}, 100).replace(
                                                "#60\n", "#30\n12\n#50\n02\n#60\n")));
        for (const char* name : {"again.vcd", "run.csv", "again.csv"}) {
            RecordingWindow window(path, PinNames());
            QString error;
            QVERIFY2(window.open(error), qPrintable(error));
            QTRY_VERIFY_WITH_TIMEOUT(window.isLoaded(), 20000);
            window.timeline()->pan(-50); // what is in view does not matter
            const QString saved = dir.filePath(QString::fromLatin1(name));
            QVERIFY2(window.timeline()->saveTimeline(saved, false, error), qPrintable(error));
            if (QString::fromLatin1(name).startsWith(QLatin1String("again"))) {
                const Contents original = readBack(path);
                QVERIFY(original.endNs > 0);
                QVERIFY(!original.gaps.empty());
                QVERIFY2(readBack(saved) == original, name);
            }
            path = saved.endsWith(QLatin1String("run.csv")) ? saved : path;
        }
    }

    // The decoders of an opened file say what kelvaro decode says of the same file.
    void decodersAgreeWithTheDecodeCommand()
    {
        DecoderLibrary::setModulePath(KELVARO_DECODER_MODULE);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("spi.vcd"));
        // SPI, mode 0: chip select on pin 13, clock on 10, data on 12, 20 us a bit.
        QByteArray text = RecordingFiles::kelvaroVcd({}, 0);
        text.chop(3); // "#0\n"
        text += "#0\n1-\n"; // chip select (pin 13) idle high
        int us = 100;
        const auto at = [&](const char* change) { text += "#" + QByteArray::number(us) + "\n" + change + "\n"; };
        at("0-");
        for (int byte : {0xAC, 0x53, 0x00, 0x2A}) {
            for (int bit = 7; bit >= 0; --bit) {
                us += 10;
                at((byte >> bit) & 1 ? "1," : "0,");
                us += 10;
                at("1*");
                us += 10;
                at("0*");
            }
        }
        us += 20;
        at("1-");
        us += 100;
        text += "#" + QByteArray::number(us) + "\n";
        QVERIFY(RecordingFiles::write(path, text));
        const QString request = QStringLiteral("spi:clk=10:mosi=12:cs=13");

        RecordingWindow window(path, PinNames());
        window.setDecoders({request});
        QString error;
        QVERIFY2(window.open(error), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(window.isLoaded(), 20000);
        TimelineDecoders* decoders = window.timeline()->decoders();
        QVERIFY(decoders);
        decoders->catchUp();
        QStringList ours;
        for (const TimelineDecoders::Row& row : decoders->rows()) {
            for (const Annotation& a : decoders->annotations(row.decoder, row.id, 0, std::int64_t(us) * US + 1))
                ours << QString::fromStdString(annotationLine(a, 0, US));
        }
        const ProgramRun run = RunKelvaro({QStringLiteral("decode"), path, QStringLiteral("--decode=") + request});
        QCOMPARE(run.exitCode, 0);
        QStringList theirs = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ours.sort();
        theirs.sort();
        QVERIFY(!theirs.isEmpty());
        QCOMPARE(ours, theirs);
    }

    // Cancel stops the reading and closes the window.
    void cancelClosesTheWindow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("run.vcd"));
        QVERIFY(RecordingFiles::write(path, RecordingFiles::kelvaroVcd({10, 20}, 30)));
        auto* window = new RecordingWindow(path, PinNames());
        window->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<RecordingWindow> alive = window;
        QString error;
        QVERIFY(window->open(error));
        window->show();
        window->cancelLoading();
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 20000);
    }
};

QTEST_MAIN(TestRecordingWindow)
#include "tst_recordingwindow.moc"
