// SPDX-License-Identifier: GPL-3.0-or-later
// One grammar for times and bytes: every option, simulated device, trigger, recording
// settings field and code panel field takes every spelling alike, a bare number in the
// unit its help names, and refuses the same values with one line that names it.
#include "DecimalCommaLocale.h"
#include "PortFixture.h"
#include "app/CommandLine.h"
#include "capture/Trigger.h"
#include "text/ValueText.h"
#include "ui/CodePanel.h"
#include "ui/PortController.h"
#include "ui/RecordingSettingsDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QDeadlineTimer>
#include <QTest>
#include <functional>
#include <map>

namespace {

// Prepends a program name so the arguments reach parseCommandLine in argv order, with the first
// entry taken as the program and the rest as the command and its options.
LaunchOptions Parse(const QStringList& arguments)
{
    return parseCommandLine(QStringList{QStringLiteral("kelvaro")} + arguments);
}

// Where a value is typed, and what it was read as: nothing when it was refused.
using Reader = std::function<std::optional<qint64>(const QString& text)>;

// The field is read even when parsing failed, but its value is discarded then: any error text at
// all turns the result into nothing, so a refusal is told apart from a value of zero.
std::optional<qint64> Taken(const LaunchOptions& options, qint64 value)
{
    return options.error.isEmpty() ? std::optional<qint64>(value) : std::nullopt;
}

// Refused when the parse reported an error or made no simulated port; otherwise the caller's
// accessor picks the number out of the first port's setup.
std::optional<qint64> FirstPort(const LaunchOptions& options, const std::function<qint64(const SimulatedPortSetup&)>& field)
{
    if (!options.error.isEmpty() || options.simulatedPorts.empty())
        return std::nullopt;
    return field(options.simulatedPorts.front());
}

// Builds a fresh dialog each call, types the text into the line edit found by its object name, and
// reads the chosen setting only if the dialog would accept; otherwise returns nothing.
std::optional<qint64> DialogField(const char* field, const QString& text,
                                  const std::function<qint64(const SamplerSettings&)>& taken)
{
    // The start settings carry a start trigger so the "pre" field can be accepted: the window
    // tests show a pre-time without a trigger is refused with "only with a trigger".
    SamplerSettings start;
    std::string error;
    // The parse result and its error text are ignored; "11:rise" is a trigger the window tests
    // show being accepted.
    parseTrigger("11:rise", start.trigger.emplace(), error);
    RecordingSettingsDialog dialog(start);
    dialog.findChild<QLineEdit*>(QLatin1String(field))->setText(text);
    return dialog.isAcceptable() ? std::optional<qint64>(taken(dialog.settings())) : std::nullopt;
}

// "start" reads the start trigger and any other field name reads the stop trigger; mask picks the
// trigger's mask instead of its value, and a missing trigger reads as -1.
std::optional<qint64> DialogTrigger(const char* field, const QString& text, bool mask)
{
    return DialogField(field, text, [&](const SamplerSettings& settings) {
        const std::optional<Trigger>& trigger = QLatin1String(field) == QLatin1String("start") ? settings.trigger
                                                                                              : settings.stopTrigger;
        // -1 keeps an accepted dialog without the trigger apart from a real byte, which is never
        // negative.
        return trigger ? qint64(mask ? trigger->mask : trigger->value) : qint64(-1);
    });
}

// The byte the code panel wrote first; nothing when it wrote nothing.
std::optional<qint64> PanelWrite(bool send, const QString& text)
{
    // Each call starts a new fixture on the port named "378", so no write from an earlier call can
    // reach this log.
    PortFixture port("378");
    port.Discover();
    // The data shadow starts at zero, a fixed known state before the typed byte is applied.
    port.Shadows().data = 0x00;
    PortController controller(port.session);
    CodePanel panel(controller);
    // The log is cleared only after the controller and panel are built, so the first entry left is
    // the one caused by the typed text.
    port.ClearLog();
    if (send) {
        panel.codeEdit()->setText(text);
        // A width of 1 keeps the pulse short so the wait below ends soon; its unit is whatever the
        // spin box uses.
        panel.widthBox()->setValue(1);
        // Clicking Send starts the pulse on a worker, so the controller stays busy for a while
        // after the click returns.
        QTest::mouseClick(panel.sendButton(), Qt::LeftButton);
        // The pulse runs on a worker: its first write is there once it is over.
        for (QDeadlineTimer deadline(20000); controller.isBusy() && !deadline.hasExpired();)
            QTest::qWait(5);
    } else {
        // The data field applies its byte on Return, with nothing running in the background, so
        // its write is in the log as soon as keyClick returns.
        panel.dataEdit()->setText(text);
        QTest::keyClick(panel.dataEdit(), Qt::Key_Return);
    }
    // An empty log means the panel refused the text and wrote nothing.
    if (port.Log().empty())
        return std::nullopt;
    return port.Log().front().value;
}

// Keys are the labels used as test row names; keys with a space are recording settings fields and
// the others are command-line options or simulation specs, which the data function relies on.
const std::map<QString, Reader>& TimeReaders()
{
    static const std::map<QString, Reader> readers = {
        {"--width", [](const QString& t) {
             const LaunchOptions o = Parse({"pulse", "1", "--width=" + t});
             return Taken(o, o.pulseCommand.widthNs);
         }},
        {"--every", [](const QString& t) {
             // --every is given together with --count=2 and a width, since a repeat interval is
             // only checked alongside a count.
             const LaunchOptions o = Parse({"pulse", "1", "--width=1ns", "--count=2", "--every=" + t});
             return Taken(o, o.pulseCommand.everyNs);
         }},
        {"--interval", [](const QString& t) {
             const LaunchOptions o = Parse({"watch", "--interval=" + t});
             return Taken(o, o.pinCommand.intervalNs);
         }},
        {"--duration", [](const QString& t) {
             const LaunchOptions o = Parse({"watch", "--duration=" + t});
             return Taken(o, o.pinCommand.durationNs);
         }},
        {"--pre", [](const QString& t) {
             // --pre is given with a trigger, since a pre-time is tied to a trigger.
             const LaunchOptions o = Parse({"watch", "--trigger=11:rise", "--pre=" + t});
             return Taken(o, o.pinCommand.preNs);
         }},
        {"--max-gap", [](const QString& t) {
             const LaunchOptions o = Parse({"watch", "--max-gap=" + t});
             return Taken(o, o.pinCommand.maxGapNs);
         }},
        {"+clock=", [](const QString& t) {
             // The clock spec is pin then period, so only the text after "11:" is the value under
             // test.
             return FirstPort(Parse({"--simulate=378+clock=11:" + t}),
                              [](const SimulatedPortSetup& p) { return qint64(p.clocks.at(0).periodNs); });
         }},
        {"+codes=", [](const QString& t) {
             // The codes spec is code then period; the code 1 stays fixed so only the period
             // varies.
             return FirstPort(Parse({"--simulate=378+codes=1:" + t}),
                              [](const SimulatedPortSetup& p) { return qint64(p.codes.periodNs); });
         }},
        {"Keep before it", [](const QString& t) {
             return DialogField("pre", t, [](const SamplerSettings& s) { return qint64(s.preNs); });
         }},
        {"Stop after", [](const QString& t) {
             return DialogField("duration", t, [](const SamplerSettings& s) { return qint64(s.durationNs); });
         }},
        {"Gap over", [](const QString& t) {
             return DialogField("maxGap", t, [](const SamplerSettings& s) { return qint64(s.maxGapNs); });
         }},
    };
    return readers;
}

// What a bare number counts in each place: the unit its help names.
const std::map<QString, qint64>& BareUnits()
{
    // Must hold every key of TimeReaders: the data function looks each one up with at(), which
    // throws on a missing key. Example: "--duration" reads a bare "8" as 8 * NS_PER_S.
    static const std::map<QString, qint64> units = {
        {"--width", NS_PER_MS},    {"--every", NS_PER_MS},        {"--interval", NS_PER_MS},
        {"--duration", NS_PER_S},  {"--pre", NS_PER_MS},          {"--max-gap", NS_PER_MS},
        {"+clock=", NS_PER_MS},    {"+codes=", NS_PER_MS},        {"Keep before it", NS_PER_MS},
        {"Stop after", NS_PER_S},  {"Gap over", NS_PER_MS},
    };
    return units;
}

const std::map<QString, Reader>& ByteReaders()
{
    // Each reader puts the same byte text into a different place; --rest, data= and control= read
    // through value_or(0), so an accepted text without a value would still read as zero.
    static const std::map<QString, Reader> readers = {
        {"pulse CODE", [](const QString& t) {
             const LaunchOptions o = Parse({"pulse", t});
             return Taken(o, o.pulseCommand.code);
         }},
        {"--rest", [](const QString& t) {
             const LaunchOptions o = Parse({"pulse", "1", "--rest=" + t});
             return Taken(o, o.pulseCommand.rest.value_or(0));
         }},
        {"set data=", [](const QString& t) {
             const LaunchOptions o = Parse({"set", "data=" + t});
             return Taken(o, o.pinCommand.bytes.data.value_or(0));
         }},
        {"set control=", [](const QString& t) {
             const LaunchOptions o = Parse({"set", "control=" + t});
             return Taken(o, o.pinCommand.bytes.control.value_or(0));
         }},
        {"--trigger value", [](const QString& t) {
             const LaunchOptions o = Parse({"watch", "--trigger=data=" + t});
             // The trigger is dereferenced only when the parse gave no error.
             return o.error.isEmpty() ? std::optional<qint64>(o.pinCommand.trigger->value) : std::nullopt;
         }},
        {"--trigger mask", [](const QString& t) {
             // The value is 0 so it lies inside every mask and only the mask text decides the
             // outcome; a value outside its mask is refused in the window tests.
             const LaunchOptions o = Parse({"watch", "--trigger=data=0/" + t});
             return o.error.isEmpty() ? std::optional<qint64>(o.pinCommand.trigger->mask) : std::nullopt;
         }},
        {"--stop-trigger value", [](const QString& t) {
             const LaunchOptions o = Parse({"watch", "--stop-trigger=control=" + t});
             return o.error.isEmpty() ? std::optional<qint64>(o.pinCommand.stopTrigger->value) : std::nullopt;
         }},
        {"+codes= code", [](const QString& t) {
             // The period is fixed at 10ms so only the code text can make the parse fail.
             return FirstPort(Parse({"--simulate=378+codes=" + t + ":10ms"}),
                              [](const SimulatedPortSetup& p) { return qint64(p.codes.codes.at(0)); });
         }},
        {"Start when value", [](const QString& t) { return DialogTrigger("start", "data=" + t, false); }},
        {"Stop when mask", [](const QString& t) { return DialogTrigger("stop", "data=0/" + t, true); }},
        {"Data field", [](const QString& t) { return PanelWrite(false, t); }},
        {"Code field", [](const QString& t) { return PanelWrite(true, t); }},
    };
    return readers;
}

} // namespace

