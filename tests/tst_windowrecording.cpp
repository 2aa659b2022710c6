#include "BoardFixture.h"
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
    void cleanup() { g_pinNames = PinNames(); }

    // While it records, the window says so, the menu offers only Stop, and a quiet
    // tick is still three reads and no repaint; every change goes to the file.
    void recordsEveryChangeItSees()
    {
        BoardFixture f;
        const QString path = m_dir.filePath(QStringLiteral("window.vcd"));
        QVERIFY(f.Board().StartRecording(path));
        QVERIFY(f.Board().IsRecording());
        QVERIFY(!f.Board().IsMenuItemEnabled(ID_FILE_RECORD));
        QVERIFY(f.Board().IsMenuItemEnabled(ID_FILE_STOP_RECORDING));
        auto* label = f.Board().findChild<QLabel*>(QStringLiteral("recording"));
        QVERIFY(label && label->isVisible());
        QVERIFY2(label->text().contains(QLatin1String("Recording to window.vcd")), qPrintable(label->text()));

        f.port.ClearLog();
        {
            PaintCounter paints;
            f.Board().OnTimer(0);
            QCOMPARE(f.port.Log().size(), std::size_t{3});
            QCOMPARE(paints.painted, QStringList());
        }

        f.Click(2);    // pin 2 up, and through the loopback pin 15 with it
        f.Board().OnTimer(0);
        f.Board().OnCommand(ID_FILE_STOP_RECORDING);
        QVERIFY(!f.Board().IsRecording());
        QVERIFY(label->isHidden());
        QVERIFY(f.Board().IsMenuItemEnabled(ID_FILE_RECORD));

        const QList<QByteArray> changes = Changes(ReadAll(path));
        // pin 2 is wire '"', pin 15 is wire '/': the click, then the tick's read of status.
        QVERIFY2(changes.size() == 6 && changes[0].startsWith('#') && changes[1] == "1\""
                     && changes[2].startsWith('#') && changes[3] == "1/" && changes[4].startsWith('#'),
                 ReadAll(path).constData());
    }

    void recordingToAFileThatCannotBeMadeIsRefused()
    {
        BoardFixture f;
        // The warning box would wait for a person: close it as it opens.
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        QVERIFY(!f.Board().StartRecording(QStringLiteral("/nonexistent/dir/x.vcd")));
        QVERIFY(!f.Board().IsRecording());
        QVERIFY(f.Board().IsMenuItemEnabled(ID_FILE_RECORD));
    }

    void csvByItsName()
    {
        BoardFixture f;
        const QString path = m_dir.filePath(QStringLiteral("window.CSV"));
        QVERIFY(f.Board().StartRecording(path));
        f.Board().OnCommand(ID_FILE_STOP_RECORDING);
        QVERIFY(ReadAll(path).startsWith("time_s,1 nStrobe,2 D0,"));
    }

    // Names from a file: shown on hover, kept for the next start, used by recordings;
    // a bad line does not cost the good ones.
    void namesShowAndAreRemembered()
    {
        BoardFixture f;
        const QString names = m_dir.filePath(QStringLiteral("axis.txt"));
        QFile file(names);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("2 X step\n3 X dir\n99 nowhere\n");
        file.close();
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        QVERIFY(f.Board().LoadPinNames(names));
        QCOMPARE(f.Board().ClientArea()->PinWidget(2)->toolTip(), QStringLiteral("Pin 2: X step"));
        QCOMPARE(f.Board().ClientArea()->PinWidget(4)->toolTip(), QStringLiteral("Pin 4: D2"));
        QCOMPARE(f.Board().ClientArea()->PinWidget(3)->accessibleName(), QStringLiteral("Pin 3, X dir"));
        QCOMPARE(RememberedNamesFile(), names);

        const QString path = m_dir.filePath(QStringLiteral("named.vcd"));
        QVERIFY(f.Board().StartRecording(path));
        f.Board().OnCommand(ID_FILE_STOP_RECORDING);
        QVERIFY(ReadAll(path).contains("$var wire 1 \" pin2_X_step $end"));

        // A new window starts with them.
        BoardFixture again;
        QCOMPARE(again.Board().ClientArea()->PinWidget(2)->toolTip(), QStringLiteral("Pin 2: X step"));
        RememberNamesFile(QString());
    }
};

QTEST_MAIN(TestWindowRecording)
#include "tst_windowrecording.moc"
