// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pins/PinNames.h"
#include "recording/RecordingReader.h"

#include <QDialog>
#include <string>
#include <unordered_map>
#include <vector>

class QComboBox;
class QTableWidget;

// Which pin each 1-bit wire of another program's VCD stands for: a row per wire, its
// name and a choice of "not shown", the 17 signal pins and "gap". The choice starts
// from what the names matched or what was chosen for this file before.
class WireMapDialog final : public QDialog {
    Q_OBJECT
public:
    WireMapDialog(const QString& file, const std::vector<RecordingReader::Wire>& wires, const PinNames& names,
                  QWidget* parent = nullptr);

    // The wires chosen: id to pin (1-17), -1 for the gap wire.
    std::unordered_map<std::string, int> pins() const;
    int rows() const;
    QComboBox* pinChoice(int row) const;

private:
    void checkTwice();

    std::vector<std::string> m_ids;
    QTableWidget* m_table = nullptr;
    class QLabel* m_note = nullptr;
    class QPushButton* m_ok = nullptr;
};
