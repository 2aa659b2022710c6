// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class PortSession;

namespace Ui {
class AboutDialog;
}

// Name, version, logo and a few pin discs; OK, Esc or the close box end it.
class AboutDialog final : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(const PortSession* session = nullptr, QWidget* parent = nullptr);
    ~AboutDialog() override;

private:
    Ui::AboutDialog* m_ui;
};
