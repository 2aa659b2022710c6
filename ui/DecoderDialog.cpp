// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DecoderDialog.h"

#include "decode/ChannelGroups.h"
#include "decode/DecoderBackend.h"
#include "pins/PinMap.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Lists only the decoders that the backend can describe and that read pins. A decoder whose
// describe fails is left out without a word and its reason is dropped; with none left, the form
// stays empty and the problem label says so.
DecoderDialog::DecoderDialog(DecoderBackend& backend, const PinNames& names, QWidget* parent)
    : QDialog(parent)
    , m_backend(backend)
    , m_names(names)
{
    setWindowTitle(tr("Add decoder"));
    setObjectName(QStringLiteral("decoderDialog"));
    for (const std::string& id : backend.decoderIds()) {
        DecoderInfo info;
        std::string why;
        if (backend.describe(id, info, why) && info.readsPins())
            m_infos.push_back(std::move(info));
    }
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    m_decoders = new QComboBox(this);
    m_decoders->setObjectName(QStringLiteral("decoder"));
    for (const DecoderInfo& info : m_infos)
        m_decoders->addItem(QStringLiteral("%1 - %2").arg(QString::fromStdString(info.id), QString::fromStdString(info.longName)));
    top->addRow(tr("&Decoder:"), m_decoders);
    layout->addLayout(top);
    m_description = new QLabel(this);
    m_description->setWordWrap(true);
    layout->addWidget(m_description);
    m_form = new QFormLayout;
    layout->addLayout(m_form);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00020"));
    layout->addWidget(m_problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons = buttons;
    connect(buttons, &QDialogButtonBox::accepted, this, &DecoderDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DecoderDialog::reject);
    layout->addWidget(buttons);
    // Connected before the first choice, so picking spi at a non-zero index already builds the
    // form. The explicit showDecoder call below covers index 0, which the box holds from its first
    // addItem and so never reports as a change.
    connect(m_decoders, &QComboBox::currentIndexChanged, this, &DecoderDialog::showDecoder);
    if (!m_infos.empty()) {
        const auto spi = std::find_if(m_infos.begin(), m_infos.end(), [](const DecoderInfo& i) { return i.id == "spi"; });
        // The index is a position in m_infos, and the box's rows match m_infos one to one.
        m_decoders->setCurrentIndex(spi == m_infos.end() ? 0 : int(spi - m_infos.begin()));
        showDecoder(m_decoders->currentIndex());
    } else {
        m_problem->setText(tr("The decoder library lists no decoder that reads pins."));
    }
    m_decoders->setFocus(Qt::ActiveWindowFocusReason);
}

// The keyboard starts on the decoder's list, and it shows: styles draw the focus only
// once the keyboard has moved it, and a dialog opened from a menu is used by keyboard.
void DecoderDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        setAttribute(Qt::WA_KeyboardFocusChange);
        update();
    }
}

void DecoderDialog::showDecoder(int index)
{
    // Removing a row deletes its widgets, which would leave the pairs in m_channels and m_options
    // pointing at freed boxes, so they are cleared here too.
    while (m_form->rowCount() > 0)
        m_form->removeRow(0);
    m_channels.clear();
    m_options.clear();
    m_problem->clear();
    // An index outside m_infos, such as -1 from an empty box, leaves the form empty.
    if (index < 0 || index >= int(m_infos.size()))
        return;
    const DecoderInfo& info = m_infos[std::size_t(index)];
    const std::vector<std::string> group = requiredOneOf(info.id);
    QString description = QString::fromStdString(info.description);
    // Required channels plus a group get the combined note, either one alone gets its own line,
    // and neither gets no note.
    if (!info.channels.empty() && !group.empty())
        description += QLatin1Char('\n') + tr("A channel marked * needs a pin, and one at least of those marked +; the others may be left at (none).");
    else if (!info.channels.empty() || !group.empty())
        description += QLatin1Char('\n') + (group.empty() ? tr("A channel marked * needs a pin; the others may be left at (none).")
                                                          : tr("One at least of the channels marked + needs a pin; the others may be left at (none)."));
    m_description->setText(description);
    const auto addChannel = [&](const DecoderChannel& channel, bool optional) {
        // Grouped only changes the mark of an optional channel; a required one is always marked *
        // whatever its group.
        const bool grouped = std::find(group.begin(), group.end(), channel.id) != group.end();
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromStdString(channel.id));
        // The item data is the pin: 0 for (none) and 1 up to LAST_SIGNAL_PIN for the others, so
        // requestText and accept treat data above 0 as chosen.
        if (optional)
            box->addItem(tr("(none)"), 0);
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
            box->addItem(QStringLiteral("%1 %2").arg(pin).arg(QString::fromStdString(m_names.name(pin))), pin);
        box->setToolTip(QString::fromStdString(channel.description));
        // A guess that differs for each channel, so that OK works at once on a clock and data.
        if (!optional)
            box->setCurrentIndex(std::min(int(m_channels.size()) + 1, LAST_SIGNAL_PIN - 1));
        m_form->addRow(QStringLiteral("%1%2 (%3):")
                           .arg(QString::fromStdString(channel.name),
                                optional ? (grouped ? QStringLiteral("+") : QString()) : QStringLiteral("*"),
                                QString::fromStdString(channel.description)),
                       box);
        // Kept in form order, required channels then optional ones; the tab order and the request
        // text follow that order.
        m_channels.emplace_back(QString::fromStdString(channel.id), box);
    };
    for (const DecoderChannel& channel : info.channels)
        addChannel(channel, false);
    for (const DecoderChannel& channel : info.optionalChannels)
        addChannel(channel, true);
    for (const DecoderOption& option : info.options) {
        QWidget* field = nullptr;
        // An option with listed values gets a fixed list, and a default that is not in the list
        // leaves the first value chosen; any other option gets a text field holding its default.
        if (!option.values.empty()) {
            auto* box = new QComboBox(this);
            for (const std::string& value : option.values)
                box->addItem(QString::fromStdString(value));
            box->setCurrentText(QString::fromStdString(option.defaultValue));
            field = box;
        } else {
            auto* edit = new QLineEdit(QString::fromStdString(option.defaultValue), this);
            field = edit;
        }
        field->setObjectName(QString::fromStdString(option.id));
        field->setToolTip(QString::fromStdString(option.description));
        m_form->addRow(QStringLiteral("%1:").arg(QString::fromStdString(option.description)), field);
        // m_options keeps the index of info.options, which requestText relies on to find each
        // default.
        m_options.emplace_back(QString::fromStdString(option.id), field);
    }
    // Tab goes down the form as it reads, then to the buttons: the rows are made after them.
    QWidget* previous = m_decoders;
    const auto next = [&](QWidget* widget) {
        setTabOrder(previous, widget);
        previous = widget;
    };
    for (const auto& [id, box] : m_channels)
        next(box);
    for (const auto& [id, field] : m_options)
        next(field);
    for (QAbstractButton* button : m_buttons->buttons())
        next(button);
}

