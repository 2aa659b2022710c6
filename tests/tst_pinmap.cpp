#include "pins/PinMap.h"
#include "res/ImageIds.h"

#include <QTest>

namespace {

// The levels shown by a register's pins, in their redraw order.
template <std::size_t N>
QList<int> Levels(const std::array<int, N>& pins, int value)
{
    QList<int> levels;
    for (int pin : pins)
        levels << ShownLevel(PinAt(pin), static_cast<std::uint8_t>(value));
    return levels;
}

} // namespace

class TestPinMap : public QObject {
    Q_OBJECT
private slots:
    void shownLevels_data()
    {
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<int>>("levels");
        QTest::newRow("data 0xA5") << "data" << 0xA5 << QList<int>{1, 0, 1, 0, 0, 1, 0, 1};
        // Pins 10, 11, 12, 13, 15: pin 11 shows the complement of bit 7.
        QTest::newRow("status 0x00") << "status" << 0x00 << QList<int>{0, 1, 0, 0, 0};
        QTest::newRow("status 0xFF") << "status" << 0xFF << QList<int>{1, 0, 1, 1, 1};
        QTest::newRow("status 0x07") << "status" << 0x07 << QList<int>{0, 1, 0, 0, 0};
        QTest::newRow("status 0x48") << "status" << 0x48 << QList<int>{1, 1, 0, 0, 1};
        // Pins 1, 14, 16, 17: all but 16 inverted.
        QTest::newRow("control 0x00") << "control" << 0x00 << QList<int>{1, 1, 0, 1};
        QTest::newRow("control 0x0F") << "control" << 0x0F << QList<int>{0, 0, 1, 0};
        QTest::newRow("control 0xF0") << "control" << 0xF0 << QList<int>{1, 1, 0, 1};
        QTest::newRow("control 0x05") << "control" << 0x05 << QList<int>{0, 1, 1, 1};
    }
    void shownLevels()
    {
        QFETCH(QString, reg);
        QFETCH(int, value);
        QFETCH(QList<int>, levels);
        if (reg == QLatin1String("data"))
            QCOMPARE(Levels(DATA_PINS, value), levels);
        else if (reg == QLatin1String("status"))
            QCOMPARE(Levels(STATUS_PINS, value), levels);
        else
            QCOMPARE(Levels(CONTROL_PINS, value), levels);
    }

    void classifiers()
    {
        QList<int> data, status;
        for (int pin = -1; pin <= 27; ++pin) {
            if (IsDataPin(pin))
                data << pin;
            if (IsStatusPin(pin))
                status << pin;
            QVERIFY(IsDataPin(pin) == 0 || IsDataPin(pin) == 1);
        }
        QCOMPARE(data, (QList<int>{2, 3, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(status, (QList<int>{10, 11, 12, 13, 15}));
    }

    // Every pin against the connector's own table, written out here rather than taken
    // from the code: kind, register bit, inversion, widget slot, images, command id.
    void everyPin_data()
    {
        QTest::addColumn<int>("pin");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("bit");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        const int D = int(PinKind::Data), S = int(PinKind::Status), C = int(PinKind::Control),
                  G = int(PinKind::Ground);
        const struct {
            int pin, kind, bit;
            bool inverted;
            int slot;
        } rows[] = {
            {1, C, 0, true, 0},   {2, D, 0, false, 1},  {3, D, 1, false, 2},   {4, D, 2, false, 3},
            {5, D, 3, false, 4},  {6, D, 4, false, 5},  {7, D, 5, false, 6},   {8, D, 6, false, 7},
            {9, D, 7, false, 8},  {10, S, 6, false, 0}, {11, S, 7, true, 1},   {12, S, 5, false, 2},
            {13, S, 4, false, 3}, {14, C, 1, true, 9},  {15, S, 3, false, 4},  {16, C, 2, false, 10},
            {17, C, 3, true, 11}, {18, G, -1, false, 0}, {19, G, -1, false, 1}, {20, G, -1, false, 2},
            {21, G, -1, false, 3}, {22, G, -1, false, 4}, {23, G, -1, false, 5}, {24, G, -1, false, 6},
            {25, G, -1, false, 7},
        };
        for (const auto& row : rows) {
            const int low = row.kind == D ? 133 : row.kind == S ? 131 : row.kind == C ? 137 : 130;
            const int high = row.kind == G ? 130 : low + 1;
            QTest::addRow("pin %d", row.pin) << row.pin << row.kind << row.bit << row.inverted << row.slot << low
                                             << high;
        }
    }
    void everyPin()
    {
        QFETCH(int, pin);
        QFETCH(int, kind);
        QFETCH(int, bit);
        QFETCH(bool, inverted);
        QFETCH(int, slot);
        QFETCH(int, low);
        QFETCH(int, high);
        const PinInfo& info = PinAt(pin);
        QCOMPARE(info.pin, pin);
        QCOMPARE(int(info.kind), kind);
        QCOMPARE(info.bit, bit);
        QCOMPARE(info.inverted, inverted);
        QCOMPARE(info.widgetIndex, slot);
        QCOMPARE(info.lowImage, low);
        QCOMPARE(info.highImage, high);
        QCOMPARE(PinId(pin), 300 + pin);
        QCOMPARE(IsDataPin(pin), kind == int(PinKind::Data) ? 1 : 0);
        QCOMPARE(IsStatusPin(pin), kind == int(PinKind::Status) ? 1 : 0);
    }
};

QTEST_APPLESS_MAIN(TestPinMap)
#include "tst_pinmap.moc"
