// SPDX-License-Identifier: GPL-3.0-or-later
// The gap limit the decoders need: from their kind and options, the smallest of several,
// an explicit --max-gap first, and said by watch before it samples.
#include "ProgramRun.h"
#include "capture/Sampler.h"
#include "decode/GapLimit.h"

#include <QTest>

namespace {

// A plan as planDecoder() makes it, without the library: the decoder's first channel
// and option defaults as the library gives them.
DecoderPlan Plan(const std::string& decoder, std::map<std::string, int> channels,
                 std::map<std::string, std::string> options = {})
{
    // The fake library info carries both the uart and the can bitrate option on every decoder,
    // with defaults 115200 and 1000000, so a row that sets neither option still gets a rate from
    // these defaults.
    DecoderInfo info;
    info.id = decoder;
    info.options.push_back({"baudrate", "", DecoderOption::Kind::Integer, "115200", {}});
    info.options.push_back({"nominal_bitrate", "", DecoderOption::Kind::Integer, "1000000", {}});
    DecoderPlan plan;
    plan.label = decoder;
    plan.infos = {info};
    // Structured bindings walk the map in channel-name order, so pins arrive in that order, not in
    // pin order; sorting after the loop makes them ascending, for example spi's clk 10, mosi 12,
    // cs 13 become 10, 12, 13.
    for (const auto& [channel, pin] : channels)
        plan.pins.push_back(pin);
    std::sort(plan.pins.begin(), plan.pins.end());
    // Channels are moved only here, after the loop has read them; moving earlier would leave the
    // loop an empty map and the plan without pins.
    plan.setups = {{decoder, std::move(channels), std::move(options)}};
    return plan;
}

} // namespace

class TestGapLimit : public QObject {
    Q_OBJECT
private slots:
    void followsTheDecoders_data()
    {
        QTest::addColumn<std::vector<DecoderPlan>>("plans");
        QTest::addColumn<std::int64_t>("limitNs");
        QTest::addColumn<QString>("line");
        // Half a bit at 9600 baud is 1e9 / 9600 / 2 = 52083.3 ns, truncated to 52083 and printed
        // as 52.1 us.
        QTest::newRow("uart at 9600") << std::vector{Plan("uart", {{"rx", 15}}, {{"baudrate", "9600"}})}
                                      << std::int64_t{52'083} << "gap limit 52.1 us (half a bit of uart at 9600 baud)";
        // With no baudrate option, the 115200 default gives 1e9 / 115200 / 2 = 4340.3 ns, so the
        // limit is 4340.
        QTest::newRow("uart at its default") << std::vector{Plan("uart", {{"rx", 15}})} << std::int64_t{4'340}
                                             << "gap limit 4.34 us (half a bit of uart at 115200 baud)";
        // At 125000 bit/s a bit is 8000 ns, so half a bit is 4000 ns.
        QTest::newRow("can") << std::vector{Plan("can", {{"can_rx", 11}}, {{"nominal_bitrate", "125000"}})}
                             << std::int64_t{4'000} << "gap limit 4 us (half a bit of can at 125000 bit/s)";
        // Clocked decoders get the fixed CLOCKED_GAP_NS; the line calls it 10 us, half the 20 us
        // period of a 50 kHz clock.
        QTest::newRow("spi") << std::vector{Plan("spi", {{"clk", 10}, {"mosi", 12}, {"cs", 13}})}
                             << CLOCKED_GAP_NS << "gap limit 10 us (half a period of spi's clk up to 50 kHz; --max-gap for a slower clock)";
        QTest::newRow("i2c") << std::vector{Plan("i2c", {{"scl", 2}, {"sda", 3}})} << CLOCKED_GAP_NS
                             << "gap limit 10 us (half a period of i2c's scl up to 50 kHz; --max-gap for a slower clock)";
        // With no clock channel, parallel sets no limit (0), and the line reports the 1,000,000 ns
        // passed to gapLimitLine as 1 ms.
        QTest::newRow("parallel without a clock") << std::vector{Plan("parallel", {{"d0", 2}, {"d1", 3}})} << std::int64_t{0}
                                                  << "gap limit 1 ms (the decoders need no shorter one)";
        QTest::newRow("parallel with one") << std::vector{Plan("parallel", {{"clk", 10}, {"d0", 2}})} << CLOCKED_GAP_NS
                                           << "gap limit 10 us (half a period of parallel's clk up to 50 kHz; --max-gap for a slower clock)";
        // Spi gives 10 us, uart at 9600 gives 52083 ns, and uart at 230400 gives 1e9 / 230400 / 2
        // = 2170 ns; the smallest, 2170, wins and names its decoder.
        QTest::newRow("the smallest of two")
            << std::vector{Plan("spi", {{"clk", 10}, {"mosi", 12}}), Plan("uart", {{"rx", 15}}, {{"baudrate", "9600"}}),
                           Plan("uart", {{"rx", 11}}, {{"baudrate", "230400"}})}
            << std::int64_t{2'170} << "gap limit 2.17 us (half a bit of uart at 230400 baud)";
    }
    void followsTheDecoders()
    {
        QFETCH(std::vector<DecoderPlan>, plans);
        QFETCH(std::int64_t, limitNs);
        QFETCH(QString, line);
        const GapLimit limit = gapLimitFor(plans);
        QCOMPARE(limit.ns, limitNs);
        QCOMPARE(QString::fromStdString(gapLimitLine(limit, 1'000'000, false)), line);
        // The expected quiet pins are the OR of every pin of every plan, duplicates and all.
        PinLevels pins = 0;
        for (const DecoderPlan& plan : plans) {
            for (const int pin : plan.pins)
                pins |= pinBit(pin);
        }
        QCOMPARE(limit.pins, pins);

        // Into a sampler's settings: the decoders' limit, unless the person gave one.
        SamplerSettings settings;
        applyGapLimit(limit, false, settings);
        // A limit of 0 must leave maxGapNs at the default of a fresh SamplerSettings rather than
        // set it to zero.
        QCOMPARE(settings.maxGapNs, limitNs > 0 ? limitNs : SamplerSettings().maxGapNs);
        QCOMPARE(settings.quietPins, pins);
        // When there is a limit, the quiet time must be strictly longer than the gap limit.
        QVERIFY(limitNs == 0 || settings.quietNs > limitNs);
        SamplerSettings given;
        given.maxGapNs = 300'000;
        // With true for a person-given value, the decoders' limit must not overwrite the 300 us
        // already set, and the line names --max-gap as its source.
        applyGapLimit(limit, true, given);
        QCOMPARE(given.maxGapNs, std::int64_t{300'000});
        QCOMPARE(QString::fromStdString(gapLimitLine(limit, 300'000, true)), QStringLiteral("gap limit 300 us (--max-gap)"));
    }

    // watch says the limit before it samples.
    void watchSaysIt()
    {
        // Runs the real program on a simulated port with a uart decoder at 9600 baud; the limit
        // must appear on stderr with the program's prefix before sampling ends.
        const ProgramRun run = RunKelvaro({"watch", "--simulate=378+uart=72,105:9600", "--interval=0", "--duration=0.05",
                                          "--decode=uart:rx=15:baudrate=9600"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.errLines.contains(QStringLiteral("kelvaro: gap limit 52.1 us (half a bit of uart at 9600 baud)")),
                 qPrintable(run.errLines.join('\n')));
    }
};

// No GUI application is needed, since only plain values and a child process are checked.
QTEST_GUILESS_MAIN(TestGapLimit)
#include "tst_gaplimit.moc"