class TestValueGrammar : public QObject {
    Q_OBJECT
private slots:
    // Every time field and every spelling of one time; a bare number in the field's unit.
    void everyTimeFieldTakesEverySpelling_data()
    {
        // Each row pairs a field label with a text and the nanoseconds expected from it.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ns"); // -1: refused
        const struct {
            const char* text;
            // A row spelled with 0 is a bare number, so its expected value comes from BareUnits;
            // -1 means the text must be refused everywhere.
            qint64 ns; // 0: a bare number, 8 of the field's unit
        } spellings[] = {
            {"8ms", 8'000'000},     {"8 ms", 8'000'000},    {"8MS", 8'000'000},  {"8000us", 8'000'000},
            {"8000\u00B5s", 8'000'000}, {"8000000ns", 8'000'000}, {"0.008s", 8'000'000}, {".008s", 8'000'000},
            {"8", 0},               {"8.", 0},              {"8min", -1},        {"-8ms", -1},
            {"8e0ms", -1},          {"0x8", -1},            {"ms", -1},          {"", -1},
        };
        // Every field gets every spelling, so a field that reads one spelling differently fails on
        // its own row.
        for (const auto& [where, reader] : TimeReaders()) {
            // An empty recording settings field is no setting at all.
            const bool field = where.contains(QLatin1Char(' '));
            for (const auto& spelling : spellings) {
                // The empty spelling is skipped only for dialog fields; on the command line the
                // same empty text must still be refused.
                if (field && !*spelling.text)
                    continue;
                // Example: "8" in "Stop after" expects 8 * NS_PER_S, while in "--width" it expects
                // 8 * NS_PER_MS.
                const qint64 ns = spelling.ns == 0 ? 8 * BareUnits().at(where) : spelling.ns;
                QTest::addRow("%s %s", qPrintable(where), spelling.text) << where << QString::fromUtf8(spelling.text) << ns;
            }
        }
    }
    void everyTimeFieldTakesEverySpelling()
    {
        QFETCH(QString, where);
        QFETCH(QString, text);
        QFETCH(qint64, ns);
        const std::optional<qint64> read = TimeReaders().at(where)(text);
        // A refusal must match -1 and an acceptance a non-negative value; the value itself is
        // compared only when there is one.
        QCOMPARE(read.has_value(), ns >= 0);
        if (read)
            QCOMPARE(*read, ns);
    }

