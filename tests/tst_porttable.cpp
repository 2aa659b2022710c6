// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortFixture.h"
#include "TestPrinting.h"
#include "port/KernelPortList.h"
#include "port/PortListText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Bases = std::vector<PortAddress>;
using Log = std::vector<PortAccess>;
// This registration lets std::vector<IoWindow> be used as a QTest data column in
// permissionWindows.
Q_DECLARE_METATYPE(std::vector<IoWindow>)

namespace {

// A stand-in for /proc/sys/dev/parport: "parportN" -> base-addr text.
struct KernelDir {
    QTemporaryDir dir;
    // The default modes text ends in a newline; kernelList expects entry.modes without it.
    void add(int number, const QByteArray& baseAddr, const QByteArray& modes = "PCSPP,TRISTATE\n")
    {
        const QString port = dir.path() + QStringLiteral("/parport%1").arg(number);
        // mkpath creates parportN before its two files are written. The contents are written
        // exactly as given, so an empty QByteArray makes an empty base-addr file.
        QDir().mkpath(port);
        QFile base(port + QStringLiteral("/base-addr"));
        QVERIFY(base.open(QIODevice::WriteOnly));
        base.write(baseAddr);
        QFile modesFile(port + QStringLiteral("/modes"));
        QVERIFY(modesFile.open(QIODevice::WriteOnly));
        modesFile.write(modes);
    }
    KernelPortList read() const { return readKernelPortList(dir.path().toStdString()); }
};

// Lists the table's bases in table order, so order and duplicates show up in comparisons.
Bases Table(const PortSession& session)
{
    Bases bases;
    for (int i = 0; i < session.portCount(); ++i)
        bases.push_back(session.portAt(i).base);
    return bases;
}

Log Writes(const Log& log)
{
    // Keeps only the writes, to show which registers a discovery changed.
    Log writes;
    for (const PortAccess& access : log) {
        if (access.kind == PortAccess::Write)
            writes.push_back(access);
    }
    return writes;
}

} // namespace

class TestPortTable : public QObject {
    Q_OBJECT
private slots:
    void kernelList_data()
    {
        QTest::addColumn<QByteArrayList>("files"); // parport0, parport1, ... in turn
        QTest::addColumn<Bases>("bases");
        QTest::addColumn<Bases>("blocks");
        QTest::addColumn<int>("notes");
        // base-addr holds decimal text: 888/1912 is 0x378 with block 0x778, and 53248/0 is 0xD000
        // with block 0, which is kept as 0.
        QTest::newRow("classic and card") << QByteArrayList{"888\t1912\n", "53248\t0\n"} << Bases{0x378, 0xD000}
                                          << Bases{0x778, 0} << 0;
        // Of seven files, only "57360\t57368" (0xE010 with block 0xE018) is kept. Each of the
        // other six adds one note, and reading goes on past each of them.
        QTest::newRow("garbage skipped, others kept")
            << QByteArrayList{"abc\t0\n", "53248\n", "53248\t0\textra\n", "", "99999999\t0\n", "65534\t0\n",
                              "57360\t57368\n"}
            << Bases{0xE010} << Bases{0xE018} << 6;
        // A base listed by two files gives one entry and no note.
        QTest::newRow("listed twice, kept once") << QByteArrayList{"53248\t0\n", "53248\t0\n"} << Bases{0xD000}
                                                 << Bases{0} << 0;
    }
    void kernelList()
    {
        QFETCH(QByteArrayList, files);
        QFETCH(Bases, bases);
        QFETCH(Bases, blocks);
        QFETCH(int, notes);
        KernelDir kernel;
        for (int i = 0; i < files.size(); ++i)
            kernel.add(i, files[i]);
        const KernelPortList list = kernel.read();
        Bases gotBases, gotBlocks;
        for (const PortEntry& entry : list.ports) {
            gotBases.push_back(entry.base);
            gotBlocks.push_back(entry.ecpBlock);
            QCOMPARE(entry.origin, PortOrigin::KernelList);
            QCOMPARE(entry.modes, std::string("PCSPP,TRISTATE"));
        }
        QCOMPARE(gotBases, bases);
        QCOMPARE(gotBlocks, blocks);
        QCOMPARE(int(list.notes.size()), notes);
        // Each note must fit on a single line.
        for (const std::string& note : list.notes)
            QVERIFY(note.find('\n') == std::string::npos);
    }

