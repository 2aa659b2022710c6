// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeParportDriver.h"
#include "port/AccessChoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// AccessMode is used as a QTest column type and fetched with QFETCH, both of which need it
// registered as a metatype.
Q_DECLARE_METATYPE(AccessMode)

namespace {

// Builds the answer that requestDirect gives for a direct permission outcome. Granted has no error
// and no message. Locked carries EPERM and "LOCKED.", and every other outcome carries EPERM and
// "NO PRIVILEGE.". The short messages let rows check that a refusal quotes them.
PortPermissionResult Direct(PortPermission outcome)
{
    switch (outcome) {
    case PortPermission::Granted:
        return {outcome, 0, {}};
    case PortPermission::Locked:
        return {outcome, EPERM, "LOCKED."};
    default:
        return {outcome, EPERM, "NO PRIVILEGE."};
    }
}

} // namespace

// Which way start-up takes to the ports, and what it tells the user when none works.
class TestAccessChoice : public QObject {
    Q_OBJECT
private slots:
    void choose_data()
    {
        QTest::addColumn<AccessMode>("mode");
        // Each entry describes one kernel device. "-" means no device file, "EACCES" means opening
        // it fails, "EBUSY" means claiming it fails, and "ok" means both succeed.
        QTest::addColumn<QStringList>("devices"); // parport0, parport1: "ok", "EACCES", "EBUSY", "-" (none)
        QTest::addColumn<int>("direct");
        QTest::addColumn<int>("path");
        QTest::addColumn<QString>("claimed");
        QTest::addColumn<QString>("message"); // what the refusal or the first note must contain
        QTest::addColumn<bool>("askedDirect");
        using M = AccessMode;
        using P = PortPermission;
        // The path column holds AccessChoice values as ints. The claimed column lists the bases of
        // the claimed ports in lowercase hexadecimal, separated by spaces.
        const int ppdev = AccessChoice::Ppdev, direct = AccessChoice::Direct, none = AccessChoice::None;
        QTest::newRow("auto: ppdev, no privilege asked")
            << M::Auto << QStringList{"ok", "ok"} << int(P::Refused) << ppdev << "278 378" << "" << false;
        // /dev/parport0 cannot be claimed, so only 378 is claimed. The first note names lp0
        // because the temporary kernel directory contains parport0/devices/lp0.
        QTest::newRow("auto: one busy, the other used")
            << M::Auto << QStringList{"EBUSY", "ok"} << int(P::Refused) << ppdev << "378"
            << "/dev/parport0 (port 278) is held by the printer driver (lp0)" << false;
        QTest::newRow("auto: no driver, direct granted")
            << M::Auto << QStringList{"-", "-"} << int(P::Granted) << direct << "" << "" << true;
        QTest::newRow("auto: no driver, no privilege")
            << M::Auto << QStringList{"-", "-"} << int(P::Refused) << none << ""
            << "sudo modprobe -a parport_pc ppdev" << true;
        QTest::newRow("auto: not in group lp")
            << M::Auto << QStringList{"EACCES", "EACCES"} << int(P::Refused) << none << ""
            << "sudo usermod -aG lp $USER, then log in again" << true;
        QTest::newRow("auto: busy, and no privilege")
            << M::Auto << QStringList{"EBUSY", "-"} << int(P::Refused) << none << "" << "is held by the printer driver (lp0)"
            << true;
        // The lockdown file written below has [integrity] selected, which is why the refusal names
        // that mode. With no device files, direct access is asked for and answers Locked.
        QTest::newRow("auto: lockdown, no driver")
            << M::Auto << QStringList{"-", "-"} << int(P::Locked) << none << ""
            << "lockdown mode (integrity), which forbids direct I/O port access to every program, root included. "
               "The way that works under lockdown is the kernel's driver: load the kernel's parallel-port driver: "
               "sudo modprobe -a parport_pc ppdev" << true;
        QTest::newRow("ppdev only: never direct")
            << M::Ppdev << QStringList{"-", "-"} << int(P::Granted) << none << "" << "sudo modprobe" << false;
        QTest::newRow("direct only: ppdev untouched")
            << M::Direct << QStringList{"ok", "ok"} << int(P::Granted) << direct << "" << "" << true;
        // Ppdev is not tried in this mode, but the refusal still quotes Direct's "LOCKED." message
        // and points to --access=ppdev as the way that works.
        QTest::newRow("direct only, locked: ppdev named")
            << M::Direct << QStringList{"ok", "ok"} << int(P::Locked) << none << "" << "LOCKED. The kernel's driver works under lockdown: kelvaro --access=ppdev" << true;
    }
    void choose()
    {
        QFETCH(AccessMode, mode);
        QFETCH(QStringList, devices);
        QFETCH(int, direct);
        QFETCH(int, path);
        QFETCH(QString, claimed);
        QFETCH(QString, message);
        QFETCH(bool, askedDirect);

        QTemporaryDir kernel;
        // Only port 0 has a holder, lp0. Every row that names a busy port therefore names lp0.
        QVERIFY(QDir(kernel.path()).mkpath(QStringLiteral("parport0/devices/lp0")));
        QFile lockdown(kernel.filePath(QStringLiteral("lockdown")));
        QVERIFY(lockdown.open(QIODevice::WriteOnly));
        lockdown.write("none [integrity] confidentiality\n");
        lockdown.close();
        FakeParportDriver driver;
        for (int i = 0; i < devices.size(); ++i) {
            FakeParportDriver::Device device;
            // For "-" no device is added at all, so the fake driver has no file at that path.
            if (devices[i] == QLatin1String("-"))
                continue;
            if (devices[i] == QLatin1String("EACCES"))
                device.openError = EACCES;
            if (devices[i] == QLatin1String("EBUSY"))
                device.claimError = EBUSY;
            driver.devices[QStringLiteral("/dev/parport%1").arg(i)] = device;
        }
        PpdevBackend ppdev(driver);
        bool asked = false;
        AccessSetup setup;
        setup.kernelDir = kernel.path().toStdString();
        setup.lockdownFile = lockdown.fileName().toStdString();
        setup.requestDirect = [&] {
            asked = true;
            return Direct(static_cast<PortPermission>(direct));
        };

        // The kernel's ports are passed directly as index and base pairs: index 0 is at 0x278 and
        // index 1 is at 0x378. This is why /dev/parport0 appears as port 278 in the messages.
        const AccessChoice choice = chooseAccess(mode, {{0, 0x278}, {1, 0x378}}, ppdev, setup);

        QCOMPARE(int(choice.path), path);
        QString bases;
        for (const KernelPort& port : choice.claimed)
            bases += QString::number(port.base, 16) + QLatin1Char(' ');
        QCOMPARE(bases.trimmed(), claimed);
        QCOMPARE(asked, askedDirect);
        // The text checked is the refusal when no path was chosen. Otherwise it is the first note,
        // or empty if there are no notes.
        const QString said = QString::fromStdString(choice.path == AccessChoice::None ? choice.refusal
                                                    : choice.notes.empty()             ? std::string()
                                                                                       : choice.notes.front());
        QVERIFY2(said.contains(message), qPrintable(said));
        // QString::contains is true for an empty needle. This second check is what makes a row
        // with an empty message require that nothing was said.
        QCOMPARE(said.isEmpty(), message.isEmpty());
        // Only the ports in use stay open; nothing is read or written on the way.
        QCOMPARE(driver.OpenCount(), std::size_t(choice.claimed.size()));
        for (const QString& call : std::as_const(driver.calls))
            QVERIFY2(!call.startsWith(QLatin1String("PPR")) && !call.startsWith(QLatin1String("PPW")), qPrintable(call));
    }