    // A time reads the same where the decimal mark is a comma: a point is the
    // decimal point, a comma is refused.
    void timesInADecimalCommaLocale_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ns"); // -1: refused
        const struct {
            const char* text;
            qint64 ns;
        } spellings[] = {{"2.5ms", 2'500'000}, {"1.9ms", 1'900'000}, {"0.5ms", 500'000}, {"1,5 ms", -1}};
        for (const auto& [where, reader] : TimeReaders()) {
            for (const auto& spelling : spellings)
                QTest::addRow("%s %s", qPrintable(where), spelling.text) << where << QString::fromUtf8(spelling.text) << spelling.ns;
        }
    }
    void timesInADecimalCommaLocale()
    {
        QFETCH(QString, where);
        QFETCH(QString, text);
        QFETCH(qint64, ns);
        // The locale is switched for as long as this object exists; where the system cannot
        // provide it, the test is skipped instead of passing without running.
        const DecimalCommaLocale locale;
        if (!locale.active())
            QSKIP(DecimalCommaLocale::WHY_NOT);
        const std::optional<qint64> read = TimeReaders().at(where)(text);
        QCOMPARE(read.has_value(), ns >= 0);
        if (read)
            QCOMPARE(*read, ns);
        // Output must keep the point too, so times printed in this locale can be read back by the
        // same grammar.
        QCOMPARE(durationText(2'500'000), std::string("2.5 ms"));
        QCOMPARE(millisecondsText(3'201'000), std::string("3.201"));
    }

    // Every byte, mask and code field and every spelling of one byte.
    void everyByteFieldTakesEverySpelling_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value"); // -1: refused
        const struct {
            const char* text;
            qint64 value;
        } spellings[] = {
            {"10", 10},   {"0xA", 10},  {"0x0a", 10}, {"0X0A", 10}, {"0b1010", 10}, {"0B00001010", 10},
            {"256", -1},  {"0x100", -1}, {"0b2", -1},  {"-1", -1},   {"ten", -1},    {"0xA0x", -1},
        };
        // The same twelve spellings go to every byte field: 256 and 0x100 exceed a byte, and 0b2
        // and 0xA0x are broken prefixed forms.
        for (const auto& [where, reader] : ByteReaders()) {
            for (const auto& spelling : spellings)
                QTest::addRow("%s %s", qPrintable(where), spelling.text) << where << QString::fromUtf8(spelling.text)
                                                                         << spelling.value;
        }
    }
    void everyByteFieldTakesEverySpelling()
    {
        QFETCH(QString, where);
        QFETCH(QString, text);
        QFETCH(qint64, value);
        const std::optional<qint64> read = ByteReaders().at(where)(text);
        // As with times, -1 stands for refused and any other value must be read exactly.
        QCOMPARE(read.has_value(), value >= 0);
        if (read)
            QCOMPARE(*read, value);
    }

