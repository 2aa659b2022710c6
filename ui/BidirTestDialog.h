// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/Bidirectional.h"
#include <QDialog>

class PortSession;

namespace Ui {
class BidirTestDialog;
}

// Explains the bidirectional test and runs it on the current port as often as the
// user asks; ends with the mode found by the last run (0 when none, or never run).
class BidirTestDialog final : public QDialog {
    Q_OBJECT
public:
    explicit BidirTestDialog(PortSession& session, QWidget* parent = nullptr);
    ~BidirTestDialog() override;

    BidirMode foundMode() const { return m_foundMode; }
    QString resultText() const;

    // "Start the test": runs the test and stays open.
    void accept() override;
    // "Main Menu", Esc and the close box: end with the mode found.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    PortSession& m_session;
    Ui::BidirTestDialog* m_ui;
    BidirMode m_foundMode = BIDIR_NONE;
};
