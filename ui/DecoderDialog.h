// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decode/DecoderInfo.h"
#include "decode/DecoderRequest.h"
#include "pins/PinNames.h"

#include <QDialog>
#include <vector>

class DecoderBackend;
class QComboBox;
class QDialogButtonBox;
class QFormLayout;
class QLabel;
class QLineEdit;

// Adds a decoder to the timeline: the decoders that read pins, and for the one chosen
// its channels (each given a signal pin, or none for an optional one) and options, as
// the library describes them. OK checks the whole against the library, as --decode
// does, and stays open with the reason when it does not fit: also a decoder left
// without one at least of a group of channels (spi: miso or mosi), which the library
// would refuse only once decoding began.
class DecoderDialog final : public QDialog {
    Q_OBJECT
public:
    DecoderDialog(DecoderBackend& backend, const PinNames& names, QWidget* parent = nullptr);

    // What was chosen, in the form of --decode ("spi:clk=2:mosi=3").
    QString requestText() const;
    const DecoderRequest& request() const { return m_request; }

    // For tests and the keyboard: the widgets.
    QComboBox* decoderBox() const { return m_decoders; }
    QComboBox* channelBox(const QString& channel) const;
    QWidget* optionField(const QString& option) const;
    QLabel* problemLabel() const { return m_problem; }

    void accept() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void showDecoder(int index);

    DecoderBackend& m_backend;
    PinNames m_names;
    std::vector<DecoderInfo> m_infos;
    QComboBox* m_decoders = nullptr;
    QLabel* m_description = nullptr;
    QFormLayout* m_form = nullptr;
    QLabel* m_problem = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
    std::vector<std::pair<QString, QComboBox*>> m_channels;
    std::vector<std::pair<QString, QWidget*>> m_options;
    DecoderRequest m_request;
};
