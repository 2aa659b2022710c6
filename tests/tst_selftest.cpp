// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortFixture.h"
#include "TestPrinting.h"
#include "selftest/PlugFile.h"
#include "selftest/SelfTest.h"

#include <QTest>

namespace {

// Looks up a plug profile by name and copies its wires into a vector. An unknown name gives an
// empty wire list instead of failing.
std::vector<PlugWire> Profile(const QString& name)
{
    const PlugProfile* profile = findPlugProfile(name.toStdString());
    return profile ? std::vector<PlugWire>(profile->wires.begin(), profile->wires.end())
                   : std::vector<PlugWire>{};
}

// Turns a report into one string per wire, formatted as the wire name, a space and its reason (for
// example "3-13 open"). The strings keep the report's order, so table rows compare both the
// verdicts and their order.
QStringList Reasons(const SelfTestReport& report)
{
    QStringList reasons;
    for (const WireResult& wire : report.wires)
        reasons << QString::fromStdString(wireName(wire.wire) + " " + wire.reason());
    return reasons;
}

// Keeps only the writes of an access log, each as hex address, "<-" and a two-digit hex value. A
// write of 0xA0 to 0x378 becomes "378<-A0". Reads are dropped, so the expected lists name only
// writes.
QStringList Writes(const std::vector<PortAccess>& log)
{
    QStringList writes;
    for (const PortAccess& access : log) {
        if (access.kind == PortAccess::Write)
            writes << QString::asprintf("%X<-%02X", access.address, access.value);
    }
    return writes;
}

} // namespace