    // However long the value, the refusal is one short line that names the option,
    // echoes the value cut, and shows a form that would be taken.
    void refusalsNameTheOptionAndCutTheValue_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("form");
        // One hundred thousand characters, far beyond the 300-character limit checked below, so
        // the message must cut the value.
        const QString x(100'000, QLatin1Char('x'));
        QTest::newRow("pulse code") << QStringList{"pulse", x} << "pulse:" << "such as 42, 0x2A";
        QTest::newRow("--width") << QStringList{"pulse", "1", "--width=" + x} << "--width:" << "such as 8ms";
        QTest::newRow("--count") << QStringList{"pulse", "1", "--count=" + x, "--every=1s"} << "--count:" << "such as 100";
        QTest::newRow("--every") << QStringList{"pulse", "1", "--count=2", "--every=" + x} << "--every:" << "such as 1s";
        QTest::newRow("--rest") << QStringList{"pulse", "1", "--rest=" + x} << "--rest:" << "such as 42";
        // The empty form always matches, since every string contains the empty string; this row
        // checks only the name, the cut and the length.
        QTest::newRow("pulse second code") << QStringList{"pulse", "1", x} << "pulse takes one code" << "";
        QTest::newRow("--trigger") << QStringList{"watch", "--trigger=" + x} << "--trigger:" << "such as 11:rise";
        QTest::newRow("--trigger value") << QStringList{"watch", "--trigger=data=" + x} << "--trigger:" << "such as 42";
        QTest::newRow("--trigger pin") << QStringList{"watch", "--trigger=" + x + ":rise"} << "--trigger:" << "such as 11:rise";
        // A register name that is not known must suggest the register form instead of the pin
        // form.
        QTest::newRow("--trigger register") << QStringList{"watch", "--trigger=" + x + "=1"} << "--trigger:" << "such as data=";
        QTest::newRow("--stop-trigger") << QStringList{"watch", "--stop-trigger=11:" + x} << "--stop-trigger:" << "such as 11:rise";
        QTest::newRow("--interval") << QStringList{"watch", "--interval=" + x} << "--interval:" << "such as 1";
        QTest::newRow("--duration") << QStringList{"watch", "--duration=" + x} << "--duration:" << "such as 2.5";
        QTest::newRow("--pre") << QStringList{"watch", "--trigger=11:rise", "--pre=" + x} << "--pre:" << "such as 10ms";
        QTest::newRow("--max-gap") << QStringList{"watch", "--max-gap=" + x} << "--max-gap:" << "such as 500us";
        // No "such as" here: the hint for --timescale is the unit itself.
        QTest::newRow("--timescale") << QStringList{"watch", "--vcd=a.vcd", "--timescale=" + x} << "--timescale:" << "1us";
        QTest::newRow("set data=") << QStringList{"set", "data=" + x} << "set data=:" << "such as 42";
        QTest::newRow("set word") << QStringList{"set", "data" + x} << "set:" << "PIN=LEVEL";
        QTest::newRow("+codes= code") << QStringList{"--simulate=378+codes=" + x + ":10ms"} << "--simulate:" << "such as 42";
        QTest::newRow("+codes= period") << QStringList{"--simulate=378+codes=1:" + x} << "--simulate:" << "such as 5ms";
        QTest::newRow("+clock= pin") << QStringList{"--simulate=378+clock=" + x + ":5ms"} << "--simulate:" << "such as 11:5ms";
        QTest::newRow("+clock= period") << QStringList{"--simulate=378+clock=11:" + x} << "--simulate:" << "such as 5ms";
        QTest::newRow("+plug=") << QStringList{"--simulate=378+plug=" + x} << "--simulate:" << "use standard";
        QTest::newRow("+plug= fault") << QStringList{"--simulate=378+plug=standard:" + x} << "--simulate:" << "use cut=";
        QTest::newRow("+plug= wire") << QStringList{"--simulate=378+plug=standard:cut=" + x} << "--simulate:" << "its wires: 2-15";
    }
    void refusalsNameTheOptionAndCutTheValue()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, named);
        QFETCH(QString, form);
        // Only the error text matters; the options parsed alongside it are not looked at.
        const QString error = Parse(arguments).error;
        QVERIFY2(error.startsWith(named), qPrintable(error.left(300)));
        QVERIFY2(error.contains(form), qPrintable(error.left(300)));
        // An ellipsis followed by the closing quote shows the echoed value was cut after some of
        // its x's.
        QVERIFY2(error.contains(QStringLiteral("x\u2026'")), qPrintable(error.left(300)));
        // Under 300 characters whatever the input length, and a single line.
        QVERIFY2(error.size() < 300, qPrintable(error.left(300)));
        QVERIFY(!error.contains(QLatin1Char('\n')));
    }

    // The recording settings say why a field is refused in words that fit the dialog:
    // however long the entry, the dialog keeps its width.
    void settingsDialogKeepsItsWidth_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("Start when") << "start";
        QTest::newRow("Keep before it") << "pre";
        QTest::newRow("Stop after") << "duration";
        QTest::newRow("Stop when") << "stop";
        QTest::newRow("Gap over") << "maxGap";
    }
    void settingsDialogKeepsItsWidth()
    {
        QFETCH(QString, field);
        SamplerSettings start;
        std::string error;
        // A start trigger is set so the "pre" row fails only on its long text, not on a missing
        // trigger.
        parseTrigger("11:rise", start.trigger.emplace(), error);
        RecordingSettingsDialog dialog(start);
        dialog.show();
        // The width is read only after the window is exposed, once its layout has settled.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const int width = dialog.width();
        // 1500 nines is too long for any of these fields and gives the summary a long value to
        // quote.
        dialog.findChild<QLineEdit*>(field)->setText(QString(1500, QLatin1Char('9')));
        QVERIFY(!dialog.isAcceptable());
        // Lets pending layout and resize events run before the width is compared again.
        QCoreApplication::processEvents();
        // Zero-width spaces are removed before the check so the quoted value reads as one run of
        // nines.
        const QString said = dialog.summary()->text().remove(QChar(0x200B));
        // The summary must echo the entry cut, ending in nine, ellipsis, quote.
        QVERIFY2(said.contains(QStringLiteral("9\u2026'")), qPrintable(said));
        QCOMPARE(dialog.width(), width);
        // The dialog must not ask for more width than it had before the text was typed.
        QVERIFY(dialog.minimumSizeHint().width() <= width);
    }
};

// QTEST_MAIN builds a full application object, which the dialog, panel and widget clicks need.
QTEST_MAIN(TestValueGrammar)
#include "tst_valuegrammar.moc"