    void kernelListInNumericOrderAndMissingDirIsEmpty()
    {
        KernelDir kernel;
        // parport10 is written before parport2, yet parport2 comes first, so entries are ordered
        // by number and not by name text or creation order.
        kernel.add(10, "57344\t0\n");
        kernel.add(2, "53248\t0\n");
        const KernelPortList list = kernel.read();
        QCOMPARE(list.ports.size(), std::size_t{2});
        QCOMPARE(list.ports[0].kernelIndex, 2);
        QCOMPARE(list.ports[1].kernelIndex, 10);
        // A directory that does not exist gives an empty list with no notes, not an error.
        const KernelPortList none = readKernelPortList(kernel.dir.path().toStdString() + "/nothing");
        QVERIFY(none.ports.empty() && none.notes.empty());
    }

    // The classic addresses are probed exactly as ever; the kernel's other ports follow,
    // known without a probe: one look at their control register, never a write.
    void kernelPortsFollowTheProbe()
    {
        // The machine answers at 378, D000 and E010. The kernel names E010 as parport0, 378 as
        // parport1, and D000 (block D008) as parport2.
        PortFixture f("378:spp,D000:ps2,E010:spp");
        KernelDir kernel;
        kernel.add(0, "57360\t0\n");
        kernel.add(1, "888\t1912\n");
        kernel.add(2, "53248\t53256\n");
        f.session.setSources({{}, kernel.read().ports, PortPath::Direct});

        discoverPorts(f.session);

        // The probed 0x378 comes first. The kernel's other ports follow in kernel order, E010 then
        // D000, and the kernel's own 0x378 entry is merged into the probed one.
        QCOMPARE(Table(f.session), (Bases{0x378, 0xE010, 0xD000}));
        QCOMPARE(f.session.portAt(0).origin, PortOrigin::Probe);
        QCOMPARE(f.session.portAt(0).kernelIndex, 1); // one entry for a port named twice
        QCOMPARE(f.session.portAt(1).origin, PortOrigin::KernelList);
        QCOMPARE(f.session.portAt(2).ecpBlock, PortAddress{0xD008});
        const Log tail(f.Log().end() - 2, f.Log().end());
        // The last two accesses are one read of the control register at base+2 for each
        // kernel-only port.
        QCOMPARE(tail, (Log{R(0xE012, 0x0C), R(0xD002, 0x0C)}));
        // The only writes in the log fall on the three classic probe addresses.
        for (const PortAccess& access : Writes(f.Log()))
            QVERIFY(access.address == 0x378 || access.address == 0x278 || access.address == 0x3BC);
    }

    void namedPortsAreOnlyRead()
    {
        PortFixture f("378:ps2,D000:ps2+input");
        // "D000/D008" gives a block explicitly; "e010" has none and shows that lower-case hex is
        // accepted.
        const auto named = parsePortList("D000/D008, e010");
        QVERIFY(named.ok());
        f.session.setSources({named.value(), {}, PortPath::Simulated});

        discoverPorts(f.session);

        QCOMPARE(Table(f.session), (Bases{0xD000, 0xE010}));
        // Each named port is read at base, base+1 and base+2, with no writes. E010 is absent from
        // the machine and reads 0xFF throughout, yet it stays in the table.
        QCOMPARE(f.Log(), (Log{R(0xD000, 0xFF), R(0xD001, 0x7F), R(0xD002, 0x2C), R(0xE010, 0xFF),
                               R(0xE011, 0xFF), R(0xE012, 0xFF)}));
        QCOMPARE(f.session.portAt(0).inputMode, BIDIR_BIT5);
        QCOMPARE(f.session.portAt(0).ecpBlock, PortAddress{0xD008});
        // A named port without a block gets base + 0x400: 0xE010 + 0x400 = 0xE410.
        QCOMPARE(f.session.portAt(1).ecpBlock, PortAddress{0xE410});
        QCOMPARE(f.session.discoveryNotes().size(), std::size_t{1});
        // The one note is about the port that did not answer, and names it.
        QVERIFY(f.session.discoveryNotes().front().find("E010") != std::string::npos);
    }

