// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/PrintableText.h"

#include <QTest>

// Checks printableText and QuotedText on single values: which bytes are escaped, and where and how
// a long value is cut.
class TestPrintableText : public QObject {
    Q_OBJECT
private slots:
    void escapesWhatCouldBreakTheLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray("378:ps2") << QByteArray("378:ps2");
        QTest::newRow("newline, return, tab") << QByteArray("a\nb\rc\td") << QByteArray("a\\nb\\rc\\td");
        // ESC and BEL become \x escapes with upper-case hex, while the printable '[2J' between
        // them is kept as it is.
        QTest::newRow("escape sequence") << QByteArray("\x1b[2J\x07") << QByteArray("\\x1B[2J\\x07");
        // DEL is escaped as a byte, and the two-byte UTF-8 for the C1 control U+009B becomes a
        // single \x9B escape of its code point.
        QTest::newRow("delete and C1") << QByteArray("x\x7f\xc2\x9b") << QByteArray("x\\x7F\\x9B");
        // The right-to-left override is valid UTF-8 but can reorder what follows it on a terminal,
        // so it is shown as its code point.
        QTest::newRow("bidi override") << QByteArray("a\xe2\x80\xae" "b") << QByteArray("a\\u{202E}b");
        QTest::newRow("not UTF-8") << QByteArray("\xff\xc3") << QByteArray("\\xFF\\xC3");
        // An overlong two-byte form is not accepted as a character: each of its bytes is escaped
        // on its own.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\\xC0\\xAF");
        QTest::newRow("printable UTF-8 kept") << QByteArray("\xe2\x80\x94simulate \xc3\xa9")
                                              << QByteArray("\xe2\x80\x94simulate \xc3\xa9");
        // The explicit size keeps the NUL, where the plain literal constructor would stop.
        QTest::newRow("NUL inside") << QByteArray("a\0b", 3) << QByteArray("a\\x00b");
    }
    void escapesWhatCouldBreakTheLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(printableText(std::string_view(text.constData(), text.size()))), shown);
    }

    void cutsLongValuesWithAnEllipsis_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("at the limit") << QByteArray("abcd") << 4 << QByteArray("abcd");
        QTest::newRow("one over") << QByteArray("abcde") << 4 << QByteArray("abcd\xe2\x80\xa6");
        // Three two-byte characters with a limit of 2: two are kept, four bytes, and the ellipsis
        // U+2026 follows them.
        QTest::newRow("counts characters, not bytes") << QByteArray("\xc3\xa9\xc3\xa9\xc3\xa9") << 2
                                                      << QByteArray("\xc3\xa9\xc3\xa9\xe2\x80\xa6");
        QTest::newRow("an escape is one character") << QByteArray("\n\n\n") << 2 << QByteArray("\\n\\n\xe2\x80\xa6");
    }
    void cutsLongValuesWithAnEllipsis()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, maxChars);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(printableText(text.toStdString(), std::size_t(maxChars))), shown);
        // QuotedText puts the quotes around the cut text, with the ellipsis inside them.
        QCOMPARE(QByteArray::fromStdString(QuotedText(text.toStdString(), std::size_t(maxChars))),
                 "'" + shown + "'");
    }

    void defaultCutIsSixtyCharacters()
    {
        const std::string shown = printableText(std::string(1000, 'x'));
        QCOMPARE(shown, std::string(60, 'x') + "\u2026");
    }
};

QTEST_GUILESS_MAIN(TestPrintableText)
#include "tst_printabletext.moc"
