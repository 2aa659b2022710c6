// SPDX-License-Identifier: GPL-3.0-or-later
#include "pins/PinNames.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

// Tests the PinNames defaults, parsePinNames on in-memory text, and loadPinNames' refusal of paths
// it cannot or should not read.
class TestPinNames : public QObject {
    Q_OBJECT
private slots:
    void standardNamesAreTheDefault()
    {
        const PinNames names;
        // Indexed by pin - 1: pins 1 to 17 carry signals, and pin 25 stands here for the ground
        // pins.
        const char* expected[] = {"nStrobe", "D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "nAck", "Busy",
                                  "PaperOut", "Select", "nAutoFd", "nError", "nInit", "nSelectIn"};
        for (int pin = 1; pin <= 17; ++pin)
            QCOMPARE(QString::fromStdString(names.name(pin)), QLatin1String(expected[pin - 1]));
        QCOMPARE(QString::fromStdString(names.name(25)), QStringLiteral("GND"));
    }

    // Each file: the names it gives (pin=name, ';'-separated) and the lines it reports.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QStringList>("problems");
        // Space or tab separates the pin from its name, CRLF is accepted, blank and '#' lines are
        // skipped, and a trailing comment takes the spaces before it with it, so pin 10 is named
        // 'X limit'.
        QTest::newRow("good file") << QByteArray("2 X step\n3\tX dir\r\n# axis\n\n10 X limit   # end stop\n")
                                   << "2=X step;3=X dir;10=X limit" << QStringList{};
        // The last line is parsed even without a newline.
        QTest::newRow("no newline at end") << QByteArray("25 shield") << "25=shield" << QStringList{};
        // A bad line is reported with its 1-based number and parsing goes on; on a duplicate, the
        // first naming is kept and the report points to its line.
        QTest::newRow("bad lines kept apart")
            << QByteArray("2 X step\n30 far\nfoo bar\n2 again\n11\n0 zero\n2x y\n12 ok")
            << "2=X step;12=ok"
            << QStringList{"line 2: pin 30 is not on the connector", "line 3: 'foo' is not a pin number",
                           "line 4: pin 2 is already named on line 1", "line 5: pin 11 has no name",
                           "line 6: pin 0 is not on the connector", "line 7: '2x' is not a pin number"};
        // A name of 41 bytes is refused, and a refused line names no pin, so the expected names
        // are empty.
        QTest::newRow("too long") << "4 " + QByteArray(41, 'a') << "" << QStringList{"line 1: the name of pin 4 is longer"};
        QTest::newRow("control character") << QByteArray("4 a\tb\x01") << "" << QStringList{"line 1: the name of pin 4 holds a control"};
        // What a terminal takes as an escape or a reordering, and bytes that are not UTF-8.
        QTest::newRow("C1 escape introducer") << QByteArray("4 a\xC2\x9B" "2J") << ""
                                              << QStringList{"line 1: the name of pin 4 holds a control"};
        QTest::newRow("right-to-left override") << QByteArray("4 a\xE2\x80\xAE" "b\n5 ok") << "5=ok"
                                                << QStringList{"line 1: the name of pin 4 holds a control"};
        QTest::newRow("not UTF-8") << QByteArray("2 caf\xE9\n3 caf\xC3\xA9") << "3=caf\u00E9"
                                   << QStringList{"line 1: the name of pin 2 is not UTF-8 text"};
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF" "2 X step\n3 \xEF\xBB\xBF") << "2=X step"
                                         << QStringList{"line 2: the name of pin 3 holds a control"};
        // A word is echoed cut, however long it is.
        QTest::newRow("long word") << QByteArray(5000, 'x') << ""
                                   << QStringList{"line 1: 'xxxxxxxxxx"};
    }
    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, named);
        QFETCH(QStringList, problems);
        const PinNamesParse parsed = parsePinNames(std::string_view(text.constData(), std::size_t(text.size())));
        PinNames expected;
        // SkipEmptyParts makes an empty string mean no names, and section splits only at the first
        // '='.
        for (const QString& pair : named.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            expected.setName(pair.section(QLatin1Char('='), 0, 0).toInt(), pair.section(QLatin1Char('='), 1).toStdString());
        // All 25 pins are compared, so an unexpected name on any pin fails the row.
        for (int pin = 1; pin <= 25; ++pin)
            QCOMPARE(parsed.names.name(pin), expected.name(pin));
        QCOMPARE(int(parsed.problems.size()), problems.size());
        for (int i = 0; i < problems.size(); ++i)
        {
            // Each report is matched by prefix only, so the text after the expected start may
            // change freely.
            QVERIFY2(QString::fromStdString(parsed.problems[std::size_t(i)]).startsWith(problems[i]),
                     parsed.problems[std::size_t(i)].c_str());
            QVERIFY(parsed.problems[std::size_t(i)].size() < 200);
        }
    }

    void unreadableFileIsAnError()
    {
        const Result<PinNamesParse> missing = loadPinNames("/nonexistent/names.txt");
        QVERIFY(!missing);
        // The error must name the path that failed.
        QVERIFY2(QString::fromStdString(missing.error()).contains(QLatin1String("/nonexistent/names.txt")),
                 missing.error().c_str());
        // A directory cannot be read as a names file either.
        QVERIFY(!loadPinNames("/"));
    }

    // What is not a regular file is refused at once: a FIFO with no writer would hold
    // the open for ever, a device would never end.
    void onlyARegularFileIsRead()
    {
        QTemporaryDir dir;
        // encodeName gives the path in the local file system's encoding for mkfifo.
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("names")));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        // A FIFO, an endless device and an empty device must each fail with the same reason.
        for (const char* path : {fifo.constData(), "/dev/zero", "/dev/null"}) {
            const Result<PinNamesParse> loaded = loadPinNames(path);
            QVERIFY(!loaded);
            QVERIFY2(QString::fromStdString(loaded.error()).contains(QLatin1String("not a regular file")),
                     loaded.error().c_str());
        }
    }
};

QTEST_APPLESS_MAIN(TestPinNames)
#include "tst_pinnames.moc"
