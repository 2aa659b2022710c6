// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/PortSelectDialog.h"

#include "ui_PortSelectDialog.h"

PortSelectDialog::PortSelectDialog(const PortSession& session, QWidget* parent)
    : QDialog(parent)
    , m_ui(new Ui::PortSelectDialog)
    , m_selected(session.currentPort())
{
    m_ui->setupUi(this);
    // The prompt names the list for a screen reader.
    m_ui->portList->setAccessibleName(m_ui->promptText->text());
    connect(m_ui->okButton, &QPushButton::clicked, this, &PortSelectDialog::accept);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &PortSelectDialog::reject);

    // Table order, as discovery found them; the current port comes up selected.
    for (int i = 0; i < session.portCount(); ++i) {
        const PortAddress base = session.portAt(i).base;
        m_bases.push_back(base);
        m_ui->portList->addItem(tr("Port %1: %2").arg(i + 1).arg(QString::number(base, 16).toUpper()));
        if (base == session.currentPort())
            m_ui->portList->setCurrentRow(i);
    }
}

PortSelectDialog::~PortSelectDialog()
{
    delete m_ui;
}

QListWidget* PortSelectDialog::portList() const
{
    return m_ui->portList;
}

void PortSelectDialog::accept()
{
    // The selection, not the current item: a list that merely had the focus has a
    // current item without anything being chosen.
    const QList<QListWidgetItem*> selected = m_ui->portList->selectedItems();
    if (!selected.isEmpty())
        m_selected = m_bases[static_cast<std::size_t>(m_ui->portList->row(selected.first()))];
    QDialog::accept();
}
