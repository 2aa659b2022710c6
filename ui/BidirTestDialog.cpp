// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/BidirTestDialog.h"

#include "port/PortSession.h"
#include "ui_BidirTestDialog.h"

BidirTestDialog::BidirTestDialog(PortSession& session, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_ui(new Ui::BidirTestDialog)
{
    m_ui->setupUi(this);
    connect(m_ui->startButton, &QPushButton::clicked, this, &BidirTestDialog::accept);
    connect(m_ui->mainMenuButton, &QPushButton::clicked, this, &BidirTestDialog::reject);
}

void BidirTestDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt would hand the focus to the default button; the test button comes first.
    m_ui->startButton->setFocus();
}

BidirTestDialog::~BidirTestDialog()
{
    delete m_ui;
}

QString BidirTestDialog::resultText() const
{
    return m_ui->testResult->text();
}

void BidirTestDialog::accept()
{
    // A run that finds nothing must not keep the mode of an earlier one.
    m_foundMode = BIDIR_NONE;
    m_foundMode = runBidirTest(m_session, m_session.currentPort());
    m_ui->testResult->setText(
        m_foundMode == BIDIR_NONE
            ? tr("It seems the port doesn't support bidirectional mode.")
            : tr("It seems the port supports bidirectional mode %1.").arg(m_foundMode));
}

void BidirTestDialog::reject()
{
    done(m_foundMode);
}
