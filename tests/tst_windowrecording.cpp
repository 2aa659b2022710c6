// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalDriver.h"
#include "WindowFixture.h"
#include "board/PinBoard.h"
#include "capture/CaptureStore.h"
#include "board/PinNamesSetting.h"
#include "ui/RecordingSettingsDialog.h"
#include "ui/TimelineView.h"

#include <QAction>
#include <QLineEdit>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <thread>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines after the initial values: "#time", then "1<id>" or "0<id>" per change.
QList<QByteArray> Changes(const QByteArray& vcd)
{
    const qsizetype start = vcd.indexOf("$dumpvars");
    QList<QByteArray> lines = vcd.mid(vcd.indexOf("$end\n", start) + 5).split('\n');
    // A busy machine may hold the sampler back: gaps are marked on a wire of their own
    // ('2'), and are no change of a pin.
    lines.removeIf([](const QByteArray& line) { return line == "12" || line == "02"; });
    for (qsizetype i = lines.size() - 2; i >= 0; --i) {
        if (lines[i].startsWith('#') && lines[i + 1].startsWith('#'))
            lines.removeAt(i);
    }
    return lines;
}

// The time stamps of a VCD, in its units.
QList<qint64> Stamps(const QByteArray& vcd)
{
    QList<qint64> stamps;
    for (const QByteArray& line : vcd.split('\n')) {
        if (line.startsWith('#'))
            stamps << line.mid(1).toLongLong();
    }
    return stamps;
}

SamplerSettings EveryMillisecond()
{
    // A sampler flat out would fill the test's access log by the million.
    SamplerSettings settings;
    settings.intervalNs = 1'000'000;
    return settings;
}

// Which thread made each access: the window's (this one) or the sampler's.
class ThreadLog {
public:
    explicit ThreadLog(RecordingPort& port)
        : m_port(port)
        , m_window(std::this_thread::get_id())
    {
        // Set and taken away only while no sampler runs.
        port.setListener([this](const PortAccess& access) {
            const bool window = std::this_thread::get_id() == m_window;
            const std::lock_guard<std::mutex> hold(m_lock);
            m_accesses.push_back({window, access});
        });
    }
    ~ThreadLog() { m_port.setListener({}); }

    std::vector<PortAccess> Window()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        std::vector<PortAccess> window;
        for (const auto& [byWindow, access] : m_accesses) {
            if (byWindow)
                window.push_back(access);
        }
        return window;
    }
    std::size_t SamplerCount()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        return std::size_t(std::count_if(m_accesses.begin(), m_accesses.end(), [](const auto& a) { return !a.first; }));
    }
    // The window's accesses follow each other with none of the sampler's in between.
    bool WindowInOnePiece()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        const auto first = std::find_if(m_accesses.begin(), m_accesses.end(), [](const auto& a) { return a.first; });
        const auto last = std::find_if(m_accesses.rbegin(), m_accesses.rend(), [](const auto& a) { return a.first; });
        return first == m_accesses.end() || std::all_of(first, last.base(), [](const auto& a) { return a.first; });
    }

private:
    RecordingPort& m_port;
    std::thread::id m_window;
    std::mutex m_lock;
    std::vector<std::pair<bool, PortAccess>> m_accesses;
};

} // namespace

