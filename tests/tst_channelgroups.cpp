// SPDX-License-Identifier: GPL-3.0-or-later
// Decoders that need one at least of a group of optional channels: refused while the
// request is made, in one line, rather than once decoding has begun.
#include "decode/ChannelGroups.h"

#include <QTest>

Q_DECLARE_METATYPE(std::vector<std::string>)

class TestChannelGroups : public QObject {
    Q_OBJECT
private slots:
    void groups_data()
    {
        QTest::addColumn<QString>("decoder");
        QTest::addColumn<std::vector<std::string>>("given");
        QTest::addColumn<QString>("error"); // empty: accepted
        using Given = std::vector<std::string>;
        QTest::newRow("spi mosi") << "spi" << Given{"clk", "mosi", "cs"} << "";
        QTest::newRow("spi miso") << "spi" << Given{"clk", "miso"} << "";
        QTest::newRow("spi neither") << "spi" << Given{"clk", "cs"} << "spi needs a pin for miso or mosi";
        QTest::newRow("uart tx") << "uart" << Given{"tx"} << "";
        QTest::newRow("uart neither") << "uart" << Given{} << "uart needs a pin for rx or tx";
        QTest::newRow("parallel d5") << "parallel" << Given{"d5"} << "";
        QTest::newRow("parallel none") << "parallel" << Given{}
                                       << "parallel needs a pin for one at least of clk, d0, d1, d2, d3, d4, d5, d6 or d7";
        QTest::newRow("no group") << "i2c" << Given{} << "";
    }
    void groups()
    {
        QFETCH(QString, decoder);
        QFETCH(std::vector<std::string>, given);
        QFETCH(QString, error);
        std::string why;
        QCOMPARE(checkChannelGroups(decoder.toStdString(), given, why), error.isEmpty());
        QCOMPARE(QString::fromStdString(why), error);
    }
};

QTEST_MAIN(TestChannelGroups)
#include "tst_channelgroups.moc"
