// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/WireMapDialog.h"

#include "pins/PinMap.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The combo box's entries: none, the signal pins, the gap wire; their data is the pin.
constexpr int NONE = 0;
// The gap entry's data is -1, so it cannot be mistaken for NONE (0) or for a pin from 1 to
// LAST_SIGNAL_PIN; pins() hands this -1 out for the gap wire.
constexpr int GAP = -1;

} // namespace

WireMapDialog::WireMapDialog(const QString& file, const std::vector<RecordingReader::Wire>& wires, const PinNames& names,
                             QWidget* parent)
    : QDialog(parent)
{
    // The title shows only the file's name, not its folder.
    setWindowTitle(tr("Wires of %1").arg(QFileInfo(file).fileName()));
    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("This recording was written by another program. Choose the pin each of its "
                                "wires stands for; wires left at \"not shown\" are passed over."),
                             this);
    intro->setWordWrap(true);
    column->addWidget(intro);
    m_table = new QTableWidget(this);
    m_table->setColumnCount(2);
    m_table->setHorizontalHeaderLabels({tr("Wire"), tr("Pin")});
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->verticalHeader()->hide();
    m_table->setAccessibleName(tr("Wires and their pins"));
    for (const RecordingReader::Wire& wire : wires) {
        // Only 1-bit wires get a row, so a row number need not match the wire's index in wires.
        // m_ids is appended in step with the rows, and that keeps id and row aligned.
        if (wire.width != 1)
            continue;
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        auto* name = new QTableWidgetItem(QString::fromStdString(wire.name));
        name->setFlags(Qt::ItemIsEnabled);
        m_table->setItem(row, 0, name);
        auto* choice = new QComboBox(m_table);
        choice->setAccessibleName(tr("Pin of %1").arg(QString::fromStdString(wire.name)));
        choice->addItem(tr("not shown"), NONE);
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
            choice->addItem(tr("pin %1 (%2)").arg(pin).arg(QString::fromStdString(names.name(pin))), pin);
        choice->addItem(tr("gap (no samples while high)"), GAP);
        // findData gives -1 when wire.pin matches no entry's data, and max turns that into index
        // 0, "not shown". Entries are: not shown at 0, pins 1 to LAST_SIGNAL_PIN at their own
        // index, then the gap last. So wire.pin 3 selects index 3, and -1 selects the gap.
        choice->setCurrentIndex(std::max(0, choice->findData(wire.pin)));
        connect(choice, &QComboBox::currentIndexChanged, this, &WireMapDialog::checkTwice);
        m_table->setCellWidget(row, 1, choice);
        m_ids.push_back(wire.id);
    }
    column->addWidget(m_table);
    m_note = new QLabel(this);
    m_note->setWordWrap(true);
    column->addWidget(m_note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    resize(520, 420);
    // The first check disables OK at once when the preset choices already clash or choose no pin.
    checkTwice();
}

int WireMapDialog::rows() const
{
    return m_table->rowCount();
}

QComboBox* WireMapDialog::pinChoice(int row) const
{
    return qobject_cast<QComboBox*>(m_table->cellWidget(row, 1));
}

// One wire a pin, and at least one pin: else OK waits.
void WireMapDialog::checkTwice()
{
    std::vector<int> seen;
    QString problem;
    for (int row = 0; row < rows(); ++row) {
        const int pin = pinChoice(row)->currentData().toInt();
        if (pin == NONE)
            continue;
        // A later duplicate overwrites an earlier message, so the last clash is the one reported.
        // With rows choosing 2, 5, 2, the note reads "Two wires are pin 2".
        if (std::find(seen.begin(), seen.end(), pin) != seen.end())
            problem = pin == GAP ? tr("Two wires are the gap; choose one.") : tr("Two wires are pin %1; choose one.").arg(pin);
        seen.push_back(pin);
    }
    // Only a positive pin counts here. A gap wire alone, or a table with no rows, leaves seen
    // without a pin and keeps OK disabled.
    if (problem.isEmpty() && std::none_of(seen.begin(), seen.end(), [](int pin) { return pin > 0; }))
        problem = tr("Choose a pin for one wire at least.");
    m_note->setText(problem);
    m_ok->setEnabled(problem.isEmpty());
}

std::unordered_map<std::string, int> WireMapDialog::pins() const
{
    std::unordered_map<std::string, int> out;
    for (int row = 0; row < rows(); ++row) {
        const int pin = pinChoice(row)->currentData().toInt();
        // Rows at "not shown" are left out. The key is the wire's id, found at the same index in
        // m_ids as its row.
        if (pin != NONE)
            out[m_ids[std::size_t(row)]] = pin;
    }
    return out;
}
