// SPDX-License-Identifier: GPL-3.0-or-later
// The capture session without a window: a recording and a store fed by one sampler on
// a thread of its own, across the restarts that adding or taking away a store makes.
#include "PortFixture.h"
#include "capture/CaptureSession.h"
#include "capture/CaptureStore.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr std::int64_t MS = 1'000'000;

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

SamplerSettings EveryMillisecond()
{
    SamplerSettings settings;
    settings.intervalNs = MS; // a small log
    return settings;
}

} // namespace

class TestCaptureSession : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    // A recording's trigger fires once: a store that comes and goes after it restarts
    // the sampler, and the new runs do not wait for the trigger again; every change
    // made before the stop is in the file.
    void triggerSurvivesRestarts()
    {
        PortFixture port("378");
        port.Discover();
        CaptureSession capture(port.session);
        SamplerSettings settings = EveryMillisecond();
        settings.trigger.emplace();
        std::string error;
        QVERIFY(parseTrigger("data=0x01", *settings.trigger, error));
        const QString path = m_dir.filePath(QStringLiteral("restarts.vcd"));
        QVERIFY(capture.startRecording(path.toStdString(), PinNames(), settings, false));
        QVERIFY(capture.isWaitingForTrigger());

        port.session.writeRegister(DATA_REGISTER, 0x01);
        QTRY_VERIFY_WITH_TIMEOUT(!capture.isWaitingForTrigger(), 20000);
        CaptureStore store;
        capture.setStore(&store, EveryMillisecond(), false);
        port.session.writeRegister(DATA_REGISTER, 0x00);
        capture.setStore(nullptr, EveryMillisecond(), false);
        QVERIFY(!capture.isWaitingForTrigger());
        port.session.writeRegister(DATA_REGISTER, 0x01);
        QVERIFY(capture.stopRecording());

        const QByteArray vcd = ReadAll(path);
        QCOMPARE(vcd.count("\n1\""), 2); // pin 2 up at the trigger and once more
        // Over all its runs: what the recording may have missed.
        QVERIFY2(vcd.contains("longest stretch between two samples"), vcd.left(600).constData());
        QVERIFY(store.size() >= 1);
    }

    void durationSurvivesRestarts_data()
    {
        QTest::addColumn<qint64>("durationNs");
        // Which of the two a run takes depends on how fast the machine is; the file
        // must not.
        QTest::newRow("restarts within the duration, mostly") << qint64(300 * MS);
        QTest::newRow("restarts after it, before its end was noticed") << qint64(MS);
    }
    // The duration counts from the trigger, across the restarts that a store coming
    // and going makes, and is not run anew: the recording ends on its own where it
    // ends, though a run after it goes on feeding the store.
    void durationSurvivesRestarts()
    {
        QFETCH(qint64, durationNs);
        PortFixture port("378");
        port.Discover();
        PortBackend* own = &port.session.backend();
        CaptureSession capture(port.session);
        SamplerSettings settings = EveryMillisecond();
        settings.trigger.emplace();
        std::string error;
        QVERIFY(parseTrigger("data=0x01", *settings.trigger, error));
        settings.durationNs = durationNs;
        const QString path = m_dir.filePath(QStringLiteral("duration.vcd"));
        QVERIFY(capture.startRecording(path.toStdString(), PinNames(), settings, false));
        QVERIFY(&port.session.backend() != own);

        port.session.writeRegister(DATA_REGISTER, 0x01);
        QTRY_VERIFY_WITH_TIMEOUT(!capture.isWaitingForTrigger(), 20000);
        CaptureStore store;
        capture.setStore(&store, EveryMillisecond(), false);
        port.session.writeRegister(DATA_REGISTER, 0x00);
        capture.setStore(nullptr, EveryMillisecond(), false);
        // Once it says so, the file is ended and the answer given: ask until then.
        CaptureSession::Ending ending = CaptureSession::Ending::Running;
        const QDeadlineTimer deadline(30000);
        while ((ending = capture.endedOnItsOwn()) == CaptureSession::Ending::Running && !deadline.hasExpired())
            QTest::qWait(20);
        QCOMPARE(ending, CaptureSession::Ending::Finished);
        QVERIFY(!capture.isRecording());
        QVERIFY(!capture.isSampling());
        QCOMPARE(&port.session.backend(), own);

        const QByteArray vcd = ReadAll(path);
        // Times count from the trigger; the last line is the end, the duration after it.
        const QByteArray end = "\n#" + QByteArray::number(durationNs / 1000) + "\n";
        QVERIFY2(vcd.endsWith(end), vcd.right(200).constData());
        QVERIFY2(vcd.contains("longest stretch between two samples"), vcd.left(600).constData());
        QVERIFY(store.size() >= 1);
    }

    // While it samples, the latest sample is there for a view, and the store gets
    // what the pins do; a view that holds the store long does not hold the sampler up.
    void latestSampleAndStoreFollowThePins()
    {
        PortFixture port("378");
        port.Discover();
        CaptureSession capture(port.session);
        QVERIFY(!capture.latestRegisters());
        CaptureStore store;
        capture.setStore(&store, EveryMillisecond(), false);
        port.session.writeRegister(DATA_REGISTER, 0x5A);
        QTRY_VERIFY(capture.latestRegisters() && capture.latestRegisters()->data == 0x5A);
        const std::uint64_t before = capture.samplesTaken();
        {
            // A reader in the middle of a long pass.
            const auto columns = store.columns(0, 1, 1);
            Q_UNUSED(columns);
        }
        QTRY_VERIFY(capture.samplesTaken() > before + 5);
        capture.setStore(nullptr, EveryMillisecond(), false);
        PinLevels levels = 0;
        QVERIFY(store.levelsAt(store.lastNs(), levels));
        QCOMPARE(levels & (PinLevels{0xFF} << 2), PinLevels{0x5A} << 2);
    }

    // A file that cannot be made leaves nothing running and says why.
    void aFileThatCannotBeMadeStartsNothing()
    {
        PortFixture port("378");
        port.Discover();
        CaptureSession capture(port.session);
        QVERIFY(!capture.startRecording(m_dir.filePath(QStringLiteral("no/such/folder/x.vcd")).toStdString(),
                                        PinNames(), EveryMillisecond(), false));
        QVERIFY(!capture.takeError().empty());
        QVERIFY(!capture.isSampling());
        QVERIFY(!capture.isRecording());
    }
};

QTEST_GUILESS_MAIN(TestCaptureSession)
#include "tst_capturesession.moc"
