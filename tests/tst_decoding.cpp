// SPDX-License-Identifier: GPL-3.0-or-later
// Protocol decoders on recordings: kelvaro decode against sigrok-cli on the same file,
// annotation for annotation; bad decoders, channels and options; a gap; a clean end.
#include "pins/PinNames.h"
#include "recording/PinRecorder.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>

namespace {

// What the pins do, as changes with their times.
struct Waveform {
    PinLevels initial = 0;
    std::vector<std::pair<std::int64_t, PinLevels>> changes;
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
    std::int64_t endNs = 0;

    PinLevels levels() const { return changes.empty() ? initial : changes.back().second; }
    void set(std::int64_t ns, int pin, bool high)
    {
        PinLevels now = levels();
        now = high ? (now | pinBit(pin)) : (now & ~pinBit(pin));
        if (!changes.empty() && changes.back().first == ns)
            changes.back().second = now;
        else
            changes.emplace_back(ns, now);
        endNs = std::max(endNs, ns);
    }
};

constexpr std::int64_t US = 1000;

// SPI mode 0, most significant bit first: data set while the clock is low, taken as it
// rises; chip select released after every frame bytes (0: once, at the end). spans,
// if given, gets each byte's time.
Waveform spiBytes(const QByteArray& bytes, int clk, int mosi, int cs, std::int64_t halfNs, int frame = 0,
                  std::vector<std::pair<std::int64_t, std::int64_t>>* spans = nullptr)
{
    Waveform w;
    w.initial = pinBit(cs);
    std::int64_t t = 100 * US;
    w.set(t, cs, false);
    for (int i = 0; i < bytes.size(); ++i) {
        if (frame > 0 && i > 0 && i % frame == 0) {
            w.set(t, cs, true);
            t += 4 * halfNs;
            w.set(t, cs, false);
        }
        const std::int64_t from = t;
        for (int bit = 7; bit >= 0; --bit) {
            t += halfNs;
            w.set(t, mosi, (static_cast<unsigned char>(bytes[i]) >> bit) & 1);
            t += halfNs;
            w.set(t, clk, true);
            t += halfNs;
            w.set(t, clk, false);
        }
        if (spans)
            spans->emplace_back(from, t);
        t += 4 * halfNs;
    }
    w.set(t + halfNs, cs, true);
    w.endNs = t + 100 * US;
    return w;
}

// 8N1, least significant bit first, idle high; a byte every periodBits bit times.
Waveform uartBytes(const QByteArray& bytes, int rx, int baud, std::int64_t startNs = 500 * US, int periodBits = 12)
{
    Waveform w;
    w.initial = pinBit(rx);
    const double bitNs = 1e9 / baud;
    double t = double(startNs);
    for (char c : bytes) {
        w.set(std::int64_t(t), rx, false);
        for (int bit = 0; bit < 8; ++bit)
            w.set(std::int64_t(t + bitNs * (bit + 1)), rx, (static_cast<unsigned char>(c) >> bit) & 1);
        w.set(std::int64_t(t + bitNs * 9), rx, true);
        t += bitNs * periodBits;
    }
    w.endNs = std::int64_t(t) + 2'000 * US;
    return w;
}

// A byte on the data lines (pins 2-9), then a pulse on the clock pin.
Waveform parallelBytes(const QByteArray& bytes, int clk)
{
    Waveform w;
    w.initial = pinBit(clk);
    std::int64_t t = 200 * US;
    for (char c : bytes) {
        for (int bit = 0; bit < 8; ++bit)
            w.set(t, 2 + bit, (static_cast<unsigned char>(c) >> bit) & 1);
        w.set(t + 10 * US, clk, false);
        w.set(t + 20 * US, clk, true);
        t += 50 * US;
    }
    w.endNs = t + 100 * US;
    return w;
}

// The sampler looked away from fromNs to toNs: the changes between are not seen, the
// levels at toNs are.
void cutGap(Waveform& w, std::int64_t fromNs, std::int64_t toNs)
{
    PinLevels atEnd = w.initial;
    for (const auto& [ns, levels] : w.changes) {
        if (ns <= toNs)
            atEnd = levels;
    }
    const auto seen = [&](const auto& change) { return change.first > fromNs && change.first < toNs; };
    const bool lost = std::erase_if(w.changes, seen) > 0;
    const auto after = std::lower_bound(w.changes.begin(), w.changes.end(), toNs,
                                        [](const auto& change, std::int64_t ns) { return change.first < ns; });
    if (lost && (after == w.changes.end() || after->first != toNs))
        w.changes.insert(after, {toNs, atEnd});
    w.gaps.emplace_back(fromNs, toNs);
    std::sort(w.gaps.begin(), w.gaps.end());
}

constexpr char CUT_MARK[] = " [cut by a gap]";

// Written by the program's own recorder, as watch writes it.
bool record(const Waveform& w, const QString& path, std::int64_t unitNs = 1000)
{
    auto created = PinRecorder::create(path.toStdString(), PinRecorder::formatFor(path.toStdString()), PinNames(), true);
    if (!created)
        return false;
    std::unique_ptr<PinRecorder> recorder = std::move(created).value();
    recorder->setTimeUnit(unitNs);
    bool ok = recorder->begin(0, w.initial, 0x378);
    std::size_t gap = 0;
    for (const auto& [ns, levels] : w.changes) {
        while (gap < w.gaps.size() && w.gaps[gap].second <= ns) {
            ok = ok && recorder->gap(w.gaps[gap].first, w.gaps[gap].second);
            ++gap;
        }
        ok = ok && recorder->sample(ns, levels);
    }
    for (; gap < w.gaps.size(); ++gap)
        ok = ok && recorder->gap(w.gaps[gap].first, w.gaps[gap].second);
    return recorder->end(w.endNs) && ok;
}

struct Run {
    bool normalExit = false;
    int status = -1;
    QString out;
    QString err;
};

Run run(const QString& program, const QStringList& arguments, const QStringList& variables = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SUDO_UID", "SUDO_GID", "PKEXEC_UID", "DOAS_USER"})
        environment.remove(QString::fromLatin1(name));
    for (const QString& variable : variables)
        environment.insert(variable.section(QLatin1Char('='), 0, 0), variable.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.closeWriteChannel();
    Run result;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.err = QStringLiteral("did not end");
        return result;
    }
    result.normalExit = process.exitStatus() == QProcess::NormalExit;
    result.status = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

Run kelvaro(const QStringList& arguments, const QStringList& variables = {})
{
    return run(QStringLiteral(KELVARO_PROGRAM), arguments, variables);
}

// "1000-1105 TEXT" for every annotation, in the order they came, with the times as
// samples of a unit.
QStringList kelvaroAnnotations(const QString& out, std::int64_t unitNs, const QString& onlyClass = {})
{
    static const QRegularExpression line(QStringLiteral("^(\\d+\\.\\d+)-(\\d+\\.\\d+) (\\S+) (\\S+): (.*)$"));
    QStringList result;
    for (const QString& text : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(text);
        if (!m.hasMatch()) {
            result << QStringLiteral("unreadable: ") + text;
            continue;
        }
        if (!onlyClass.isEmpty() && m.captured(4) != onlyClass)
            continue;
        const auto samples = [unitNs](const QString& seconds) {
            return qRound64(seconds.toDouble() * 1e9 / double(unitNs));
        };
        result << QStringLiteral("%1-%2 %3").arg(samples(m.captured(1))).arg(samples(m.captured(2))).arg(m.captured(5));
    }
    return result;
}

// sigrok-cli's "1000-1105 uart-1: TEXT" in the same form.
QStringList sigrokAnnotations(const QString& out)
{
    static const QRegularExpression line(QStringLiteral("^(\\d+)-(\\d+) \\S+: (.*)$"));
    QStringList result;
    for (const QString& text : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            result << QStringLiteral("%1-%2 %3").arg(m.captured(1), m.captured(2), m.captured(3));
    }
    return result;
}

// The wire names watch's VCD gives the pins, which sigrok-cli knows the channels by:
// "clk=2" -> "clk=pin2_D0".
QString sigrokChannels(const QString& request)
{
    QStringList parts = request.split(QLatin1Char(':'));
    static const QRegularExpression channel(QStringLiteral("^(\\w+)=(\\d+)$"));
    const QStringList options = {QStringLiteral("baudrate"), QStringLiteral("cpol"), QStringLiteral("cpha")};
    for (QString& part : parts) {
        const QRegularExpressionMatch m = channel.match(part);
        if (m.hasMatch() && !options.contains(m.captured(1))) {
            const int pin = m.captured(2).toInt();
            part = QStringLiteral("%1=pin%2_%3").arg(m.captured(1)).arg(pin).arg(QString::fromStdString(PinNames().name(pin)));
        }
    }
    return parts.join(QLatin1Char(':'));
}

} // namespace

class TestDecoding : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_sigrok = QStandardPaths::findExecutable(QStringLiteral("sigrok-cli"));
        QVERIFY2(!m_sigrok.isEmpty(), "sigrok-cli is not installed (package sigrok-cli; tools/ensure-packages.sh)");
    }

    void matchesSigrok_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("decoder");
        QTest::addColumn<QString>("annotationClass");
        QTest::addColumn<int>("atLeast");
        QTest::newRow("spi") << "spi" << "spi:clk=2:mosi=3:cs=4" << "mosi-data" << 40;
        QTest::newRow("spi mode 3") << "spi" << "spi:clk=2:mosi=3:cs=4:cpol=1:cpha=1" << "mosi-data" << 10;
        QTest::newRow("uart") << "uart" << "uart:rx=11:baudrate=9600" << "rx-data" << 40;
        QTest::newRow("uart 115200") << "uart fast" << "uart:rx=11:baudrate=115200" << "rx-data" << 40;
        QTest::newRow("parallel") << "parallel" << "parallel:clk=1:d0=2:d1=3:d2=4:d3=5:d4=6:d5=7:d6=8:d7=9"
                                  << "items" << 3;
    }

    // The same file through both: the same annotations in the same order, with the
    // same sample ranges and texts, and the class names sigrok-cli selects by.
    void matchesSigrok()
    {
        QFETCH(QString, kind);
        QFETCH(QString, decoder);
        QFETCH(QString, annotationClass);
        QFETCH(int, atLeast);
        const QByteArray text("Kelvaro \xAC\x53\x00\xFF", 12);
        Waveform w = kind == QLatin1String("spi")        ? spiBytes(text, 2, 3, 4, 5 * US)
                     : kind == QLatin1String("uart")      ? uartBytes(text, 11, 9600)
                     : kind == QLatin1String("uart fast") ? uartBytes(text, 11, 115200)
                                                          : parallelBytes(text, 1);
        const QString file = m_dir.filePath(kind + QStringLiteral(".vcd"));
        QVERIFY(record(w, file));

        const Run ours = kelvaro({QStringLiteral("decode"), file, QStringLiteral("--decode=") + decoder});
        QVERIFY2(ours.normalExit && ours.status == 0, qPrintable(ours.err));
        QVERIFY2(ours.err.isEmpty(), qPrintable(ours.err)); // no Python complaint at the end
        const QStringList mine = kelvaroAnnotations(ours.out, 1000);
        QVERIFY2(mine.size() >= atLeast, qPrintable(ours.out));

        // sigrok-cli itself may abort at exit after a decode (bool_dealloc); its output is whole by then.
        const QStringList sigrokArgs = {QStringLiteral("-I"), QStringLiteral("vcd"), QStringLiteral("-i"), file,
                                        QStringLiteral("-P"), sigrokChannels(decoder),
                                        QStringLiteral("--protocol-decoder-samplenum")};
        const Run theirs = run(m_sigrok, sigrokArgs);
        QCOMPARE(mine, sigrokAnnotations(theirs.out));

        const QString id = decoder.section(QLatin1Char(':'), 0, 0);
        const Run oneClass = run(m_sigrok, sigrokArgs + QStringList{QStringLiteral("-A"), id + QLatin1Char('=') + annotationClass});
        const QStringList theirClass = sigrokAnnotations(oneClass.out);
        QVERIFY(!theirClass.isEmpty());
        QCOMPARE(kelvaroAnnotations(ours.out, 1000, annotationClass), theirClass);
    }

    // A CSV keeps nanoseconds: decoded with the VCD's unit, a pulse shorter than one
    // unit is kept one unit wide as the VCD keeps it, so both read alike.
    void csvReadsAsTheVcd()
    {
        Waveform w = spiBytes(QByteArray("\x5A\xA5\x0F", 3), 2, 3, 4, 2 * US + 300);
        w.set(w.endNs - 50 * US, 2, true); // a clock pulse of 400 ns, outside the transfer
        w.set(w.endNs - 50 * US + 400, 2, false);
        const QString vcd = m_dir.filePath(QStringLiteral("short.vcd"));
        const QString csv = m_dir.filePath(QStringLiteral("short.csv"));
        QVERIFY(record(w, vcd));
        QVERIFY(record(w, csv));
        const QString option = QStringLiteral("--decode=spi:clk=2:mosi=3:cs=4");
        const Run fromVcd = kelvaro({QStringLiteral("decode"), vcd, option});
        const Run fromCsv = kelvaro({QStringLiteral("decode"), csv, option, QStringLiteral("--timescale=1us")});
        QCOMPARE(fromVcd.status, 0);
        QCOMPARE(fromCsv.status, 0);
        QVERIFY(fromVcd.out.contains(QLatin1String("mosi-data: A5")));
        QCOMPARE(fromCsv.out, fromVcd.out);
        // Its own unit: the CSV's changes are 100 ns apart at the closest.
        const Run own = kelvaro({QStringLiteral("decode"), csv, option});
        QCOMPARE(own.status, 0);
        QVERIFY2(own.out.contains(QRegularExpression(QStringLiteral("^0\\.0\\d{6}-"), QRegularExpression::MultilineOption)),
                 qPrintable(own.out.left(200)));
        QCOMPARE(kelvaroAnnotations(own.out, 1000).size(), kelvaroAnnotations(fromVcd.out, 1000).size());
    }

    // A gap in the middle of a byte: no annotation spans it or starts in it, the bytes
    // on either side are read, and the one it cut is not made up from a level held
    // through the gap.
    void gapEndsTheDecoders()
    {
        const int baud = 9600;
        Waveform w = uartBytes(QByteArray("ABC"), 11, baud);
        const std::int64_t bitNs = 1'000'000'000 / baud;
        const std::int64_t second = 500 * US + 12 * bitNs; // B's start bit
        // The sampler stopped from B's third bit until after its stop bit.
        const std::int64_t gapFrom = second + 3 * bitNs;
        const std::int64_t gapTo = second + 10 * bitNs;
        std::erase_if(w.changes, [&](const auto& change) { return change.first > gapFrom && change.first < gapTo; });
        w.gaps.emplace_back(gapFrom, gapTo);
        const QString file = m_dir.filePath(QStringLiteral("gap.vcd"));
        QVERIFY(record(w, file));
        const Run ours = kelvaro({QStringLiteral("decode"), file, QStringLiteral("--decode=uart:rx=11:baudrate=9600")});
        QCOMPARE(ours.status, 0);
        const QStringList data = kelvaroAnnotations(ours.out, 1, QStringLiteral("rx-data"));
        QCOMPARE(data.size(), 2);
        QVERIFY(data[0].endsWith(QLatin1String(" 41")));
        // Right after the gap the line is not known idle for a frame: C may be a byte's tail.
        QVERIFY(data[1].endsWith(QLatin1String(" 43") + QLatin1String(CUT_MARK)));
        for (const QString& annotation : kelvaroAnnotations(ours.out, 1)) {
            const QStringList times = annotation.section(QLatin1Char(' '), 0, 0).split(QLatin1Char('-'));
            const std::int64_t start = times[0].toLongLong();
            const std::int64_t end = times[1].toLongLong();
            QVERIFY2(!(start < gapFrom && end >= gapTo) && !(start > gapFrom && start < gapTo), qPrintable(annotation));
        }
    }

    // Codes held on the data lines without a clock, each for 4 ms: a gap inside a code
    // neither loses it nor passes for a plain item.
    void parallelKeptAcrossGaps()
    {
        constexpr std::int64_t MS = 1'000'000;
        Waveform w;
        QStringList sent;
        for (int i = 0; i < 50; ++i) {
            const std::int64_t at = (1 + std::int64_t(i) * 8) * MS;
            const int code = 1 + (i * 37) % 255;
            for (int bit = 0; bit < 8; ++bit)
                w.set(at, 2 + bit, (code >> bit) & 1);
            for (int bit = 0; bit < 8; ++bit)
                w.set(at + 4 * MS, 2 + bit, false);
            sent << QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0'));
            if (i % 5 == 4)
                w.gaps.emplace_back(at + MS, at + MS + 500 * US);
        }
        w.endNs = 402 * MS;
        const QString file = m_dir.filePath(QStringLiteral("codes.vcd"));
        QVERIFY(record(w, file));
        const Run ours = kelvaro({QStringLiteral("decode"), file, QStringLiteral("--decode=parallel:d0=2:d1=3:d2=4:d3=5:d4=6:d5=7:d6=8:d7=9")});
        QCOMPARE(ours.status, 0);
        QStringList codes;
        int marked = 0;
        for (QString item : kelvaroAnnotations(ours.out, 1000, QStringLiteral("items"))) {
            if (item.endsWith(QLatin1String(CUT_MARK))) {
                ++marked;
                item.chop(int(std::strlen(CUT_MARK)));
            }
            if (!item.endsWith(QLatin1String(" 00")))
                codes << item.section(QLatin1Char(' '), 1);
        }
        QCOMPARE(codes, sent);
        QCOMPARE(marked, 10);
    }

    void noWrongByteAfterAGap_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("periodBits"); // uart: a byte every so many bit times
        QTest::addColumn<int>("atLeast");    // plain bytes
        // A frame of 8 bytes is read again from the next chip select on.
        QTest::newRow("spi") << "spi" << 0 << 20;
        // Never idle for a frame: every byte after the first gap is marked.
        QTest::newRow("uart back to back") << "uart" << 10 << 5;
        // Idle between bytes: plain again after the next pause.
        QTest::newRow("uart with pauses") << "uart" << 20 << 44;
    }

    // Gaps in the middle of bytes, in a stream with no pause: a decoder started afresh
    // reads the tail of a byte; nothing it says then is printed as a plain byte, and
    // what it drops is counted.
    void noWrongByteAfterAGap()
    {
        QFETCH(QString, kind);
        QFETCH(int, periodBits);
        QFETCH(int, atLeast);
        QByteArray bytes;
        for (int i = 0; i < 64; ++i)
            bytes += char((i * 89 + 23) & 0xFF);
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;
        Waveform w;
        QString decoder;
        QString dataClass;
        if (kind == QLatin1String("spi")) {
            w = spiBytes(bytes, 2, 3, 4, 5 * US, 8, &spans);
            decoder = QStringLiteral("--decode=spi:clk=2:mosi=3:cs=4");
            dataClass = QStringLiteral("mosi-data");
        } else {
            const int baud = 9600;
            const std::int64_t bitNs = 1'000'000'000 / baud;
            w = uartBytes(bytes, 11, baud, 500 * US, periodBits);
            for (int i = 0; i < bytes.size(); ++i)
                spans.emplace_back(500 * US + i * periodBits * bitNs, 500 * US + (i * periodBits + 10) * bitNs);
            decoder = QStringLiteral("--decode=uart:rx=11:baudrate=9600");
            dataClass = QStringLiteral("rx-data");
        }
        // A gap from a third into one byte to two thirds into a later one, at a few places.
        for (int i = 5; i + 2 < bytes.size(); i += 9) {
            const auto& [from, to] = spans[std::size_t(i)];
            const auto& later = spans[std::size_t(i + 1 + i % 2)];
            cutGap(w, from + (to - from) / 3, later.first + (later.second - later.first) * 2 / 3);
        }
        const QString file = m_dir.filePath(kind + QString::number(periodBits) + QStringLiteral("-gaps.vcd"));
        QVERIFY(record(w, file));
        const Run ours = kelvaro({QStringLiteral("decode"), file, decoder});
        QCOMPARE(ours.status, 0);
        int plain = 0;
        for (const QString& item : kelvaroAnnotations(ours.out, 1, dataClass)) {
            if (item.endsWith(QLatin1String(CUT_MARK)))
                continue;
            const std::int64_t start = item.section(QLatin1Char('-'), 0, 0).toLongLong();
            const auto byte = std::find_if(spans.begin(), spans.end(), [&](const auto& span) {
                return start >= span.first - 2 * US && start < span.second;
            });
            QVERIFY2(byte != spans.end(), qPrintable(item));
            const int value = static_cast<unsigned char>(bytes[int(byte - spans.begin())]);
            QVERIFY2(item.endsWith(QStringLiteral(" %1").arg(value, 2, 16, QLatin1Char('0')), Qt::CaseInsensitive),
                     qPrintable(item));
            ++plain;
        }
        QVERIFY2(plain >= atLeast, qPrintable(QStringLiteral("%1 plain; %2").arg(plain).arg(ours.err)));
        if (kind == QLatin1String("spi"))
            QVERIFY2(ours.err.contains(QRegularExpression(QStringLiteral("\\d+ annotations not shown: read right after a gap"))),
                     qPrintable(ours.err));
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        const QString file = QStringLiteral("{spi}");
        QTest::newRow("no such decoder") << QStringList{"decode", file, "--decode=nosuch:clk=2"} << 2 << "there is no decoder 'nosuch'";
        QTest::newRow("no such channel") << QStringList{"decode", file, "--decode=spi:clk=2:mosi=3:sck=4"} << 2
                                         << "no channel or option 'sck'";
        QTest::newRow("pin not a signal") << QStringList{"decode", file, "--decode=spi:clk=18:mosi=3"} << 2
                                          << "clk='18': a channel takes a signal pin, 1-17";
        QTest::newRow("pin not a number") << QStringList{"decode", file, "--decode=spi:clk=D0:mosi=3"} << 2
                                          << "a channel takes a signal pin";
        QTest::newRow("required channel") << QStringList{"decode", file, "--decode=spi:mosi=3"} << 2
                                          << "channel clk (Clock) needs a pin";
        QTest::newRow("option value") << QStringList{"decode", file, "--decode=spi:clk=2:mosi=3:cpol=2"} << 2
                                      << "option cpol takes one of 0, 1, not '2'";
        QTest::newRow("option kind") << QStringList{"decode", file, "--decode=uart:rx=11:baudrate=fast"} << 2
                                     << "option baudrate takes a whole number, not 'fast'";
        QTest::newRow("given twice") << QStringList{"decode", file, "--decode=spi:clk=2:clk=3"} << 2 << "'clk' is given twice";
        QTest::newRow("not a setting") << QStringList{"decode", file, "--decode=spi:clk"} << 2 << "is not CHANNEL=PIN or OPTION=VALUE";
        QTest::newRow("stacked first") << QStringList{"decode", file, "--decode=spiflash"} << 2
                                       << "it reads what another decoder puts out";
        QTest::newRow("spi without data") << QStringList{"decode", file, "--decode=spi:clk=2:cs=4"} << 2
                                          << "spi: it needs a pin for miso or mosi";
        QTest::newRow("uart without a line") << QStringList{"decode", file, "--decode=uart:baudrate=9600"} << 2
                                             << "uart: it needs a pin for rx or tx";
        QTest::newRow("decoder fails") << QStringList{"decode", file, "--decode=uart:rx=15:baudrate=0"} << 2
                                       << "uart: the decoder did not start: ZeroDivisionError";
        QTest::newRow("no decoder") << QStringList{"decode", file} << 2 << "no decoder given";
        QTest::newRow("no file") << QStringList{"decode", "--decode=spi:clk=2:mosi=3"} << 2 << "no recording given";
        QTest::newRow("missing file") << QStringList{"decode", "/nonexistent/x.vcd", "--decode=spi:clk=2:mosi=3"} << 1
                                      << "No such file or directory";
        QTest::newRow("not a recording") << QStringList{"decode", "/etc/passwd", "--decode=spi:clk=2:mosi=3"} << 1
                                         << "not a recording Kelvaro wrote";
        QTest::newRow("a folder") << QStringList{"decode", "/tmp", "--decode=spi:clk=2:mosi=3"} << 1 << "not a regular file";
        QTest::newRow("list with a decoder") << QStringList{"decode", "--decode=list", "--decode=spi:clk=2"} << 2
                                             << "--decode=list goes alone";
        QTest::newRow("watch list") << QStringList{"watch", "--simulate", "--decode=list"} << 2 << "goes with decode alone";
        QTest::newRow("get decode") << QStringList{"get", "--simulate", "--decode=spi:clk=2"} << 2
                                    << "--decode goes only with watch or decode";
        QTest::newRow("watch bad decoder") << QStringList{"watch", "--simulate", "--duration=1", "--decode=spi:clk=2:mosi=3:cpha=7"}
                                           << 2 << "option cpha takes";
        QTest::newRow("bad timescale") << QStringList{"decode", file, "--decode=spi:clk=2:mosi=3", "--timescale=3us"} << 2
                                       << "--timescale: '3us' is not one of";
    }

    // One line on standard error naming what is wrong, nothing on standard output.
    void refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString spi = m_dir.filePath(QStringLiteral("refused.vcd"));
        QVERIFY(record(spiBytes("x", 2, 3, 4, 5 * US), spi));
        arguments.replaceInStrings(QStringLiteral("{spi}"), spi);
        const Run result = kelvaro(arguments);
        QVERIFY(result.normalExit);
        QCOMPARE(result.status, status);
        QVERIFY2(result.err.contains(message), qPrintable(result.err));
        QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
        QVERIFY(result.out.isEmpty());
    }

    // The library's own report of a failure only with --verbose, after the one line.
    void verboseFailure()
    {
        const QString file = m_dir.filePath(QStringLiteral("verbose.vcd"));
        QVERIFY(record(uartBytes("x", 11, 9600), file));
        const QStringList arguments = {QStringLiteral("decode"), file, QStringLiteral("--decode=uart:rx=11:baudrate=0")};
        const Run plain = kelvaro(arguments);
        const Run verbose = kelvaro(arguments + QStringList{QStringLiteral("--verbose")});
        QCOMPARE(verbose.status, 2);
        QCOMPARE(plain.err.count(QLatin1Char('\n')), 1);
        QVERIFY2(verbose.err.startsWith(plain.err), qPrintable(verbose.err));
        QVERIFY2(verbose.err.contains(QLatin1String("Traceback (most recent call last)")), qPrintable(verbose.err));
    }

    // A line longer than any Kelvaro writes is refused with its place, not held whole.
    void longLineRefused()
    {
        const QString file = m_dir.filePath(QStringLiteral("long.vcd"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("$date x $end\n");
        out.write(QByteArray(200'000, 'x'));
        out.close();
        const Run result = kelvaro({QStringLiteral("decode"), file, QStringLiteral("--decode=uart:rx=11")});
        QCOMPARE(result.status, 1);
        QVERIFY2(result.err.contains(QLatin1String("line 2: a line longer than 65536 characters")), qPrintable(result.err));
        QCOMPARE(result.err.count(QLatin1Char('\n')), 1);
    }

    // A watch with a decoder that does not exist is refused before its recording starts.
    void watchRefusalLeavesNoFile()
    {
        const QString file = m_dir.filePath(QStringLiteral("never.vcd"));
        const Run result = kelvaro({QStringLiteral("watch"), QStringLiteral("--simulate"), QStringLiteral("--vcd=") + file,
                                    QStringLiteral("--decode=nosuch:a=2")});
        QCOMPARE(result.status, 2);
        QVERIFY(!QFile::exists(file));
    }

    void list()
    {
        const Run result = kelvaro({QStringLiteral("decode"), QStringLiteral("--decode=list")});
        QVERIFY(result.normalExit);
        QCOMPARE(result.status, 0);
        QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        QVERIFY(result.out.contains(QRegularExpression(QStringLiteral("^spi - Serial Peripheral Interface"),
                                                       QRegularExpression::MultilineOption)));
        QVERIFY(result.out.contains(QLatin1String("  channel clk=PIN  Clock\n")));
        QVERIFY(result.out.contains(QLatin1String("  option cpol=0|1  Clock polarity (default 0)\n")));
        QVERIFY(result.out.contains(QLatin1String("reads what another decoder puts out (spi)")));
        QVERIFY(result.out.count(QRegularExpression(QStringLiteral("^\\w+ - "), QRegularExpression::MultilineOption)) > 50);
    }

    // Every gap starts the decoders afresh; with Debian 12's library and Python 3.11
    // each start once wore True's reference count down, until Python aborted in the
    // middle of a decode or at its end.
    void manyGapsEndCleanly()
    {
        Waveform w;
        w.initial = pinBit(4);
        for (int i = 0; i < 300; ++i) {
            const std::int64_t at = std::int64_t(i) * 10'000'000;
            const Waveform one = spiBytes(QByteArray(1, char(i)), 2, 3, 4, 5 * US);
            for (const auto& [ns, levels] : one.changes)
                w.changes.emplace_back(at + ns, levels);
            w.gaps.emplace_back(at + 5'000'000, at + 7'000'000);
        }
        w.endNs = std::int64_t{300} * 10'000'000;
        const QString file = m_dir.filePath(QStringLiteral("gaps.vcd"));
        QVERIFY(record(w, file));
        const Run ours = kelvaro({QStringLiteral("decode"), file, QStringLiteral("--decode=spi:clk=2:mosi=3:cs=4")});
        QVERIFY2(ours.normalExit && ours.status == 0, qPrintable(ours.err.left(300)));
        QVERIFY2(ours.err.isEmpty(), qPrintable(ours.err.left(300)));
        QCOMPARE(kelvaroAnnotations(ours.out, 1000, QStringLiteral("mosi-data")).size(), 300);
    }

    // The library and Python are loaded by a run that decodes, and by no other.
    void libraryOnlyWhenDecoding()
    {
        const QStringList trace = {QStringLiteral("LD_DEBUG=files")};
        const Run plain = kelvaro({QStringLiteral("watch"), QStringLiteral("--simulate"), QStringLiteral("--duration=0.05")}, trace);
        QCOMPARE(plain.status, 0);
        QVERIFY(plain.err.contains(QLatin1String("libQt6Core"))); // the trace is there
        QVERIFY(!plain.err.contains(QLatin1String("kelvaro-sigrok")));
        QVERIFY(!plain.err.contains(QLatin1String("libsigrokdecode")));
        QVERIFY(!plain.err.contains(QLatin1String("libpython")));
        const Run decoding = kelvaro({QStringLiteral("watch"), QStringLiteral("--simulate"), QStringLiteral("--duration=0.05"),
                                      QStringLiteral("--decode=uart:rx=15")},
                                     trace);
        QCOMPARE(decoding.status, 0);
        QVERIFY(decoding.err.contains(QLatin1String("kelvaro-sigrok.so")));
        QVERIFY(decoding.err.contains(QLatin1String("libpython")));
    }

    // Live: what watch decodes as it samples is what its own recording decodes to.
    void watchDecodesAsItsRecording()
    {
        const QString file = m_dir.filePath(QStringLiteral("live.vcd"));
        const QString option = QStringLiteral("--decode=timing:data=11");
        const Run live = kelvaro({QStringLiteral("watch"), QStringLiteral("--simulate=378+clock=11:1ms"),
                                  QStringLiteral("--interval=0"), QStringLiteral("--duration=0.3"),
                                  QStringLiteral("--vcd=") + file, option});
        QVERIFY(live.normalExit);
        QCOMPARE(live.status, 0);
        QVERIFY2(!live.err.contains(QLatin1String("Fatal")), qPrintable(live.err));
        QVERIFY(!live.out.contains(QLatin1String(" pin 11 "))); // annotations in place of the pins' lines
        const Run after = kelvaro({QStringLiteral("decode"), file, option});
        QCOMPARE(after.status, 0);
        // Enough to compare (a loaded machine's stalls take some of the 300 edges away).
        QVERIFY2(kelvaroAnnotations(live.out, 1000).size() >= 50, qPrintable(live.out.left(300)));
        QCOMPARE(live.out, after.out);
    }

private:
    QTemporaryDir m_dir;
    QString m_sigrok;
};

QTEST_GUILESS_MAIN(TestDecoding)
#include "tst_decoding.moc"
