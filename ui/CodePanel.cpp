// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CodePanel.h"

#include "port/PulseTimer.h"
#include "port/SteadyClock.h"
#include "port/ValueText.h"
#include "ui/RegisterPoller.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The window waits for a pulse to end: a second at most.
constexpr int MAX_WIDTH_MS = 1000;

std::optional<std::uint8_t> byteFrom(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return parseByteText(std::string_view(utf8.constData(), utf8.size()));
}

QString refusal(const QString& text, const char* noun)
{
    const QByteArray utf8 = text.toUtf8();
    return QString::fromStdString(byteRefusal(std::string_view(utf8.constData(), utf8.size()), noun));
}

QString byteShown(std::uint8_t value)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromStdString(byteHex(value))).arg(value);
}

} // namespace

CodePanel::CodePanel(PortSession& session, RegisterPoller* poller, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_data(new QLineEdit(this))
    , m_code(new QLineEdit(this))
    , m_width(new QSpinBox(this))
    , m_send(new QPushButton(tr("&Send code"), this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("codePanel"));
    // Opaque, so that a new byte in the field repaints the panel and not the whole window.
    setAutoFillBackground(true);
    m_data->setObjectName(QStringLiteral("dataByte"));
    m_data->setToolTip(tr("The data register (pins 2-9) as a byte: type 42, 0x2A or 0b101010 and press Enter"));
    m_data->setMaxLength(10);
    m_code->setObjectName(QStringLiteral("code"));
    m_code->setText(QStringLiteral("1"));
    m_code->setMaxLength(10);
    m_code->setToolTip(tr("The event code to send, 0-255"));
    m_width->setObjectName(QStringLiteral("width"));
    m_width->setRange(1, MAX_WIDTH_MS);
    m_width->setValue(8);
    m_width->setSuffix(tr(" ms"));
    m_width->setToolTip(tr("How long the code stays on the data lines"));
    // The suffix is no name: a screen reader would say only "spin box".
    m_width->setAccessibleName(tr("Code width"));
    m_send->setObjectName(QStringLiteral("sendCode"));
    m_status->setObjectName(QStringLiteral("codeStatus"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Selectable, but no stop for the keyboard or a click: empty, it would take the
    // focus and a screen reader would announce nothing.
    m_status->setFocusPolicy(Qt::NoFocus);

    const int byteWidth = m_data->fontMetrics().horizontalAdvance(QStringLiteral("0b00000000")) + 16;
    m_data->setMaximumWidth(byteWidth);
    m_code->setMaximumWidth(byteWidth);
    // However narrow the window, a byte in hexadecimal shows whole.
    const int shortByteWidth = m_data->fontMetrics().horizontalAdvance(QStringLiteral("0xFF0")) + 16;
    m_data->setMinimumWidth(shortByteWidth);
    m_code->setMinimumWidth(shortByteWidth);
    auto* row = new QHBoxLayout;
    auto* dataLabel = new QLabel(tr("&Data:"), this);
    dataLabel->setBuddy(m_data);
    // Not Alt+O: that opens the Options menu.
    auto* codeLabel = new QLabel(tr("&Code:"), this);
    codeLabel->setBuddy(m_code);
    row->addWidget(dataLabel);
    row->addWidget(m_data);
    row->addSpacing(12);
    row->addWidget(codeLabel);
    row->addWidget(m_code);
    row->addWidget(m_width);
    row->addWidget(m_send);
    row->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 2);
    column->addLayout(row);
    column->addWidget(m_status);

    m_data->installEventFilter(this);
    connect(m_data, &QLineEdit::returnPressed, this, &CodePanel::applyData);
    connect(m_code, &QLineEdit::returnPressed, this, &CodePanel::sendCode);
    connect(m_send, &QPushButton::clicked, this, &CodePanel::sendCode);
    if (poller)
        connect(poller, &RegisterPoller::polled, this, &CodePanel::follow);
    m_shown = m_session.shadows().data;
    m_input = m_session.direction().input;
    showData(m_shown);
    m_data->setReadOnly(m_input);
    m_send->setEnabled(!m_input);
}

bool CodePanel::eventFilter(QObject* watched, QEvent* event)
{
    // Esc in the Data field takes back what was typed: the register's value shows again.
    if (watched == m_data && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !m_data->isReadOnly()) {
        const QString shown = QString::fromStdString(byteHex(m_shown));
        if (m_data->text() != shown) {
            m_data->setText(shown);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CodePanel::showData(std::uint8_t value)
{
    m_shown = value;
    if (!m_data->hasFocus() || m_data->isReadOnly())
        m_data->setText(QString::fromStdString(byteHex(value)));
}

void CodePanel::showProblem(const QString& text)
{
    m_status->setText(QStringLiteral("<span style='color:#C00000'>%1</span>").arg(text.toHtmlEscaped()));
}

void CodePanel::follow()
{
    const bool input = m_session.direction().input;
    if (input != m_input) {
        m_input = input;
        m_data->setReadOnly(input);
        m_send->setEnabled(!input);
        m_status->setText(input ? tr("Data lines are inputs: received codes show here.") : QString());
    }
    const std::uint8_t value = m_session.shadows().data;
    if (value == m_shown)
        return;
    // The poll sees a code only if it lasts past a tick (50 ms); shorter ones need watch --bytes.
    if (input)
        m_status->setText(tr("Received %1 (was %2)").arg(byteShown(value), byteShown(m_shown)));
    showData(value);
}

void CodePanel::applyData()
{
    if (m_session.direction().input)
        return;
    const std::optional<std::uint8_t> value = byteFrom(m_data->text());
    if (!value) {
        showProblem(tr("%1; nothing written.").arg(refusal(m_data->text(), "a byte")));
        return;
    }
    m_session.shadows().data = *value;
    m_session.writeRegister(DATA_REGISTER, *value);
    m_shown = *value;
    m_data->setText(QString::fromStdString(byteHex(*value)));
    m_status->setText(tr("Data register set to %1.").arg(byteShown(*value)));
    emit dataWritten();
}

void CodePanel::sendCode()
{
    if (m_session.direction().input)
        return;
    const std::optional<std::uint8_t> code = byteFrom(m_code->text());
    if (!code) {
        showProblem(tr("%1; nothing sent.").arg(refusal(m_code->text(), "a code")));
        return;
    }
    // The window knows what the data register holds: that is the value to come back to.
    const std::uint8_t rest = m_session.shadows().data;
    if (*code == rest) {
        showProblem(tr("The data lines hold %1 already: sent, the code would change no line; nothing sent.")
                        .arg(byteShown(rest)));
        return;
    }
    const std::int64_t width = std::int64_t{m_width->value()} * 1'000'000;
    narrowTimerSlack();
    PulseTimer timer(m_session, m_session.currentPort(), rest);
    const PulseResult result = timer.pulse(*code, width, steadyNowNs());
    m_status->setText(tr("Sent %1: width %2 ms (asked %3 ms), then %4 again.")
                          .arg(byteShown(*code), QString::fromStdString(millisecondsText(result.widthNs)))
                          .arg(m_width->value())
                          .arg(QString::fromStdString(byteHex(rest))));
}
