// SPDX-License-Identifier: GPL-3.0-or-later
// The code panel of the main window: the data register as a byte, "Send code", and
// the codes received while the data lines are inputs.
#include "WindowFixture.h"
#include "ModalDriver.h"
#include "port/SharedPortBackend.h"
#include "ui/CodePanel.h"
#include "ui/PortTestDialog.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

class TestCodePanel : public QObject {
    Q_OBJECT
private slots:
    // A byte typed in hex, decimal or binary is one write of the data register, and
    // the board shows it; junk writes nothing and says why.
    void typedByteIsOneWrite_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::vector<PortAccess>>("writes");
        QTest::addColumn<QString>("status");
        QTest::newRow("hex") << "0x2A" << std::vector<PortAccess>{W(0x378, 0x2A)} << "Data register set to 0x2A (42).";
        QTest::newRow("decimal") << "42" << std::vector<PortAccess>{W(0x378, 0x2A)} << "Data register set to 0x2A (42).";
        QTest::newRow("binary") << "0b101010" << std::vector<PortAccess>{W(0x378, 0x2A)}
                                << "Data register set to 0x2A (42).";
        QTest::newRow("junk") << "0x2G" << std::vector<PortAccess>{} << "'0x2G' is not a byte";
        QTest::newRow("too large") << "256" << std::vector<PortAccess>{} << "'256' is not a byte";
    }
    void typedByteIsOneWrite()
    {
        QFETCH(QString, typed);
        QFETCH(std::vector<PortAccess>, writes);
        QFETCH(QString, status);
        WindowFixture fixture("378");
        CodePanel* panel = fixture.View().codePanel();
        QVERIFY(panel);
        panel->dataEdit()->setText(typed);
        QTest::keyClick(panel->dataEdit(), Qt::Key_Return);
        QCOMPARE(fixture.port.Log(), writes);
        QVERIFY2(panel->statusLine()->text().contains(status), qPrintable(panel->statusLine()->text()));
        if (!writes.empty())
            QCOMPARE(fixture.ShownLevels({2, 3, 4, 5, 6, 7, 8, 9}), (QList<int>{0, 1, 0, 1, 0, 1, 0, 0}));
    }

    // Send code: the code, then the data register's value back; two writes, no read.
    void sendCodeIsTwoWrites()
    {
        WindowFixture fixture("378");
        CodePanel* panel = fixture.View().codePanel();
        panel->dataEdit()->setText(QStringLiteral("5"));
        QTest::keyClick(panel->dataEdit(), Qt::Key_Return);
        fixture.View().poller()->stop(); // its ticks while the test waits are not the pulse's
        fixture.port.ClearLog();
        panel->codeEdit()->setText(QStringLiteral("0x2A"));
        panel->widthBox()->setValue(1);
        QTest::mouseClick(panel->sendButton(), Qt::LeftButton);
        // On a worker: the window goes on while the code is out.
        QTRY_VERIFY(!fixture.View().portController()->isBusy());
        QCOMPARE(fixture.port.Log(), (std::vector<PortAccess>{W(0x378, 0x2A), W(0x378, 0x05)}));
        QVERIFY2(panel->statusLine()->text().startsWith(QLatin1String("Sent 0x2A (42): width ")),
                 qPrintable(panel->statusLine()->text()));
        panel->codeEdit()->setText(QStringLiteral("x"));
        fixture.port.ClearLog();
        QTest::mouseClick(panel->sendButton(), Qt::LeftButton);
        QVERIFY(fixture.port.Log().empty());
        QVERIFY(panel->statusLine()->text().contains(QLatin1String("'x' is not a code")));
    }

    // A code the data lines hold already would change no line: nothing is written, and
    // the line says why instead of reporting a width nobody could see.
    void codeEqualToTheDataIsNotSent()
    {
        WindowFixture f("378");
        CodePanel* panel = f.View().codePanel();
        panel->dataEdit()->setText(QStringLiteral("0x2A"));
        QTest::keyClick(panel->dataEdit(), Qt::Key_Return);
        f.port.ClearLog();
        panel->codeEdit()->setText(QStringLiteral("42"));
        QTest::mouseClick(panel->sendButton(), Qt::LeftButton);
        QVERIFY(f.port.Log().empty());
        const QString said = panel->statusLine()->text();
        QVERIFY2(said.contains(QLatin1String("hold 0x2A (42) already")) && said.contains(QLatin1String("nothing sent")),
                 qPrintable(said));
        QVERIFY(!said.contains(QLatin1String("Sent")));
    }

    // With the data lines as inputs nothing can be written, and each code that a
    // device puts on them shows as it changes.
    void inputLinesShowReceivedCodes()
    {
        WindowFixture fixture("378+input");
        auto sender = std::make_shared<LineDriver>();
        fixture.Chip().attach(sender);
        CodePanel* panel = fixture.View().codePanel();
        fixture.Tick();
        QVERIFY(panel->dataEdit()->isReadOnly());
        QVERIFY(!panel->sendButton()->isEnabled());
        sender->driveDataLines(0x2A);
        fixture.Tick();
        QCOMPARE(panel->dataEdit()->text(), QStringLiteral("0x2A"));
        QCOMPARE(panel->statusLine()->text(), QStringLiteral("Received 0x2A (42) (was 0xFF (255))"));
        sender->driveDataLines(0x00);
        fixture.Tick();
        QCOMPARE(panel->statusLine()->text(), QStringLiteral("Received 0x00 (0) (was 0x2A (42))"));
        QVERIFY(fixture.Writes().empty());
    }

    // A quiet tick costs the panel nothing: no text set, nothing repainted.
    void quietTickChangesNothing()
    {
        WindowFixture fixture("378");
        CodePanel* panel = fixture.View().codePanel();
        fixture.Tick();
        PaintCounter paints;
        fixture.Tick();
        QCoreApplication::processEvents();
        QVERIFY2(paints.painted.isEmpty(), qPrintable(paints.painted.join(',')));
        QVERIFY(panel->statusLine()->text().isEmpty());
    }

    // Options > Port test... measures the timing over the plug's wire 2-15 too, and
    // puts the port back as it was.
    void portTestDialogMeasuresTiming()
    {
        WindowFixture fixture("378+loopback");
        QString summary;
        QString restored;
        WhenModalOpens<PortTestDialog>([&](PortTestDialog* dialog) {
            QVERIFY(dialog->timingButton()->isVisible());
            QTest::mouseClick(dialog->timingButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isMeasuring(), 60000);
            summary = dialog->summaryText();
            restored = dialog->findChild<QLabel*>(QStringLiteral("restored"))->text();
            dialog->reject();
        });
        fixture.View().portTestAction()->trigger();
        QVERIFY2(summary.contains(QLatin1String("Write to input: min ")), qPrintable(summary));
        QCOMPARE(restored, QStringLiteral("Data register restored as it was; control not written."));
        QCOMPARE(fixture.Writes().back(), W(0x378, 0x00));
        QVERIFY(fixture.View().isPolling());
    }

    // A recording whose duration ends while a job runs on the worker (the panel's
    // pulse, the timing test) swaps nothing under the job: its accesses go through the
    // shared backend to its end (the thread-checked build sees no race), and the
    // session gets its own backend back once the job is over.
    void recordingEndsDuringAJob_data()
    {
        QTest::addColumn<bool>("timing");
        QTest::newRow("panel pulse") << false;
        QTest::newRow("timing test") << true;
    }
    void recordingEndsDuringAJob()
    {
        QFETCH(bool, timing);
        WindowFixture f("378+loopback");
        MainWindow& window = f.View();
        PortController& controller = *window.portController();
        const PortBackend* own = &f.Session().backend();
        SamplerSettings settings;
        settings.intervalNs = 100'000;
        settings.durationNs = 20'000'000;
        window.setCaptureSettings(settings);
        QTemporaryDir dir;
        QVERIFY(window.startRecording(dir.filePath(QStringLiteral("job.vcd"))));
        // Whenever the window's event loop turns during the job: the window's look at
        // the recording (every 500 ms there, here at once), and the backend in place.
        bool swapped = false;
        bool endedDuringTheJob = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!controller.isBusy())
                return;
            controller.capture().endedOnItsOwn();
            swapped |= &f.Session().backend() != static_cast<PortBackend*>(controller.capture().sharedBackend());
            endedDuringTheJob |= !controller.capture().isRecording();
        });
        watch.start(1);
        if (timing) {
            WhenModalOpens<PortTestDialog>([&](PortTestDialog* dialog) {
                QTest::mouseClick(dialog->timingButton(), Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(!dialog->isMeasuring(), 60000);
                dialog->reject();
            });
            window.portTestAction()->trigger();
        } else {
            CodePanel* panel = window.codePanel();
            panel->codeEdit()->setText(QStringLiteral("0x2A"));
            panel->widthBox()->setValue(400);
            QTest::mouseClick(panel->sendButton(), Qt::LeftButton);
            QVERIFY(controller.isBusy());
            QTRY_VERIFY_WITH_TIMEOUT(!controller.isBusy(), 10000);
            QVERIFY(endedDuringTheJob);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!controller.capture().isRecording(), 10000);
        QVERIFY(!swapped);
        QTRY_VERIFY(static_cast<const PortBackend*>(&f.Session().backend()) == own);
    }
};

QTEST_MAIN(TestCodePanel)
#include "tst_codepanel.moc"
