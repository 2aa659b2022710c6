// SPDX-License-Identifier: GPL-3.0-or-later
#include "pins/PinMap.h"
#include "res/ImageIds.h"

#include <QTest>

namespace {

// The levels shown by a register's pins, in their redraw order.
template <std::size_t N>
QList<int> LevelsOf(const std::array<int, N>& pins, int value)
{
    // Reads each pin through pinAt and shownLevel with the same register value, so the list
    // follows the order of the array passed in, not pin-number order.
    QList<int> levels;
    for (int pin : pins)
        levels << shownLevel(pinAt(pin), static_cast<std::uint8_t>(value));
    return levels;
}

} // namespace

// Checks PinMap against fixed tables: the level each register pin shows for a byte, which pins the
// classifiers accept, and the kind, bit and inversion of every connector pin.
class TestPinMap : public QObject {
    Q_OBJECT
private slots:
    void shownLevels_data()
    {
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("value");
        QTest::addColumn<QList<int>>("levels");
        // Pins 2 to 9 show bits 0 to 7 directly: 0xA5 is 10100101, so reading from bit 0 up gives
        // 1,0,1,0,0,1,0,1.
        QTest::newRow("data 0xA5") << "data" << 0xA5 << QList<int>{1, 0, 1, 0, 0, 1, 0, 1};
        // Pins 10, 11, 12, 13, 15: pin 11 shows the complement of bit 7.
        QTest::newRow("status 0x00") << "status" << 0x00 << QList<int>{0, 1, 0, 0, 0};
        QTest::newRow("status 0xFF") << "status" << 0xFF << QList<int>{1, 0, 1, 1, 1};
        // Bits 0 to 2 reach no status pin, so 0x07 shows the same levels as 0x00.
        QTest::newRow("status 0x07") << "status" << 0x07 << QList<int>{0, 1, 0, 0, 0};
        // 0x48 sets bits 6 and 3: pin 10 (bit 6) is 1, pin 11 shows the clear bit 7 inverted as 1,
        // and pin 15 (bit 3) is 1.
        QTest::newRow("status 0x48") << "status" << 0x48 << QList<int>{1, 1, 0, 0, 1};
        // Pins 1, 14, 16, 17: all but 16 inverted.
        QTest::newRow("control 0x00") << "control" << 0x00 << QList<int>{1, 1, 0, 1};
        QTest::newRow("control 0x0F") << "control" << 0x0F << QList<int>{0, 0, 1, 0};
        // Only bits 0 to 3 reach control pins, so 0xF0 looks the same as 0x00.
        QTest::newRow("control 0xF0") << "control" << 0xF0 << QList<int>{1, 1, 0, 1};
        // 0x05 sets bits 0 and 2: pin 1 inverts bit 0 to 0, pin 14 inverts the clear bit 1 to 1,
        // pin 16 shows bit 2 as 1, and pin 17 inverts the clear bit 3 to 1.
        QTest::newRow("control 0x05") << "control" << 0x05 << QList<int>{0, 1, 1, 1};
    }
    void shownLevels()
    {
        QFETCH(QString, reg);
        QFETCH(int, value);
        QFETCH(QList<int>, levels);
        // Any register name other than data or status is taken as control.
        if (reg == QLatin1String("data"))
            QCOMPARE(LevelsOf(DATA_PINS, value), levels);
        else if (reg == QLatin1String("status"))
            QCOMPARE(LevelsOf(STATUS_PINS, value), levels);
        else
            QCOMPARE(LevelsOf(CONTROL_PINS, value), levels);
    }

    void classifiers()
    {
        QList<int> data, status;
        // The scan runs from -1 to 27, past both ends of the 25-pin connector, so out-of-range
        // numbers must be classified as neither data nor status.
        for (int pin = -1; pin <= 27; ++pin) {
            if (isDataPin(pin))
                data << pin;
            if (isStatusPin(pin))
                status << pin;
            // The classifiers return an int that must be exactly 0 or 1, which lets everyPin
            // compare it with a 0/1 literal.
            QVERIFY(isDataPin(pin) == 0 || isDataPin(pin) == 1);
        }
        QCOMPARE(data, (QList<int>{2, 3, 4, 5, 6, 7, 8, 9}));
        QCOMPARE(status, (QList<int>{10, 11, 12, 13, 15}));
    }

    // Every pin against the connector's own table, written out here rather than taken
    // from the code: kind, register bit, inversion.
    void everyPin_data()
    {
        QTest::addColumn<int>("pin");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("bit");
        QTest::addColumn<bool>("inverted");
        // Kinds are held as plain ints so the row table below can be an aggregate of ints; ground
        // rows carry bit -1 and no inversion.
        const int D = int(PinKind::Data), S = int(PinKind::Status), C = int(PinKind::Control),
                  G = int(PinKind::Ground);
        const struct {
            int pin, kind, bit;
            bool inverted;
        } rows[] = {
            {1, C, 0, true},   {2, D, 0, false},  {3, D, 1, false},   {4, D, 2, false},  {5, D, 3, false},
            {6, D, 4, false},  {7, D, 5, false},  {8, D, 6, false},   {9, D, 7, false},  {10, S, 6, false},
            {11, S, 7, true},  {12, S, 5, false}, {13, S, 4, false},  {14, C, 1, true},  {15, S, 3, false},
            {16, C, 2, false}, {17, C, 3, true},  {18, G, -1, false}, {19, G, -1, false}, {20, G, -1, false},
            {21, G, -1, false}, {22, G, -1, false}, {23, G, -1, false}, {24, G, -1, false}, {25, G, -1, false},
        };
        for (const auto& row : rows)
            QTest::addRow("pin %d", row.pin) << row.pin << row.kind << row.bit << row.inverted;
    }
    void everyPin()
    {
        QFETCH(int, pin);
        QFETCH(int, kind);
        QFETCH(int, bit);
        QFETCH(bool, inverted);
        const PinInfo& info = pinAt(pin);
        QCOMPARE(info.pin, pin);
        QCOMPARE(int(info.kind), kind);
        QCOMPARE(info.bit, bit);
        QCOMPARE(info.inverted, inverted);
        // The classifiers must agree with pinAt's kind for every pin in the table.
        QCOMPARE(isDataPin(pin), kind == int(PinKind::Data) ? 1 : 0);
        QCOMPARE(isStatusPin(pin), kind == int(PinKind::Status) ? 1 : 0);
    }
};

// No QApplication is created; the tests need no event loop.
QTEST_APPLESS_MAIN(TestPinMap)
#include "tst_pinmap.moc"