class TestWindowRecording : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // While it records, the window says so, the menu offers only Stop, and a quiet
    // tick of the window reads nothing (the board takes the sampler's samples) and
    // repaints nothing; every change the sampler sees goes to the file.
    void recordsEveryChangeItSees()
    {
        WindowFixture f;
        f.View().setCaptureSettings(EveryMillisecond());
        ThreadLog log(f.port.recorder); // set before the sampler runs, taken away after
        const QString path = m_dir.filePath(QStringLiteral("window.vcd"));
        QVERIFY(f.View().startRecording(path));
        QVERIFY(f.View().isRecording());
        QVERIFY(!f.View().recordAction()->isEnabled());
        QVERIFY(f.View().stopRecordingAction()->isEnabled());
        auto* label = f.View().findChild<QLabel*>(QStringLiteral("recording"));
        QVERIFY(label && label->isVisible());
        QVERIFY2(label->text().contains(QLatin1String("Recording to window.vcd")), qPrintable(label->text()));

        {
            PaintCounter paints;
            f.View().poller()->poll();
            QCOMPARE(log.Window().size(), std::size_t{0});
            QCOMPARE(paints.painted, QStringList());
        }

        f.Click(2);    // pin 2 up, and through the loopback pin 15 with it
        f.View().stopRecordingAction()->trigger();
        QVERIFY(!f.View().isRecording());
        QVERIFY(label->isHidden());
        QVERIFY(f.View().recordAction()->isEnabled());

        const QList<QByteArray> changes = Changes(ReadAll(path));
        // pin 2 is wire '"', pin 15 is wire '/': both in the one sample after the click,
        // taken at the latest when the recording stopped.
        QVERIFY2(changes.size() == 5 && changes[0].startsWith('#') && changes[1] == "1\"" && changes[2] == "1/"
                     && changes[3].startsWith('#'),
                 ReadAll(path).constData());
    }

    // While the sampler reads on its own thread, what the window writes and reads for a
    // click or a direction change is what it was without a recording, in one piece:
    // no sample falls inside it.
    void windowTrafficIsUnchangedWhileRecording_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("click on a data pin") << "click 2";
        QTest::newRow("click on a control pin") << "click 14";
        QTest::newRow("data lines to input") << "direction";
    }
    void windowTrafficIsUnchangedWhileRecording()
    {
        QFETCH(QString, action);
        auto act = [&](WindowFixture& f) {
            if (action == QLatin1String("direction")) {
                f.Session().direction().mode = BIDIR_BIT5;
                f.View().toggleDirection();
            } else {
                f.Click(action.mid(6).toInt());
            }
        };
        std::vector<PortAccess> alone;
        {
            WindowFixture f;
            ThreadLog log(f.port.recorder);
            act(f);
            alone = log.Window();
        }
        QVERIFY(!alone.empty());
        WindowFixture f;
        f.View().setCaptureSettings(EveryMillisecond());
        f.View().poller()->stop(); // its ticks while the test waits are not the action's
        ThreadLog log(f.port.recorder);
        QVERIFY(f.View().startRecording(m_dir.filePath(QStringLiteral("traffic.vcd"))));
        // Let the sampler run, so that it could fall in between.
        QTRY_VERIFY_WITH_TIMEOUT(log.SamplerCount() >= 30, 20000);
        act(f);
        QTRY_VERIFY_WITH_TIMEOUT(log.SamplerCount() >= 60, 20000);
        QVERIFY(f.View().stopRecording());
        QVERIFY(log.Window() == alone);
        QVERIFY2(log.WindowInOnePiece(), "a sample fell inside the window's accesses");
    }

    // While it records, the line in the status bar tells the sampler's rate and the gaps.
    void recordingLineShowsRateAndGaps()
    {
        WindowFixture f;
        f.View().setCaptureSettings(EveryMillisecond());
        QVERIFY(f.View().startRecording(m_dir.filePath(QStringLiteral("rate.vcd"))));
        auto* label = f.View().findChild<QLabel*>(QStringLiteral("recording"));
        QVERIFY(label);
        const QRegularExpression line(
            QStringLiteral("Recording to rate\\.vcd \u2014 [0-9.]+ (k |M )?samples/s, (no gap|1 gap of [0-9.]+ ms|\\d+ gaps, longest [0-9.]+ ms)$"));
        QTRY_VERIFY2_WITH_TIMEOUT(line.match(label->text()).hasMatch(), qPrintable(label->text()), 20000);
        QVERIFY(f.View().stopRecording());
    }

    void recordingToAFileThatCannotBeMadeIsRefused()
    {
        WindowFixture f;
        // The warning box would wait for a person: close it as it opens.
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        QVERIFY(!f.View().startRecording(QStringLiteral("/nonexistent/dir/x.vcd")));
        QVERIFY(!f.View().isRecording());
        QVERIFY(f.View().recordAction()->isEnabled());
    }

    void csvByItsName()
    {
        WindowFixture f;
        const QString path = m_dir.filePath(QStringLiteral("window.CSV"));
        QVERIFY(f.View().startRecording(path));
        f.View().stopRecordingAction()->trigger();
        QVERIFY(ReadAll(path).startsWith("time_s,1 nStrobe,2 D0,"));
    }

    // With a trigger, the file begins where it fires (less the pre-time); what the pins
    // did before is only the levels it starts with, and the status bar says what it
    // waits for meanwhile.
    void triggeredRecordingBeginsAtTheTrigger()
    {
        WindowFixture f;
        SamplerSettings settings = EveryMillisecond();
        std::string error;
        QVERIFY(parseTrigger("2:rise", settings.trigger.emplace(), error));
        f.View().setCaptureSettings(settings);
        f.View().setTimelineShown(true);
        const QString path = m_dir.filePath(QStringLiteral("triggered.vcd"));
        QVERIFY(f.View().startRecording(path));
        QLabel* label = f.View().recordingStatus();
        QTRY_VERIFY2_WITH_TIMEOUT(label->text().contains(QLatin1String("waiting until pin 2 rises")), qPrintable(label->text()),
                                  20000);
        f.Click(14); // before the trigger: the file starts with it done
        // The timeline goes on showing the pins while the recording waits.
        QTRY_VERIFY_WITH_TIMEOUT(f.View().timeline()->store()->size() >= 2, 20000);
        f.Click(2);
        QTRY_VERIFY2_WITH_TIMEOUT(label->text().contains(QLatin1String("samples/s, ")), qPrintable(label->text()),
                                  20000);
        QVERIFY(f.View().stopRecording());

        const QByteArray vcd = ReadAll(path);
        const QList<QByteArray> changes = Changes(vcd);
        // pin 14 (wire '.') is low in the initial values (nAutoLF inverted: clicked up),
        // pin 2 (wire '"') and its loopback pin 15 ('/') rise at the first time stamp.
        QVERIFY2(changes.size() >= 3 && changes[0].startsWith('#') && changes[1] == "1\"" && changes[2] == "1/",
                 vcd.constData());
        QVERIFY2(!changes.contains("1.") && !changes.contains("0."), vcd.constData());
        // The timeline marks where the trigger fired.
        const CaptureStore* store = f.View().timeline()->store();
        QCOMPARE(store->triggersBetween(0, std::numeric_limits<std::int64_t>::max()).size(), std::size_t{1});
    }

    // A recording with a duration ends on its own, with its file whole; the timeline,
    // if shown, goes on being sampled.
    void recordingEndsOnItsOwnAfterItsDuration()
    {
        WindowFixture f;
        SamplerSettings settings = EveryMillisecond();
        settings.durationNs = 20'000'000;
        f.View().setCaptureSettings(settings);
        f.View().setTimelineShown(true);
        const QString path = m_dir.filePath(QStringLiteral("timed.vcd"));
        QVERIFY(f.View().startRecording(path));
        QTRY_VERIFY_WITH_TIMEOUT(!f.View().isRecording(), 20000);
        QCOMPARE(f.View().recordingStatus()->text(), QStringLiteral("Recording to timed.vcd complete"));
        QVERIFY(f.View().recordAction()->isEnabled());
        QVERIFY(!f.View().stopRecordingAction()->isEnabled());
        QVERIFY(f.View().isSampling());
        // Ended at its duration: the last time stamp is 20 ms after the first.
        const QByteArray vcd = ReadAll(path);
        const QList<qint64> stamps = Stamps(vcd);
        QVERIFY2(stamps.size() >= 2 && stamps.last() - stamps.first() == 20'000, vcd.constData());
        f.View().setTimelineShown(false);
        QVERIFY(!f.View().isSampling());
    }

    // Opening the timeline restarts the sampler: a recording that has begun goes on
    // without waiting for its trigger again, and still ends where its duration does.
    // Stopped while it waits, the recording says it never began.
    void triggeredRecordingOutlivesARestart()
    {
        WindowFixture f;
        SamplerSettings settings = EveryMillisecond();
        std::string error;
        QVERIFY(parseTrigger("2:rise", settings.trigger.emplace(), error));
        settings.durationNs = 300'000'000;
        f.View().setCaptureSettings(settings);
        const QString path = m_dir.filePath(QStringLiteral("restarted.vcd"));
        QVERIFY(f.View().startRecording(path));
        f.Click(2);
        QTRY_VERIFY_WITH_TIMEOUT(f.View().captureStatus().waitingFor == std::nullopt, 20000);
        f.View().setTimelineShown(true);
        QTRY_VERIFY_WITH_TIMEOUT(!f.View().isRecording(), 20000);
        QCOMPARE(f.View().recordingStatus()->text(), QStringLiteral("Recording to restarted.vcd complete"));
        const QList<qint64> stamps = Stamps(ReadAll(path));
        // From the trigger (the first stamp, with no pre-time) to the end: the duration.
        QVERIFY2(stamps.size() >= 2 && stamps.last() - stamps.first() == 300'000, ReadAll(path).constData());

        QVERIFY(f.View().startRecording(m_dir.filePath(QStringLiteral("never.vcd"))));
        f.View().stopRecordingAction()->trigger();
        QVERIFY(f.View().recordingStatus()->isVisible());
        QVERIFY2(f.View().recordingStatus()->text().contains(QLatin1String("stopped before its trigger")),
                 qPrintable(f.View().recordingStatus()->text()));
    }

    // The settings dialog takes what watch takes; OK only while every field makes sense.
    void settingsDialogChecksEveryField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("said");
        QTest::newRow("edge") << "start" << "11:rise" << "starts when pin 11 rises";
        QTest::newRow("value") << "start" << "data=0x20/0xF0" << "starts when data = 0x20 under 0xF0";
        QTest::newRow("value outside its mask") << "start" << "data=0x2A/0xF0" << "Start when:";
        QTest::newRow("not a signal") << "start" << "19:rise" << "Start when:";
        QTest::newRow("bad mask") << "start" << "status=0x80/0x07" << "Start when:";
        QTest::newRow("duration") << "duration" << "2 s" << "stops after 2 s";
        QTest::newRow("duration and trigger") << "duration" << "2 s" << "stops 2 s after the trigger";
        QTest::newRow("zero duration") << "duration" << "0s" << "Stop after:";
        QTest::newRow("stop trigger") << "stop" << "14:fall" << "stops when pin 14 falls";
        QTest::newRow("pre without trigger") << "pre" << "10ms" << "only with a trigger";
        QTest::newRow("absurd pre") << "pre" << "2h" << "Keep before it:";
        QTest::newRow("negative gap") << "maxGap" << "-1ms" << "Gap over:";
    }
    void settingsDialogChecksEveryField()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, said);
        SamplerSettings start;
        if (QByteArray(QTest::currentDataTag()).endsWith("and trigger")) {
            std::string error;
            QVERIFY(parseTrigger("11:rise", start.trigger.emplace(), error));
        }
        RecordingSettingsDialog dialog(start);
        QVERIFY(dialog.isAcceptable());
        dialog.findChild<QLineEdit*>(field)->setText(text);
        QVERIFY2(dialog.summary()->text().contains(said), qPrintable(dialog.summary()->text()));
        QCOMPARE(dialog.isAcceptable(), !said.endsWith(QLatin1Char(':')) && !said.startsWith(QLatin1String("only")));
    }

    // File > Recording settings: what OK takes is what the next recording uses, and
    // the dialog shows it again the next time.
    void settingsFromTheMenuReachTheRecording()
    {
        WindowFixture f;
        WhenModalOpens<RecordingSettingsDialog>([](RecordingSettingsDialog* dialog) {
            dialog->startField()->setText(QStringLiteral("data=0x2A"));
            dialog->preField()->setText(QStringLiteral("10 ms"));
            dialog->durationField()->setText(QStringLiteral("1.5s"));
            dialog->accept();
        });
        f.View().recordingSettingsAction()->trigger();
        const SamplerSettings& taken = f.View().captureSettings();
        QVERIFY(taken.trigger && taken.trigger->describe() == "data = 0x2A under 0xFF");
        QCOMPARE(taken.preNs, 10'000'000);
        QCOMPARE(taken.durationNs, 1'500'000'000);
        QCOMPARE(taken.maxGapNs, 1'000'000);
        RecordingSettingsDialog again(taken);
        QCOMPARE(again.startField()->text(), QStringLiteral("data=0x2A/0xFF"));
        QCOMPARE(again.preField()->text(), QStringLiteral("10 ms"));
        QCOMPARE(again.durationField()->text(), QStringLiteral("1.5 s"));
        QCOMPARE(again.maxGapField()->text(), QStringLiteral("1 ms"));
        // A time that six digits cannot hold comes back whole.
        SamplerSettings odd = taken;
        odd.preNs = 1'234'567;
        QCOMPARE(RecordingSettingsDialog(odd).settings().preNs, 1'234'567);
    }

    // Names from a file: shown on hover, kept for the next start, used by recordings;
    // a bad line does not cost the good ones.
    void namesShowAndAreRemembered()
    {
        WindowFixture f;
        const QString names = m_dir.filePath(QStringLiteral("axis.txt"));
        QFile file(names);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("2 X step\n3 X dir\n99 nowhere\n");
        file.close();
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        QVERIFY(f.View().loadPinNames(names));
        QCOMPARE(f.View().board()->pinWidget(2)->toolTip(), QStringLiteral("Pin 2: X step"));
        QCOMPARE(f.View().board()->pinWidget(4)->toolTip(), QStringLiteral("Pin 4: D2"));
        QCOMPARE(f.View().board()->pinWidget(3)->accessibleName(), QStringLiteral("Pin 3, X dir"));
        QCOMPARE(rememberedNamesFile(), names);

        const QString path = m_dir.filePath(QStringLiteral("named.vcd"));
        QVERIFY(f.View().startRecording(path));
        f.View().stopRecordingAction()->trigger();
        QVERIFY(ReadAll(path).contains("$var wire 1 \" pin2_X_step $end"));

        // The next start loads them, and its window shows them.
        const StartupNames startup = loadStartupNames(QString());
        QCOMPARE(startup.messages.size(), 1); // the bad line is told again
        QVERIFY(!startup.failed);
        WindowFixture again(DEFAULT_SIMULATION, true, startup.names);
        QCOMPARE(again.View().board()->pinWidget(2)->toolTip(), QStringLiteral("Pin 2: X step"));
        // A name given on the command line wins over the remembered one.
        QFile other(m_dir.filePath(QStringLiteral("other.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("2 Y step\n");
        other.close();
        QCOMPARE(loadStartupNames(other.fileName()).names.name(2), std::string("Y step"));
        rememberNamesFile(QString());
    }
};

QTEST_MAIN(TestWindowRecording)
#include "tst_windowrecording.moc"