class TestSelfTest : public QObject {
    Q_OBJECT
private slots:
    // What is plugged in, which plug the test is told about, and what it must say.
    void verdicts_data()
    {
        // Each rows' ports string is handed to PortFixture. The rows write it as an address, an
        // optional chip kind after a colon, then after '+' the plug and its injected faults,
        // separated by colons.
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("mode"); // what the caller knows of the port
        QTest::addColumn<QStringList>("reasons");
        // These are the five standard wires, all passing, in report order. The data-plug rows
        // append their three data-input wires after this list, so the order of the lists matters.
        const QStringList fine = {"2-15 OK", "3-13 OK", "4-12 OK", "5-10 OK", "6-11 OK"};

        QTest::newRow("standard plug") << "378+plug=standard" << "standard" << 0 << fine;
        // A loopback must give exactly the same verdicts as plug=standard.
        QTest::newRow("loopback is the standard plug") << "378:spp+loopback" << "standard" << 0 << fine;
        QTest::newRow("cut") << "378+plug=standard:cut=3-13" << "standard" << 0
                             << QStringList{"2-15 OK", "3-13 open", "4-12 OK", "5-10 OK", "6-11 OK"};
        QTest::newRow("stuck at 0, inverted pin") << "378+plug=standard:stuck0=6-11" << "standard" << 0
                                                  << QStringList{"2-15 OK", "3-13 OK", "4-12 OK", "5-10 OK", "6-11 stuck at 0"};
        QTest::newRow("stuck at 1") << "378+plug=standard:stuck1=2-15" << "standard" << 0
                                    << QStringList{"2-15 stuck at 1", "3-13 OK", "4-12 OK", "5-10 OK", "6-11 OK"};
        QTest::newRow("inverted") << "378+plug=standard:invert=5-10" << "standard" << 0
                                  << QStringList{"2-15 OK", "3-13 OK", "4-12 OK", "5-10 inverted", "6-11 OK"};
        // A short is reported on both wires, and each one names the other.
        QTest::newRow("short") << "378+plug=standard:short=4-12/5-10" << "standard" << 0
                               << QStringList{"2-15 OK", "3-13 OK", "4-12 shorted to 5-10", "5-10 shorted to 4-12", "6-11 OK"};
        // Two faults at once are each reported on their own wire, and the other wires still pass.
        QTest::newRow("two faults") << "378+plug=standard:cut=3-13:invert=2-15" << "standard" << 0
                                    << QStringList{"2-15 inverted", "3-13 open", "4-12 OK", "5-10 OK", "6-11 OK"};
        // With only an address and no plug, every wire reads as open.
        QTest::newRow("nothing plugged in") << "378" << "standard" << 0
                                            << QStringList{"2-15 open", "3-13 open", "4-12 open", "5-10 open", "6-11 open"};
        // Control lines at rest drive pins 13, 12 and 10 high and pin 11 low.
        QTest::newRow("extended plug, standard chosen") << "378+plug=extended" << "standard" << 0
                                                        << QStringList{"2-15 OK", "3-13 open", "4-12 open", "5-10 open", "6-11 stuck at 0"};
        QTest::newRow("extended plug")
            << "378+plug=extended" << "extended" << 0
            << QStringList{"2-15 OK", "16-10 OK", "17-11 OK", "14-12 OK", "1-13 OK"};
        // A stuck control wire and a short between two others are reported together on the
        // extended plug.
        QTest::newRow("extended, control line held")
            << "378+plug=extended:stuck1=17-11:short=16-10/1-13" << "extended" << 0
            << QStringList{"2-15 OK", "16-10 shorted to 1-13", "17-11 stuck at 1", "14-12 OK", "1-13 shorted to 16-10"};
        // Mode 0 on a plain port and mode 2 on a bit6 port (next row) must both pass all eight
        // wires.
        QTest::newRow("data plug, bit 5 found") << "378+plug=data" << "data" << 0
                                                << QStringList(fine) + QStringList{"1-7 OK", "14-8 OK", "16-9 OK"};
        QTest::newRow("data plug, bit 6 known") << "378:bit6+plug=data" << "data" << 2
                                                << QStringList(fine) + QStringList{"1-7 OK", "14-8 OK", "16-9 OK"};
        QTest::newRow("data plug, faults on data inputs")
            << "378:bit6+plug=data:cut=14-8:stuck0=1-7:invert=16-9" << "data" << 0
            << QStringList(fine) + QStringList{"1-7 stuck at 0", "14-8 open", "16-9 inverted"};
        // On an spp port the three data-input wires get this reason instead of a verdict. It
        // contains no " OK", so the row counts 5 of 8 wires OK and allPassed is false.
        const QString untested = "not tested: this port cannot turn its data lines to input";
        QTest::newRow("data plug, output-only port")
            << "378:spp+plug=data" << "data" << 0
            << QStringList(fine) + QStringList{"1-7 " + untested, "14-8 " + untested, "16-9 " + untested};
    }
    void verdicts()
    {
        QFETCH(QString, ports);
        QFETCH(QString, profile);
        QFETCH(int, mode);
        QFETCH(QStringList, reasons);
        // Builds the simulated ports from the row's string and runs the test on the port at 0x378
        // with the named plug's wires and the row's mode.
        PortFixture f(ports.toStdString());
        const SelfTestReport report = runSelfTest(f.session, 0x378, Profile(profile), mode);
        QCOMPARE(Reasons(report), reasons);
        // allPassed must be true exactly when every expected reason contains " OK". In the cut row
        // 4 of 5 do, so allPassed is false and the summary reads "4 of 5 wires OK".
        QCOMPARE(report.allPassed(), reasons.filter(" OK").size() == reasons.size());
        QCOMPARE(QString::fromStdString(report.summary()),
                 QString("%1 of %2 wires OK").arg(reasons.filter(" OK").size()).arg(reasons.size()));
    }

