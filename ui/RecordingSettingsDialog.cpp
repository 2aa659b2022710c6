// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/RecordingSettingsDialog.h"

#include "capture/Trigger.h"
#include "text/ValueText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// People write "10 ms" as often as "10ms".
std::string compact(const QString& text)
{
    QString joined = text;
    joined.remove(QLatin1Char(' '));
    return joined.toStdString();
}

// The shortest form that reads back as the same time; six digits may not ("1.23457 ms").
QString timeText(std::int64_t ns)
{
    // Zero or less shows as an empty field, so its placeholder says what empty means.
    if (ns <= 0)
        return {};
    const std::string shortest = durationText(ns);
    // durationText's form is parsed back; if it does not give exactly ns again, the exact count is
    // shown in ns instead.
    const std::optional<std::int64_t> back = parseTimeText(shortest, TimeRule{NS_PER_MS, true, ns, ""});
    return back == ns ? QString::fromStdString(shortest) : QStringLiteral("%1 ns").arg(ns);
}

// A label breaks lines only between words: a long value echoed in a message would
// widen the dialog. An invisible break every so often inside a long word lets it wrap.
QString breakable(const QString& text)
{
    constexpr int LONGEST_RUN = 30;
    QString out;
    int run = 0;
    for (QChar c : text) {
        // run counts characters since the last space. On the 31st, a zero-width space goes in
        // before it and the count restarts at 1; a 70-letter word thus gets breaks after letters
        // 30 and 60.
        run = c.isSpace() ? 0 : run + 1;
        if (run > LONGEST_RUN) {
            out += QChar(0x200B);
            run = 1;
        }
        out += c;
    }
    return out;
}

QString triggerText(const std::optional<Trigger>& trigger)
{
    // No trigger shows as an empty field, which reads as its placeholder's first choice.
    return trigger ? QString::fromStdString(trigger->text()) : QString();
}

} // namespace

RecordingSettingsDialog::RecordingSettingsDialog(const SamplerSettings& settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setWindowTitle(tr("Recording settings"));
    auto* form = new QFormLayout;
    const auto field = [&](const QString& label, const char* name, const QString& text, const QString& hint) {
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(QLatin1String(name));
        edit->setPlaceholderText(hint);
        edit->setClearButtonEnabled(true);
        // The clear button Qt adds has no name of its own: a screen reader would say "button".
        for (QToolButton* clear : edit->findChildren<QToolButton*>())
            clear->setAccessibleName(tr("Clear"));
        form->addRow(label, edit);
        // Every keystroke revalidates all fields and redoes the summary.
        connect(edit, &QLineEdit::textChanged, this, &RecordingSettingsDialog::check);
        return edit;
    };
    m_start = field(tr("&Start when:"), "start", triggerText(settings.trigger),
                    tr("at once, or 11:rise, 14:fall, data=0x2A/0xFF"));
    m_pre = field(tr("&Keep before it:"), "pre", timeText(settings.preNs), tr("nothing, or a time such as 10 ms"));
    m_duration = field(tr("Stop &after:"), "duration", timeText(settings.durationNs),
                       tr("by hand, or a time such as 2 s"));
    m_stop = field(tr("Stop &when:"), "stop", triggerText(settings.stopTrigger),
                   tr("by hand, or 11:fall, status=0x80/0x80"));
    m_maxGap = field(tr("&Gap over:"), "maxGap", timeText(settings.maxGapNs), tr("a time such as 1 ms"));

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_summary->setWordWrap(true);
    // Plain text, so what is typed into a field is shown as typed, never taken as markup.
    m_summary->setTextFormat(Qt::PlainText);
    // The fields set the dialog's width; the sentence wraps within it.
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(m_summary);
    column->addWidget(m_buttons);
    // The start field is made as wide as its placeholder plus 24 pixels, so the example triggers
    // show in full.
    m_start->setMinimumWidth(m_start->fontMetrics().horizontalAdvance(m_start->placeholderText()) + 24);
    // One check up front, so the summary and OK button already match the fields the dialog opened
    // with.
    check();
}