QComboBox* DecoderDialog::channelBox(const QString& channel) const
{
    for (const auto& [id, box] : m_channels) {
        if (id == channel)
            return box;
    }
    return nullptr;
}

QWidget* DecoderDialog::optionField(const QString& option) const
{
    for (const auto& [id, field] : m_options) {
        if (id == option)
            return field;
    }
    return nullptr;
}

QString DecoderDialog::requestText() const
{
    const int index = m_decoders->currentIndex();
    if (index < 0 || index >= int(m_infos.size()))
        return {};
    const DecoderInfo& info = m_infos[std::size_t(index)];
    QString text = QString::fromStdString(info.id);
    for (const auto& [id, box] : m_channels) {
        // A channel left at (none) adds nothing: a channel a on pin 4 and b at (none) yield only
        // :a=4.
        const int pin = box->currentData().toInt();
        if (pin > 0)
            text += QStringLiteral(":%1=%2").arg(id).arg(pin);
    }
    // Only what differs from the defaults, as a person would type it.
    for (std::size_t i = 0; i < m_options.size(); ++i) {
        const auto& [id, field] = m_options[i];
        // qobject_cast tells a list from a text field. Text is trimmed, so a field holding the
        // default with spaces around it adds nothing.
        const QString value = qobject_cast<QComboBox*>(field) ? static_cast<QComboBox*>(field)->currentText()
                                                              : static_cast<QLineEdit*>(field)->text().trimmed();
        if (value != QString::fromStdString(info.options[i].defaultValue))
            text += QStringLiteral(":%1=%2").arg(id, value);
    }
    return text;
}

void DecoderDialog::accept()
{
    // Each check runs only if the one before passed: parsing the text, then the channel groups
    // over the channels given a pin, then planning against the backend. The first failure leaves
    // its message in error.
    std::string error;
    DecoderRequest request;
    DecoderPlan plan;
    std::vector<std::string> given;
    for (const auto& [id, box] : m_channels) {
        if (box->currentData().toInt() > 0)
            given.push_back(id.toStdString());
    }
    const int index = m_decoders->currentIndex();
    const std::string decoder = index >= 0 && index < int(m_infos.size()) ? m_infos[std::size_t(index)].id : std::string();
    const bool parsed = parseDecoderRequest(requestText().toStdString(), request, error);
    const bool grouped = parsed && checkChannelGroups(decoder, given, error);
    if (!grouped || !planDecoder(m_backend, request, plan, error)) {
        QString why = QString::fromStdString(error);
        // The prefix that the shared messages carry for the command line is taken out, so the
        // label reads as the dialog's own.
        why.remove(QStringLiteral("--decode: "));
        m_problem->setText(why);
        // The keyboard goes where the mistake can be mended: the group's first channel.
        if (parsed && !grouped) {
            if (QComboBox* box = channelBox(QString::fromStdString(requiredOneOf(decoder).front())))
                box->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    // The request is stored, and the dialog closed, only when every check has passed; on failure
    // m_request keeps its earlier value.
    m_request = request;
    QDialog::accept();
}
