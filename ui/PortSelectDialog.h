// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "port/PortSession.h"

#include <QDialog>
#include <vector>

namespace Ui {
class PortSelectDialog;
}

class QListWidget;

// Lists the ports of the session with the current one selected; OK ends it with the
// port chosen (the current one when nothing is selected). It changes nothing itself.
class PortSelectDialog final : public QDialog {
    Q_OBJECT
public:
    explicit PortSelectDialog(const PortSession& session, QWidget* parent = nullptr);
    ~PortSelectDialog() override;

    QListWidget* portList() const;

    PortAddress selectedPort() const { return m_selected; }
    void accept() override;

private:
    Ui::PortSelectDialog* m_ui;
    std::vector<PortAddress> m_bases;
    PortAddress m_selected;
};