    // The register writes say it all: only the plug's output bits move, walking a one
    // and then a zero, and the registers end as they were.
    void drivesOnlyThePlugsPinsAndRestores_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("profile");
        // These are the register values written before the test. The test must put them back at
        // the end.
        QTest::addColumn<int>("data");
        QTest::addColumn<int>("control");
        QTest::addColumn<QStringList>("writes");
        // Trace for the standard row. 0xA5 keeps bits 5-7 as 0xA0. A one walks over bits 0-4 (A1,
        // A2, A4, A8, B0), then a zero walks from A0|1F = BF down to AF, and A5 is written back
        // last.
        QTest::newRow("standard: data bits 0-4 only")
            << "378+plug=standard" << "standard" << 0xA5 << 0x1C
            << QString("378<-A0 378<-A1 378<-A2 378<-A4 378<-A8 378<-B0 "
                       "378<-BF 378<-BE 378<-BD 378<-BB 378<-B7 378<-AF 378<-A5").split(' ');
        // Pins 1, 14 and 17 are inverted: a high pin is a clear bit.
        // Pins 1, 14 and 17 are inverted: a high pin is a clear bit. Bit 6 is a direction
        // bit on some chips, so it is clear while data pin 2 drives.
        QTest::newRow("extended: control bits through their inverters")
            << "378+plug=extended" << "extended" << 0xF0 << 0xD4
            << QString("37A<-9B 378<-F1 378<-F0 37A<-9F 37A<-93 37A<-99 37A<-9A 378<-F1 37A<-94 "
                       "378<-F0 378<-F1 37A<-90 37A<-9C 37A<-96 37A<-95 378<-F0 37A<-D4").split(' ');
        // The data lines go to output for the status wires, to input for the others, and
        // back to input. While they are inputs their latch cannot be read: the walk keeps
        // data bits 5-7 at the levels read, and the latch ends holding those.
        QTest::newRow("data: out, then in, then back as found")
            << "378+plug=data" << "data" << 0x00 << 0x2C
            << QString("378<-E0 37A<-0C 378<-E1 378<-E2 378<-E4 378<-E8 378<-F0 378<-FF 378<-FE 378<-FD "
                       "378<-FB 378<-F7 378<-EF 378<-FF 37A<-2B 37A<-2A 37A<-29 37A<-2F 37A<-2C 37A<-2D "
                       "37A<-2E 37A<-28 37A<-2C").split(' ');
    }
    void drivesOnlyThePlugsPinsAndRestores()
    {
        QFETCH(QString, ports);
        QFETCH(QString, profile);
        QFETCH(int, data);
        QFETCH(int, control);
        QFETCH(QStringList, writes);
        PortFixture f(ports.toStdString());
        // These setup writes go straight to the chip. The expected lists start with the test's own
        // writes, so the setup must not appear in them.
        f.Chip(0x378).write(DATA_REGISTER, std::uint8_t(data));
        f.Chip(0x378).write(CONTROL_REGISTER, std::uint8_t(control));
        // Records the starting direction: the row with control 0x2C starts with the data lines as
        // inputs.
        const bool inputs = f.Chip(0x378).dataLinesAreInputs();

        // Every row must pass, so the writes compared are those of a fault-free run.
        const SelfTestReport report = runSelfTest(f.session, 0x378, Profile(profile), BIDIR_BIT5);
        QVERIFY(report.allPassed());
        // In the extended row, bit 0 is the only data bit that moves (F0/F1). Each row's last
        // write, 378<-A5, 37A<-D4 or 37A<-2C, puts back the starting data or control value.
        QCOMPARE(Writes(f.Log()).join(" "), writes.join(" "));
        // The first logged access must be a read of the data register. It returns the written
        // data, or 0xFF when the lines start as inputs.
        QCOMPARE(f.Log().front(), R(0x378, std::uint8_t(inputs ? 0xFF : data)));
        QCOMPARE(f.Chip(0x378).controlRegister(), std::uint8_t(control));
        QCOMPARE(f.Chip(0x378).dataLinesAreInputs(), inputs);
        // Every access, read or write, must stay within base to base+2, so no other register is
        // touched.
        for (const PortAccess& access : f.Log())
            QVERIFY(access.address >= 0x378 && access.address <= 0x37A);
    }

    // Asked to stop after any write at all (a signal), the test and the discovery end
    // early and still leave data, control and the direction as they found them.
    void stoppedAnywhereStillRestores_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("profile"); // empty: discovery
        QTest::addColumn<int>("control");
        // Control 0x0C and 0x2C give the same data plug its lines as outputs and as inputs, as the
        // row names say.
        QTest::newRow("data plug, lines out") << "378+plug=data" << "data" << 0x0C;
        QTest::newRow("data plug, lines in") << "378+plug=data" << "data" << 0x2C;
        QTest::newRow("extended plug") << "378+plug=extended" << "extended" << 0xC4;
        QTest::newRow("discovery") << "378+plug=data" << "" << 0x0C;
    }
    void stoppedAnywhereStillRestores()
    {
        QFETCH(QString, ports);
        QFETCH(QString, profile);
        QFETCH(int, control);
        // A latch value used only to check that the latch is restored.
        constexpr std::uint8_t DATA = 0x5A;
        int runs = 0;
        // Run N asks to stop once N writes have been counted, so each run stops one write later
        // than the last. The loop ends with the first run that finishes unstopped, so every stop
        // point up to the end gets checked.
        for (int stopAfter = 0;; ++stopAfter) {
            PortFixture f(ports.toStdString());
            f.Chip(0x378).write(DATA_REGISTER, DATA);
            f.Chip(0x378).write(CONTROL_REGISTER, std::uint8_t(control));
            const bool inputs = f.Chip(0x378).dataLinesAreInputs();
            int writes = 0;
            // The listener is installed after the setup writes, so only the writes made by the
            // test or discovery are counted.
            f.recorder.setListener([&](const PortAccess& access) { writes += access.kind == PortAccess::Write; });
            // With stopAfter 0 the first check already asks to stop.
            const StopRequest stop = [&] { return writes >= stopAfter; };
            const bool stopped = profile.isEmpty() ? discoverWiring(f.session, 0x378, BIDIR_NONE, stop).stopped
                                                   : runSelfTest(f.session, 0x378, Profile(profile), BIDIR_NONE, stop).stopped;
            const QByteArray where = "stopped after write " + QByteArray::number(stopAfter);
            QVERIFY2(f.Chip(0x378).controlRegister() == std::uint8_t(control), where);
            QVERIFY2(f.Chip(0x378).dataLinesAreInputs() == inputs, where);
            // The latch is compared only when the lines started as outputs, because an input
            // port's data read does not show the latch.
            if (!inputs) {
                f.Chip(0x378).write(CONTROL_REGISTER, std::uint8_t(control)); // to read the latch
                QVERIFY2(f.Chip(0x378).read(DATA_REGISTER) == DATA, where);
            }
            ++runs;
            if (!stopped)
                break;
        }
        // More than 10 runs shows the stop was reached at many different writes, not only at the
        // first few.
        QVERIFY(runs > 10);
    }

    // Finding the mode first: the bidirectional test runs, and everything still
    // comes back, the direction bits included.
    void unknownModeIsFoundAndTheControlRegisterRestored()
    {
        // The bit6 chip with BIDIR_NONE leaves the test to find the mode itself before the
        // bidirectional part.
        PortFixture f("378:bit6+plug=data");
        f.Chip(0x378).write(CONTROL_REGISTER, 0x2C); // bit 5 set: no effect on this chip
        QVERIFY(runSelfTest(f.session, 0x378, Profile("data"), BIDIR_NONE).allPassed());
        QCOMPARE(f.Chip(0x378).controlRegister(), std::uint8_t{0x2C});
        // The last logged access must be the write that puts 0x2C back, so the restore is the
        // final step.
        QCOMPARE(f.Log().back(), W(0x37A, 0x2C));
    }

    void plugText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("wires");  // as taken, output first
        QTest::addColumn<QStringList>("errors"); // a part of each line, in order
        QTest::newRow("standard") << "2-15 3-13 4-12\n5-10 6-11\n" << "2-15 3-13 4-12 5-10 6-11" << QStringList{};
        // "15-2" is taken as 2-15 with the output pin first, text after '#' is ignored, and blank
        // lines are skipped.
        QTest::newRow("either end first, comments")
            << "# my cable\n15-2  13-3 # two\n\n7-1\n" << "2-15 3-13 1-7" << QStringList{};
        // Each bad pair gives one error, in order, prefixed with its line and word. Good pairs
        // still count: 16-11 is taken, so the later 17-11 is refused for reusing pin 11, just as
        // 5-15 clashes with the earlier 2-15.
        QTest::newRow("every kind of bad pair")
            << "2-15 3-26\n0-13 4-20 10-15\n2-3 1-14 5-15 x-1 6 7-7 16-11 17-11"
            << "2-15 16-11"
            << QStringList{"line 1: '3-26': pin 26 is not on the connector",
                           "line 2: '0-13': pin 0 is not on the connector",
                           "line 2: '4-20': pin 20 is a ground pin",
                           "line 2: '10-15': pins 10 and 15 are both inputs",
                           "line 3: '2-3': pins 2 and 3 are both data lines",
                           "line 3: '1-14': pins 1 and 14 are both control lines",
                           "line 3: '5-15': pin 15 is already used by 2-15",
                           "line 3: 'x-1': not a pair",
                           "line 3: '6': not a pair",
                           "line 3: '7-7': a pin cannot be wired to itself",
                           "line 3: '17-11': pin 11 is already used by 16-11"};
        // A file with only comments gives a single error with no line number.
        QTest::newRow("empty") << "# nothing\n" << "" << QStringList{"no wires given"};
        // The word is 3000 sevens followed by "-1". Its quote in the error is cut to the first 60
        // characters plus an ellipsis.
        QTest::newRow("long word cut") << QString(3000, QLatin1Char('7')) + "-1" << ""
                                       << QStringList{"line 1: '" + QString(60, QLatin1Char('7')) + "\u2026': not a pair"};
    }
    void plugText()
    {
        QFETCH(QString, text);
        QFETCH(QString, wires);
        QFETCH(QStringList, errors);
        const PlugFileParse parsed = parsePlugText(text.toStdString());
        QStringList taken;
        for (const PlugWire& wire : parsed.wires)
            taken << QString::fromStdString(wireName(wire));
        QCOMPARE(taken.join(' '), wires);
        QCOMPARE(int(parsed.errors.size()), errors.size());
        // Each error only has to start with the expected text, so whatever follows it is not
        // checked.
        for (int i = 0; i < errors.size(); ++i)
            QVERIFY2(QString::fromStdString(parsed.errors[i]).startsWith(errors[i]), parsed.errors[i].c_str());
        // ok() must be true exactly when no errors are expected.
        QCOMPARE(parsed.ok(), errors.isEmpty());
    }

    // What discovery prints is a plug file that names the plug's own wires.
    void discoveryGivesBackThePlug_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("wires");
        QTest::addColumn<QStringList>("notes");
        QTest::newRow("standard") << "378+plug=standard" << "2-15 3-13 4-12 5-10 6-11" << QStringList{};
        QTest::newRow("extended") << "378+plug=extended" << "2-15 16-10 17-11 14-12 1-13" << QStringList{};
        QTest::newRow("data") << "378+plug=data" << "2-15 3-13 4-12 5-10 6-11 1-7 14-8 16-9" << QStringList{};
        // Only 2-15 and 4-12 are found. Pins 10, 11 and 13 each get one note, matched by substring
        // in any order.
        QTest::newRow("home-made, one wire cut, one short")
            << "378+plug=standard:cut=3-13:short=5-10/6-11" << "2-15 4-12"
            << QStringList{"pin 10 follows no output", "pin 11 follows no output", "pin 13 follows no output"};
        // An spp port finds none of the three data-input wires and says why in a note.
        QTest::newRow("output-only port") << "378:spp+plug=data" << "2-15 3-13 4-12 5-10 6-11"
                                          << QStringList{"this port cannot turn its data lines to input"};
    }
    void discoveryGivesBackThePlug()
    {
        QFETCH(QString, ports);
        QFETCH(QString, wires);
        QFETCH(QStringList, notes);
        PortFixture f(ports.toStdString());
        // The latch is set to 0x3C before discovery and must still hold 0x3C afterwards, with
        // control at 0x0C.
        f.Chip(0x378).write(DATA_REGISTER, 0x3C);
        const WiringDiscovery found = discoverWiring(f.session, 0x378, BIDIR_NONE);
        QStringList noted;
        for (const std::string& note : found.notes)
            noted << QString::fromStdString(note);
        QCOMPARE(noted.size(), notes.size());
        for (const QString& note : notes)
            QVERIFY2(!noted.filter(note).isEmpty(), qPrintable(noted.join('\n')));

        // Formats the found wires and notes as plug text and parses that text back. The parsed
        // wires are compared as sets, so the order they are written in does not matter.
        const PlugFileParse back = parsePlugText(formatPlugText(found.wires, found.notes));
        QStringList taken;
        for (const PlugWire& wire : back.wires)
            taken << QString::fromStdString(wireName(wire));
        const QStringList expected = wires.split(' ', Qt::SkipEmptyParts);
        QCOMPARE(QSet<QString>(taken.begin(), taken.end()), QSet<QString>(expected.begin(), expected.end()));
        QCOMPARE(f.Chip(0x378).dataLatch(), std::uint8_t{0x3C});
        QCOMPARE(f.Chip(0x378).controlRegister(), std::uint8_t{0x0C});
    }
};

// Creates no application object: these tests need no event loop.
QTEST_APPLESS_MAIN(TestSelfTest)
#include "tst_selftest.moc"
