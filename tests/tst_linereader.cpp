// SPDX-License-Identifier: GPL-3.0-or-later
// The input rules of the line protocol: which lines a client's bytes make, and that
// every byte held is given back when its line is taken, whatever the lines are.
#include "server/LineReader.h"
#include "server/Protocol.h"

#include <QStringList>
#include <QTest>

namespace {

// The lines taken, a refused one as "!".
QStringList Taken(LineReader& reader)
{
    QStringList lines;
    while (const std::optional<LineReader::Line> line = reader.next())
        lines << (line->tooLong ? QStringLiteral("!") : QString::fromStdString(line->text));
    return lines;
}

} // namespace

class TestLineReader : public QObject {
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QStringList>("lines");
        const QByteArray longest(MAX_REQUEST_BYTES, 'x');
        QTest::newRow("plain") << QByteArray("ping\nget\n") << false << QStringList{"ping", "get"};
        QTest::newRow("final CR") << QByteArray("ping\r\nget\r\n") << false << QStringList{"ping", "get"};
        QTest::newRow("inner CR kept") << QByteArray("pi\rng\r\r\n") << false << QStringList{"pi\rng\r"};
        QTest::newRow("blank and comment") << QByteArray("\n\r\n# note\n") << false << QStringList{"", "", "# note"};
        QTest::newRow("not ended yet") << QByteArray("ping\nget") << false << QStringList{"ping"};
        QTest::newRow("last without end") << QByteArray("ping\nget\r") << true << QStringList{"ping", "get"};
        QTest::newRow("512 taken") << longest + "\n" << false << QStringList{QString(longest)};
        QTest::newRow("512 and CR taken") << longest + "\r\n" << false << QStringList{QString(longest)};
        QTest::newRow("512 at the end") << longest + "\r" << true << QStringList{QString(longest)};
        QTest::newRow("513 refused") << longest + "y\nping\n" << false << QStringList{"!", "ping"};
        QTest::newRow("513 and CR refused") << longest + "y\r\nping\n" << false << QStringList{"!", "ping"};
        QTest::newRow("513 at the end") << longest + "y" << true << QStringList{"!"};
        QTest::newRow("100000 refused once") << QByteArray(100'000, 'x') + "\nping\n" << false << QStringList{"!", "ping"};
        QTest::newRow("long not ended yet") << QByteArray(1000, 'x') << false << QStringList{"!"};
    }
    void lines()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, ended);
        QFETCH(QStringList, lines);
        LineReader reader;
        // One byte at a time: where the reads split the input changes nothing.
        for (const char c : input)
            reader.feed({&c, 1});
        if (ended)
            reader.end();
        QCOMPARE(Taken(reader), lines);
        QVERIFY(!reader.hasLine());
    }

    // Every byte held is given back when its line is taken, CR, blank line or
    // comment: a client's 70,000th line finds as much room as its first.
    void bytesGivenBack_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("CRLF") << QByteArray("ping\r\n");
        QTest::newRow("blank") << QByteArray("\n");
        QTest::newRow("blank CRLF") << QByteArray("\r\n");
        QTest::newRow("comment") << QByteArray("# trial\r\n");
        QTest::newRow("too long") << QByteArray(600, 'x') + "\r\n";
    }
    void bytesGivenBack()
    {
        QFETCH(QByteArray, line);
        LineReader reader;
        for (int i = 0; i < 70'000; ++i) {
            reader.feed({line.constData(), std::size_t(line.size())});
            QVERIFY(reader.next());
            QCOMPARE(reader.held(), std::size_t(0));
        }
        QCOMPARE(reader.room(), LineReader::BUDGET);
    }

    // Lines that wait are held up to the budget, whatever they are: a flood of line
    // ends or of lines too long fills it and is then left where it came from.
    void waitingLinesHoldTheBudget_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("line ends") << QByteArray("\n");
        QTest::newRow("comments") << QByteArray("#\r\n");
        QTest::newRow("too long") << QByteArray(5000, 'x') + "\n";
    }
    void waitingLinesHoldTheBudget()
    {
        QFETCH(QByteArray, line);
        LineReader reader;
        std::size_t fed = 0;
        // The lines over and over, as much as the reader takes each time.
        while (reader.room() > 0 && fed < 32'000'000) {
            const std::size_t at = fed % std::size_t(line.size());
            const std::size_t size = std::min(std::size_t(line.size()) - at, reader.room());
            reader.feed({line.constData() + at, size});
            fed += size;
        }
        QCOMPARE(reader.room(), std::size_t(0));
        QVERIFY(reader.held() <= LineReader::BUDGET + 1);
        QVERIFY(fed < 32'000'000);
        while (reader.next()) {
        }
        // All given back but the start of a line not ended yet.
        QVERIFY(reader.held() < std::size_t(line.size()));
        QCOMPARE(reader.room(), LineReader::BUDGET - reader.held());
    }
};

QTEST_GUILESS_MAIN(TestLineReader)
#include "tst_linereader.moc"