    void sixteenPortsAtMost()
    {
        std::string machine;
        // Twenty ports from 0x1000 in steps of 0x10; the table stops at MAX_PORTS and adds one
        // note for the overflow.
        for (int i = 0; i < 20; ++i)
            machine += (i ? "," : "") + QByteArray::number(0x1000 + 0x10 * i, 16).toStdString();
        PortFixture f(machine);
        discoverPorts(f.session);
        QCOMPARE(f.session.portCount(), MAX_PORTS);
        // The sixteenth entry is 0x1000 + 0x10*15 = 0x10F0.
        QCOMPARE(f.session.portAt(15).base, PortAddress{0x10F0});
        QCOMPARE(f.session.discoveryNotes().size(), std::size_t{1});
    }

    void readOnlyChoice_data()
    {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("kernel");
        QTest::addColumn<int>("chosen");
        // Priority: a named port first, then the kernel list, then the first classic address that
        // answers; "none" leaves nothing to find.
        QTest::newRow("named first") << "278,D000" << "E010" << true << 0xE010;
        QTest::newRow("kernel list next") << "278,D000" << "" << true << 0xD000;
        QTest::newRow("first classic that answers") << "278,D000" << "" << false << 0x278;
        QTest::newRow("nothing answers") << "none" << "" << false << 0;
    }
    void readOnlyChoice()
    {
        QFETCH(QString, machine);
        QFETCH(QString, named);
        QFETCH(bool, kernel);
        QFETCH(int, chosen);
        PortFixture f(machine.toStdString());
        PortSources sources;
        if (!named.isEmpty())
            sources.named = parsePortList(named.toStdString()).value();
        if (kernel) {
            PortEntry listed;
            listed.base = 0xD000;
            listed.origin = PortOrigin::KernelList;
            sources.listed = {listed};
        }

        const ReadOnlyPortChoice choice = choosePortReadOnly(f.session, sources);

        QCOMPARE(choice.found, chosen != 0);
        QCOMPARE(int(choice.entry.base), chosen);
        // The choice carries an explanation even when nothing was found.
        QVERIFY(!choice.how.empty());
        QCOMPARE(Writes(f.Log()), Log{});
    }

    void permissionWindows_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<std::vector<IoWindow>>("windows");
        using W = std::vector<IoWindow>;
        // Probe windows: each classic base gets 3 bytes, plus one byte at base+0x402, so 0x378
        // adds 0x77A.
        QTest::newRow("probe") << "" << W{{0x378, 3}, {0x77A, 1}, {0x278, 3}, {0x67A, 1}, {0x3BC, 3}, {0x7BE, 1}};
        // With block D008, the extra byte is at the block's +2, 0xD00A.
        QTest::newRow("named with block") << "D000/D008" << W{{0xD000, 3}, {0xD00A, 1}};
        // A block of 0 gives only the base window; FC00, with no block given, gets no extra window
        // either.
        QTest::newRow("named without block") << "D000/0,FC00" << W{{0xD000, 3}, {0xFC00, 3}};
    }
    void permissionWindows()
    {
        QFETCH(QString, named);
        QFETCH(std::vector<IoWindow>, windows);
        PortSources sources;
        if (!named.isEmpty())
            sources.named = parsePortList(named.toStdString()).value();
        QVERIFY(portWindows(sources) == windows);
    }
};

QTEST_APPLESS_MAIN(TestPortTable)
#include "tst_porttable.moc"
