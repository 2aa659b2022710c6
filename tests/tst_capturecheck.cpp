// SPDX-License-Identifier: GPL-3.0-or-later
// The capture check on a clock the test owns: each hole in its bin, the longest named
// as the shortest safe pulse, and advice only where holes were long.
#include "capture/CaptureCheck.h"

#include <QTest>

namespace {

constexpr std::int64_t US = 1'000;
constexpr std::int64_t MS = 1'000'000;

// Each read takes 1 us of the test's clock; the sampler is held off for the given
// lengths at the given times, as a busy machine holds it off.
class StallingPort final : public PortBackend {
public:
    std::int64_t now = 1'000'000;
    std::vector<std::pair<std::int64_t, std::int64_t>> stalls; // at, length; in order

    std::uint8_t in(PortAddress address) override
    {
        now += 1 * US;
        if (m_next < stalls.size() && now >= stalls[m_next].first)
            now += stalls[m_next++].second;
        return address == 0x379 ? 0x7F : address == 0x37A ? 0x04 : 0x00;
    }
    void out(PortAddress, std::uint8_t) override {}

private:
    std::size_t m_next = 0;
};

QString Joined(const std::vector<std::string>& lines)
{
    QString text;
    for (const std::string& line : lines)
        text += QString::fromStdString(line) + '\n';
    return text;
}

} // namespace

class TestCaptureCheck : public QObject {
    Q_OBJECT
private slots:
    void countsHolesByLength_data()
    {
        QTest::addColumn<std::vector<std::int64_t>>("stalls");
        QTest::addColumn<QString>("longest");
        QTest::addColumn<QString>("advice");
        QTest::newRow("a quiet machine") << std::vector<std::int64_t>{} << "" << "advice: none needed";
        QTest::newRow("a few short holes") << std::vector<std::int64_t>{30 * US, 70 * US} << "longest hole 7"
                                           << "advice: none needed";
        QTest::newRow("held back") << std::vector<std::int64_t>{300 * US, 40 * US, 3 * MS, 15 * MS}
                                   << "longest hole 15" << "advice: 3 holes over 100 us; --realtime";
    }
    void countsHolesByLength()
    {
        QFETCH(std::vector<std::int64_t>, stalls);
        QFETCH(QString, longest);
        QFETCH(QString, advice);
        StallingPort port;
        for (std::size_t i = 0; i < stalls.size(); ++i)
            port.stalls.emplace_back(port.now + std::int64_t(i + 1) * 100 * MS, stalls[i]);
        const CaptureCheck::Report report =
            CaptureCheck::run(port, 0x378, 1000 * MS, {}, [&] { return port.now; }, [&](std::int64_t ns) { port.now += ns; });
        QVERIFY(!report.stopped);
        QVERIFY(report.sampledNs >= 1000 * MS);
        // Each hole lands in its bin, above the sampler's own short stretches.
        for (const std::int64_t stall : stalls) {
            const auto bin = std::lower_bound(CaptureCheck::BIN_LIMITS_NS.begin(), CaptureCheck::BIN_LIMITS_NS.end(), stall + 1);
            QVERIFY(report.bins[std::size_t(bin - CaptureCheck::BIN_LIMITS_NS.begin())] >= 1);
        }
        const std::int64_t most = stalls.empty() ? 0 : *std::max_element(stalls.begin(), stalls.end());
        QVERIFY(report.longestNs >= most && report.longestNs < most + 20 * US);
        const QString text = Joined(CaptureCheck::describe(report));
        QVERIFY2(text.contains(longest) && text.contains(advice), qPrintable(text));
        QVERIFY2(text.contains("ordinary priority"), qPrintable(text));
    }
};

QTEST_APPLESS_MAIN(TestCaptureCheck)
#include "tst_capturecheck.moc"
