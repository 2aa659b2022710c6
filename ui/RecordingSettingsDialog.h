// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "capture/Sampler.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

// When File > Record to file starts and stops writing: at once or at a trigger (a pin
// that rises or falls, a register value under a mask), with some time kept from
// before it; by hand, after a time, or at a stop trigger; and how long a stretch
// without a sample counts as a gap. The fields take what watch takes on the command
// line; OK is offered only while every field makes sense.
class RecordingSettingsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit RecordingSettingsDialog(const SamplerSettings& settings, QWidget* parent = nullptr);

    // The settings as entered; the sampling interval is the one given.
    SamplerSettings settings() const { return m_settings; }

    QLineEdit* startField() const { return m_start; }
    QLineEdit* preField() const { return m_pre; }
    QLineEdit* durationField() const { return m_duration; }
    QLineEdit* stopField() const { return m_stop; }
    QLineEdit* maxGapField() const { return m_maxGap; }
    // What the settings do, or why they cannot be taken.
    QLabel* summary() const { return m_summary; }
    bool isAcceptable() const;

private:
    void check();

    SamplerSettings m_settings;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_pre = nullptr;
    QLineEdit* m_duration = nullptr;
    QLineEdit* m_stop = nullptr;
    QLineEdit* m_maxGap = nullptr;
    QLabel* m_summary = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