bool RecordingSettingsDialog::isAcceptable() const
{
    // OK's enabled state is check's verdict, so it also serves as the test of whether the fields
    // are acceptable.
    return m_buttons->button(QDialogButtonBox::Ok)->isEnabled();
}

// Reads every field; the first that makes no sense is named, else what will happen.
void RecordingSettingsDialog::check()
{
    // A fresh settings value; only the interval carries over, since no field sets it.
    SamplerSettings taken;
    taken.intervalNs = m_settings.intervalNs;
    QString problem;
    const auto trigger = [&](QLineEdit* edit, const QString& name, std::optional<Trigger>& into) {
        const std::string text = compact(edit->text());
        // An empty field keeps the default, and after a first problem no later field is parsed, so
        // only the first problem, in field order, is named.
        if (text.empty() || !problem.isEmpty())
            return;
        Trigger parsed;
        std::string error;
        if (parseTrigger(text, parsed, error))
            into = parsed;
        else
            problem = tr("%1 %2.").arg(name, QString::fromStdString(error));
    };
    const auto time = [&](QLineEdit* edit, const QString& name, const TimeRule& rule, std::int64_t& into) {
        const QByteArray text = edit->text().toUtf8();
        const std::string_view view(text.constData(), std::size_t(text.size()));
        // The text is trimmed here only to test for emptiness, so a field of spaces counts as
        // empty.
        if (text.trimmed().isEmpty() || !problem.isEmpty())
            return;
        if (const std::optional<std::int64_t> ns = parseTimeText(view, rule))
            into = *ns;
        else
            problem = tr("%1 %2.").arg(name, QString::fromStdString(timeRefusal(view, rule)));
    };
    trigger(m_start, tr("Start when:"), taken.trigger);
    time(m_pre, tr("Keep before it:"), PRE_TRIGGER_RULE, taken.preNs);
    time(m_duration, tr("Stop after:"), CAPTURE_DURATION_RULE, taken.durationNs);
    trigger(m_stop, tr("Stop when:"), taken.stopTrigger);
    // The gap defaults to 1 ms; it is set before parsing so an empty field keeps that default.
    taken.maxGapNs = 1'000'000;
    time(m_maxGap, tr("Gap over:"), MAX_GAP_RULE, taken.maxGapNs);
    if (problem.isEmpty() && taken.preNs > 0 && !taken.trigger)
        problem = tr("Keep before it: only with a trigger to start at.");
    // The pre field stays enabled while it holds a time even without a trigger, so the time can
    // still be cleared.
    m_pre->setEnabled(taken.trigger.has_value() || taken.preNs > 0);

    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
    if (!problem.isEmpty()) {
        m_summary->setText(breakable(problem));
        return;
    }
    // Only a fully valid set of fields replaces m_settings; a bad entry leaves the last good
    // settings in place.
    m_settings = taken;
    QString start = taken.trigger ? tr("The recording starts when %1").arg(QString::fromStdString(taken.trigger->describe()))
                                  : tr("The recording starts at once");
    if (taken.trigger && taken.preNs > 0)
        start += tr(", with the %1 before it").arg(QString::fromStdString(durationText(taken.preNs)));
    QStringList stops;
    if (taken.durationNs > 0)
        stops << (taken.trigger ? tr("%1 after the trigger") : tr("after %1"))
                     .arg(QString::fromStdString(durationText(taken.durationNs)));
    if (taken.stopTrigger)
        stops << tr("when %1").arg(QString::fromStdString(taken.stopTrigger->describe()));
    // With no trigger, a duration and no stop trigger, this reads "starts at once and stops after"
    // that duration, "or when you stop it".
    const QString stop = stops.isEmpty() ? tr("and stops when you stop it.") : tr("and stops %1, or when you stop it.").arg(stops.join(tr(" or ")));
    m_summary->setText(tr("%1 %2 A stretch of over %3 without a sample is marked as a gap.")
                           .arg(start, stop, QString::fromStdString(durationText(taken.maxGapNs))));
}
