// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowFixture.h"
#include "pins/PinBoard.h"
#include "pins/PinNamesSetting.h"

#include <QAction>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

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
    return vcd.mid(vcd.indexOf("$end\n", start) + 5).split('\n');
}

} // namespace

class TestWindowRecording : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // While it records, the window says so, the menu offers only Stop, and a quiet
    // tick is still three reads and no repaint; every change goes to the file.
    void recordsEveryChangeItSees()
    {
        WindowFixture f;
        const QString path = m_dir.filePath(QStringLiteral("window.vcd"));
        QVERIFY(f.View().startRecording(path));
        QVERIFY(f.View().isRecording());
        QVERIFY(!f.View().recordAction()->isEnabled());
        QVERIFY(f.View().stopRecordingAction()->isEnabled());
        auto* label = f.View().findChild<QLabel*>(QStringLiteral("recording"));
        QVERIFY(label && label->isVisible());
        QVERIFY2(label->text().contains(QLatin1String("Recording to window.vcd")), qPrintable(label->text()));

        f.port.ClearLog();
        {
            PaintCounter paints;
            f.View().poller()->poll();
            QCOMPARE(f.port.Log().size(), std::size_t{3});
            QCOMPARE(paints.painted, QStringList());
        }

        f.Click(2);    // pin 2 up, and through the loopback pin 15 with it
        f.View().poller()->poll();
        f.View().stopRecordingAction()->trigger();
        QVERIFY(!f.View().isRecording());
        QVERIFY(label->isHidden());
        QVERIFY(f.View().recordAction()->isEnabled());

        const QList<QByteArray> changes = Changes(ReadAll(path));
        // pin 2 is wire '"', pin 15 is wire '/': the click, then the tick's read of status.
        QVERIFY2(changes.size() == 6 && changes[0].startsWith('#') && changes[1] == "1\""
                     && changes[2].startsWith('#') && changes[3] == "1/" && changes[4].startsWith('#'),
                 ReadAll(path).constData());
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
        QCOMPARE(f.View().board()->PinWidget(2)->toolTip(), QStringLiteral("Pin 2: X step"));
        QCOMPARE(f.View().board()->PinWidget(4)->toolTip(), QStringLiteral("Pin 4: D2"));
        QCOMPARE(f.View().board()->PinWidget(3)->accessibleName(), QStringLiteral("Pin 3, X dir"));
        QCOMPARE(RememberedNamesFile(), names);

        const QString path = m_dir.filePath(QStringLiteral("named.vcd"));
        QVERIFY(f.View().startRecording(path));
        f.View().stopRecordingAction()->trigger();
        QVERIFY(ReadAll(path).contains("$var wire 1 \" pin2_X_step $end"));

        // The next start loads them, and its window shows them.
        const StartupNames startup = LoadStartupNames(QString());
        QCOMPARE(startup.messages.size(), 1); // the bad line is told again
        QVERIFY(!startup.failed);
        WindowFixture again(DEFAULT_SIMULATION, true, startup.names);
        QCOMPARE(again.View().board()->PinWidget(2)->toolTip(), QStringLiteral("Pin 2: X step"));
        // A name given on the command line wins over the remembered one.
        QFile other(m_dir.filePath(QStringLiteral("other.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("2 Y step\n");
        other.close();
        QCOMPARE(LoadStartupNames(other.fileName()).names.Name(2), std::string("Y step"));
        RememberNamesFile(QString());
    }
};

QTEST_MAIN(TestWindowRecording)
#include "tst_windowrecording.moc"