    void noKernelPorts()
    {
        FakeParportDriver driver;
        PpdevBackend ppdev(driver);
        AccessSetup setup;
        setup.requestDirect = [] { return Direct(PortPermission::Refused); };
        const AccessChoice choice = chooseAccess(AccessMode::Auto, {}, ppdev, setup);
        QCOMPARE(int(choice.path), int(AccessChoice::None));
        // With an empty kernel list the refusal begins with the kernel's answer. It ends with
        // Direct's message after "Otherwise: ", which shows that direct access was tried as well.
        QVERIFY(QString::fromStdString(choice.refusal).startsWith(QStringLiteral("The kernel lists no parallel port.")));
        QVERIFY(QString::fromStdString(choice.refusal).endsWith(QStringLiteral("Otherwise: NO PRIVILEGE.")));
    }

    void kernelList()
    {
        QTemporaryDir kernel;
        // Each base-addr value is decimal and only its first field counts. 888 is 0x378 and 53248
        // is 0xD000. "x" is not a number, and 70000 is above 0xFFFF; the expected list shows that
        // both are left out.
        const std::pair<const char*, const char*> files[] = {
            {"parport0", "888\t1912\n"}, {"parport2", "53248\t0\n"}, {"parport3", "x\n"}, {"parport4", "70000\t0\n"}};
        for (const auto& [name, text] : files) {
            QVERIFY(QDir(kernel.path()).mkpath(QString::fromLatin1(name)));
            QFile file(kernel.filePath(QString::fromLatin1(name) + QStringLiteral("/base-addr")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        QString listed;
        for (const KernelPort& port : readKernelPorts(kernel.path().toStdString()))
            listed += QStringLiteral("%1=%2 ").arg(port.index).arg(port.base, 0, 16);
        QCOMPARE(listed, QStringLiteral("0=378 2=d000 "));
        QVERIFY(readKernelPorts("/nonexistent").empty());
    }

    void holdersAsTheKernelListsThem()
    {
        QTemporaryDir kernel;
        for (const char* name : {"parport1/devices/active", "parport1/devices/ppdev1", "parport1/devices/lp1"})
            QVERIFY(QDir(kernel.path()).mkpath(QString::fromLatin1(name)));
        // The entry "active" is not reported as a holder; lp1 and ppdev1 are. Port 0 has no
        // directory, so it has no holders.
        QCOMPARE(portHolders(kernel.path().toStdString(), 1), (std::vector<std::string>{"lp1", "ppdev1"}));
        QCOMPARE(portHolders(kernel.path().toStdString(), 0), std::vector<std::string>{});
        const std::string text = ppdevRefusal({PpdevOutcome::Busy, EBUSY}, "/dev/parport1", 0xD000, {"lp1", "ppdev1"});
        // The refusal prints the base as uppercase hexadecimal. It names lp1 as the printer driver
        // and ppdev1 as another program, then suggests closing, unloading or another port.
        QCOMPARE(QString::fromStdString(text),
                 QStringLiteral("/dev/parport1 (port D000) is held by the printer driver (lp1), another program "
                                "(ppdev1). Close that program, or unload the printer "
                                "driver (sudo modprobe -r lp), or use another port."));
    }
};

QTEST_GUILESS_MAIN(TestAccessChoice)
#include "tst_accesschoice.moc"
