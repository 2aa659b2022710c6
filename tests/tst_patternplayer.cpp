// SPDX-License-Identifier: GPL-3.0-or-later
// Simulated devices that talk a protocol on input pins: +spi= and +uart=.
#include "sim/PatternPlayer.h"
#include "sim/SimulationConfig.h"

#include <QTest>

namespace {

bool high(PinLevels levels, int pin)
{
    return levels & pinBit(pin);
}

} // namespace

class TestPatternPlayer : public QObject {
    Q_OBJECT
private slots:
    // Read back as a receiver would: the data bit at each rising clock while chip
    // select is low, most significant first; the sequence comes round again.
    void spiPlaysItsBytes()
    {
        std::int64_t now = 5'000;
        const std::int64_t bit = 1'000;
        const PatternPlayer player = PatternPlayer::spi({0xAC, 0x53, 0x00}, bit, 10, 12, 13, [&] { return now; });
        std::vector<int> bytes;
        int bits = 0;
        int value = 0;
        bool clock = false;
        // A cycle: four bit times deselected, 3 x 9 for the bytes, eight deselected again.
        for (std::int64_t t = 5'000; t < 5'000 + 2 * 39 * bit; t += bit / 4) {
            const PinLevels levels = player.levelsAt(t);
            if (!clock && high(levels, 10) && !high(levels, 13)) {
                value = value << 1 | int(high(levels, 12));
                if (++bits == 8) {
                    bytes.push_back(value);
                    bits = value = 0;
                }
            }
            clock = high(levels, 10);
        }
        QCOMPARE(bytes, (std::vector<int>{0xAC, 0x53, 0x00, 0xAC, 0x53, 0x00}));
        now = 5'000;
        QCOMPARE(player.drive(0).mask, pinBit(10) | pinBit(12) | pinBit(13));
        QVERIFY(high(player.drive(0).levels, 13)); // deselected between transfers
    }

    // 8N1: low start bit, data least significant first, high stop bit, idle high.
    void uartPlaysItsBytes()
    {
        const int baud = 1'000'000; // 1 us a bit
        const PatternPlayer player = PatternPlayer::uart({0x48, 0x01}, baud, 15, [] { return std::int64_t{0}; });
        QVERIFY(high(player.levelsAt(5'000), 15)); // idle first
        const std::int64_t start = 10'000;
        QVERIFY(!high(player.levelsAt(start + 500), 15));
        for (int i = 0; i < 8; ++i)
            QCOMPARE(high(player.levelsAt(start + 1'500 + 1'000 * i), 15), bool((0x48 >> i) & 1));
        QVERIFY(high(player.levelsAt(start + 9'500), 15));
        QVERIFY(!high(player.levelsAt(start + 10'500), 15)); // the next start bit
        QVERIFY(high(player.levelsAt(start + 11'500), 15));  // 0x01: bit 0 high
    }
};

QTEST_GUILESS_MAIN(TestPatternPlayer)
#include "tst_patternplayer.moc"
