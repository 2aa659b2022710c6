// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CodePanel.h"

#include "port/PulseTimer.h"
#include "port/SteadyClock.h"
#include "text/ValueText.h"
#include "ui/PortController.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <memory>

namespace {

// A pulse runs on a worker, but the port is busy until it ends: a second at most.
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

CodePanel::CodePanel(PortController& port, QWidget* parent)
    : QWidget(parent)
    , m_port(port)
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
    connect(&m_port, &PortController::registersChanged, this, &CodePanel::follow);
    connect(&m_port, &PortController::directionChanged, this, &CodePanel::follow);
    connect(&m_port, &PortController::busyChanged, this, [this](bool busy) { m_send->setEnabled(!busy && !m_input); });
    m_shown = m_port.shadows().data;
    m_input = m_port.direction().input;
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
    const bool input = m_port.direction().input;
    if (input != m_input) {
        m_input = input;
        m_data->setReadOnly(input);
        m_send->setEnabled(!input && !m_port.isBusy());
        m_status->setText(input ? tr("Data lines are inputs: received codes show here.") : QString());
    }
    const std::uint8_t value = m_port.shadows().data;
    if (value == m_shown)
        return;
    // The poll sees a code only if it lasts past a tick (50 ms); shorter ones need watch --bytes.
    if (input)
        m_status->setText(tr("Received %1 (was %2)").arg(byteShown(value), byteShown(m_shown)));
    showData(value);
}

void CodePanel::applyData()
{
    if (m_port.direction().input)
        return;
    const std::optional<std::uint8_t> value = byteFrom(m_data->text());
    if (!value) {
        showProblem(tr("%1; nothing written.").arg(refusal(m_data->text(), "a byte")));
        return;
    }
    if (!m_port.writeData(*value)) {
        showProblem(tr("The port is busy with a code; nothing written."));
        return;
    }
    m_data->setText(QString::fromStdString(byteHex(*value)));
    m_status->setText(tr("Data register set to %1.").arg(byteShown(*value)));
}

void CodePanel::sendCode()
{
    if (m_port.direction().input || m_port.isBusy())
        return;
    const std::optional<std::uint8_t> code = byteFrom(m_code->text());
    if (!code) {
        showProblem(tr("%1; nothing sent.").arg(refusal(m_code->text(), "a code")));
        return;
    }
    // The window knows what the data register holds: that is the value to come back to.
    const std::uint8_t rest = m_port.shadows().data;
    if (*code == rest) {
        showProblem(tr("The data lines hold %1 already: sent, the code would change no line; nothing sent.")
                        .arg(byteShown(rest)));
        return;
    }
    const int widthMs = m_width->value();
    auto result = std::make_shared<PulseResult>();
    PortSession& session = m_port.session();
    const PortAddress base = session.currentPort();
    // Not held: a recording's sampler is meant to see the pulse.
    const bool started = m_port.runOnWorker(
        [&session, base, rest, widthMs, result, value = *code] {
            narrowTimerSlack(); // this thread's own, not the window's
            PulseTimer timer(session, base, rest);
            *result = timer.pulse(value, std::int64_t{widthMs} * 1'000'000, steadyNowNs());
        },
        [this, code = *code, widthMs, rest, result] { showSent(code, widthMs, rest, *result); });
    if (!started) {
        showProblem(tr("The port is busy with a code; nothing sent."));
        return;
    }
    m_status->setText(tr("Sending %1...").arg(byteShown(*code)));
}

void CodePanel::showSent(std::uint8_t code, int widthMs, std::uint8_t rest, const PulseResult& result)
{
    m_status->setText(tr("Sent %1: width %2 ms (asked %3 ms), then %4 again.")
                          .arg(byteShown(code), QString::fromStdString(millisecondsText(result.widthNs)))
                          .arg(widthMs)
                          .arg(QString::fromStdString(byteHex(rest))));
    emit codeSent();
}
