// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PortTestDialog.h"

#include <QPointer>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Row colours for a passed and a failed wire. Both cells get black text so it stays readable on
// these pale backgrounds whatever the style's text colour.
const QColor PASSED(0xC8, 0xF0, 0xC8);
const QColor FAILED(0xF8, 0xC8, 0xC8);

} // namespace

PortTestDialog::PortTestDialog(Runner runner, QWidget* parent)
    : QDialog(parent)
    , m_runner(std::move(runner))
    , m_plug(new QComboBox(this))
    , m_results(new QTableWidget(0, 2, this))
    , m_summary(new QLabel(this))
    , m_restored(new QLabel(this))
{
    setWindowTitle(tr("Port test"));

    auto* warning = new QLabel(
        tr("Plug a loopback plug into the port and unplug every other device before you start: "
           "the test drives the plug's output pins."),
        this);
    warning->setObjectName(QStringLiteral("warning"));
    warning->setWordWrap(true);

    m_plug->setObjectName(QStringLiteral("plug"));
    // One entry per profile in table order, so the combo's index is an index into plugProfiles()
    // in start().
    for (const PlugProfile& profile : plugProfiles())
        m_plug->addItem(QStringLiteral("%1: %2").arg(QString::fromLatin1(profile.name.data(), profile.name.size()),
                                                      QString::fromLatin1(profile.description.data(),
                                                                          profile.description.size())));
    auto* start = new QPushButton(tr("Start"), this);
    start->setObjectName(QStringLiteral("startButton"));
    start->setDefault(true);
    connect(start, &QPushButton::clicked, this, &PortTestDialog::start);
    m_startButton = start;
    auto* choice = new QHBoxLayout;
    choice->addWidget(new QLabel(tr("Plug:"), this));
    choice->addWidget(m_plug, 1);
    choice->addWidget(start);
    m_timingButton = new QPushButton(tr("Measure timing"), this);
    m_timingButton->setObjectName(QStringLiteral("timingButton"));
    m_timingButton->setToolTip(tr("With the standard plug: how long a write takes to reach an input, and how exact "
                                  "an 8 ms pulse is"));
    // Hidden until setTimingRunner supplies a runner.
    m_timingButton->hide();
    connect(m_timingButton, &QPushButton::clicked, this, &PortTestDialog::measureTiming);
    choice->addWidget(m_timingButton);

    m_results->setObjectName(QStringLiteral("results"));
    m_results->setHorizontalHeaderLabels({tr("Wire"), tr("Result")});
    m_results->verticalHeader()->hide();
    m_results->horizontalHeader()->setStretchLastSection(true);
    // The table only shows results: it cannot be edited, selected or focused.
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->setSelectionMode(QAbstractItemView::NoSelection);
    m_results->setFocusPolicy(Qt::NoFocus);
    m_summary->setObjectName(QStringLiteral("summary"));
    m_restored->setObjectName(QStringLiteral("restored"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(warning);
    layout->addLayout(choice);
    layout->addWidget(m_results, 1);
    layout->addWidget(m_summary);
    layout->addWidget(m_restored);
    layout->addWidget(buttons);
    resize(460, 400);
}

QString PortTestDialog::summaryText() const
{
    return m_summary->text();
}

void PortTestDialog::start()
{
    const PlugProfile& profile = plugProfiles()[static_cast<std::size_t>(m_plug->currentIndex())];
    // The runner does the whole run before returning. The table is rebuilt from its report each
    // time, so an earlier run's rows do not linger.
    const SelfTestReport report = m_runner(profile.wires);

    m_results->setRowCount(static_cast<int>(report.wires.size()));
    for (int row = 0; row < m_results->rowCount(); ++row) {
        const WireResult& wire = report.wires[static_cast<std::size_t>(row)];
        auto* name = new QTableWidgetItem(QString::fromStdString(wireName(wire.wire)));
        auto* reason = new QTableWidgetItem(QString::fromStdString(wire.reason()));
        for (QTableWidgetItem* item : {name, reason}) {
            // Both cells of a row share the verdict colour, so a failure stands out along the
            // whole row.
            item->setBackground(wire.passed() ? PASSED : FAILED);
            item->setForeground(Qt::black);
        }
        m_results->setItem(row, 0, name);
        m_results->setItem(row, 1, reason);
    }
    m_results->resizeColumnToContents(0);
    m_summary->setText(QString::fromStdString(report.summary()));
    // The note on what was restored is set after every run, alongside the summary.
    m_restored->setText(QString::fromLatin1(SELF_TEST_RESTORED));
}

void PortTestDialog::setTimingRunner(TimingRunner runner)
{
    m_timingRunner = std::move(runner);
    // The button shows only while a runner is set; an empty function hides it again.
    m_timingButton->setVisible(static_cast<bool>(m_timingRunner));
}

void PortTestDialog::measureTiming()
{
    // A click while a run is under way, or with no runner, does nothing.
    if (!m_timingRunner || m_measuring)
        return;
    // Both buttons are off before the runner is called, because done may come back later, after
    // this method has returned.
    m_measuring = true;
    m_timingButton->setEnabled(false);
    m_startButton->setEnabled(false);
    m_summary->setText(tr("Measuring..."));
    // The callback holds a QPointer: if the dialog is gone when done comes, the report is dropped
    // instead of reaching a destroyed widget.
    const bool started = m_timingRunner([dialog = QPointer<PortTestDialog>(this)](const TimingReport& report) {
        if (dialog)
            dialog->showTiming(report);
    });
    // A runner that could not start calls no done, so the buttons and flag are put back here.
    if (!started) {
        m_measuring = false;
        m_timingButton->setEnabled(true);
        m_startButton->setEnabled(true);
        m_summary->setText(tr("The port is busy; try again in a moment."));
    }
}

void PortTestDialog::showTiming(const TimingReport& report)
{
    m_measuring = false;
    m_timingButton->setEnabled(true);
    m_startButton->setEnabled(true);
    std::vector<std::string> lines = formatTimingReport(report);
    // The last line says what was restored; it has a label of its own.
    m_restored->setText(QString::fromStdString(lines.back()));
    lines.pop_back();
    QStringList shown;
    for (const std::string& line : lines)
        shown << QString::fromStdString(line);
    // The timing text runs to several lines, so the summary wraps from now on.
    m_summary->setWordWrap(true);
    m_summary->setText(shown.join(QLatin1Char('\n')));
}

void PortTestDialog::reject()
{
    // Both the Close button and Escape end up here; closing is refused until showTiming has
    // cleared the flag.
    if (m_measuring)
        return;
    QDialog::reject();
}
