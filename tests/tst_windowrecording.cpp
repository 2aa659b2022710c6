// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "pins/PinBoard.h"
#include "pins/PinNamesSetting.h"

#include <QAction>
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
    // tick of the window is still three reads and no repaint; every change the sampler
    // sees goes to the file.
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
            QCOMPARE(log.Window().size(), std::size_t{3});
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
        QTRY_VERIFY(log.SamplerCount() >= 30);
        act(f);
        QTRY_VERIFY(log.SamplerCount() >= 60);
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
        QTRY_VERIFY2(line.match(label->text()).hasMatch(), qPrintable(label->text()));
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
