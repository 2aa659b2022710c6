// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/TimelineView.h"

#include "capture/CaptureStore.h"
#include "pins/PinMap.h"
#include "port/SteadyClock.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>
#include <algorithm>

namespace {

constexpr std::int64_t MIN_SPAN_NS = 10'000;            // 10 us across
constexpr std::int64_t MAX_SPAN_NS = 600'000'000'000;   // 10 minutes across
constexpr int READOUT_LINES = 1;

} // namespace

TimelineView::TimelineView(QWidget* parent)
    : QWidget(parent)
    , m_clock(steadyNowNs)
{
    setObjectName(QStringLiteral("timeline"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(tr("Timeline"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize TimelineView::sizeHint() const
{
    return {600, rowHeight() * (LAST_SIGNAL_PIN + READOUT_LINES) + 8};
}

int TimelineView::rowHeight() const
{
    return fontMetrics().height() + 2;
}

int TimelineView::tracesWidth() const
{
    return std::max(1, width() - m_labelWidth - 4);
}

void TimelineView::setStore(const CaptureStore* store, std::int64_t zeroNs)
{
    m_store = store;
    m_zeroNs = zeroNs;
    m_cursorA.reset();
    m_cursorB.reset();
    updateTimer();
    update();
}

void TimelineView::setPinNames(const PinNames& names)
{
    m_names = names;
    update();
}

std::int64_t TimelineView::endNs() const
{
    return m_paused ? m_pausedEndNs : m_clock();
}

void TimelineView::setPaused(bool paused)
{
    if (paused && !m_paused)
        m_pausedEndNs = m_clock();
    m_paused = paused;
    updateTimer();
    update();
}

void TimelineView::updateTimer()
{
    if (m_store && !m_paused && isVisible())
        m_timer.start(REFRESH_MS, this);
    else
        m_timer.stop();
}

void TimelineView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateTimer();
}

void TimelineView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updateTimer();
}

void TimelineView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer.timerId())
        update();
}

std::int64_t TimelineView::timeAt(int x) const
{
    const std::int64_t columnNs = std::max<std::int64_t>(m_spanNs / tracesWidth(), 1);
    return endNs() - columnNs * (tracesWidth() - (x - m_labelWidth));
}

void TimelineView::zoom(double factor, std::optional<int> aroundX)
{
    const int x = aroundX.value_or(m_labelWidth + tracesWidth());
    const std::int64_t pinned = timeAt(x);
    m_spanNs = std::clamp<std::int64_t>(std::int64_t(double(m_spanNs) * factor), MIN_SPAN_NS, MAX_SPAN_NS);
    if (m_paused && aroundX) {
        // The time under the pointer stays under it.
        const std::int64_t columnNs = std::max<std::int64_t>(m_spanNs / tracesWidth(), 1);
        m_pausedEndNs = pinned + columnNs * (tracesWidth() - (x - m_labelWidth));
    }
    update();
}

void TimelineView::pan(int pixels)
{
    setPaused(true);
    const std::int64_t columnNs = std::max<std::int64_t>(m_spanNs / tracesWidth(), 1);
    m_pausedEndNs += columnNs * pixels;
    update();
}

QString TimelineView::formatTime(std::int64_t ns) const
{
    const double s = double(ns) / 1e9;
    const double magnitude = std::abs(s);
    if (magnitude >= 1)
        return tr("%1 s").arg(s, 0, 'f', 6);
    if (magnitude >= 1e-3)
        return tr("%1 ms").arg(s * 1e3, 0, 'f', 3);
    return tr("%1 us").arg(s * 1e6, 0, 'f', 3);
}

QString TimelineView::readout() const
{
    if (!m_cursorA)
        return tr("Space: pause  +/-: zoom  arrows: pan  click: cursor A  shift-click: cursor B");
    QString text = tr("A %1").arg(formatTime(*m_cursorA - m_zeroNs));
    PinLevels levels = 0;
    if (m_store && m_store->levelsAt(*m_cursorA, levels)) {
        QStringList high;
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
            if (levels & pinBit(pin))
                high << QString::number(pin);
        }
        text += tr("  high: %1").arg(high.isEmpty() ? tr("none") : high.join(QLatin1Char(' ')));
    }
    if (m_cursorB)
        text += tr("   B-A %1").arg(formatTime(*m_cursorB - *m_cursorA));
    return text;
}

QString TimelineView::heldNote() const
{
    // At its limit the store lets the oldest changes go; say so rather than draw nothing there.
    const std::int64_t heldFrom = m_store ? m_store->heldFromNs() : 0;
    return heldFrom > 0 ? tr("   (holds data from %1 on)").arg(formatTime(heldFrom - m_zeroNs)) : QString();
}

void TimelineView::paintEvent(QPaintEvent*)
{
    ++m_paints;
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    const int row = rowHeight();
    const int width = tracesWidth();
    const QColor trace = palette().text().color();
    // The names as the board shows them.
    m_labelWidth = 0;
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
        m_labelWidth = std::max(m_labelWidth,
                                fontMetrics().horizontalAdvance(QStringLiteral("%1 %2").arg(pin).arg(
                                    QString::fromStdString(m_names.name(pin))))
                                    + 8);
    painter.setPen(trace);
    for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin)
        painter.drawText(QRect(4, (pin - 1) * row, m_labelWidth - 4, row), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("%1 %2").arg(pin).arg(QString::fromStdString(m_names.name(pin))));
    if (m_store) {
        const std::int64_t columnNs = std::max<std::int64_t>(m_spanNs / width, 1);
        const std::int64_t from = endNs() - columnNs * width;
        const std::vector<CaptureStore::Column> columns = m_store->columns(from, columnNs, width);
        const QColor gapColour(255, 200, 200);
        for (int c = 0; c < width; ++c) {
            if (columns[std::size_t(c)].gap)
                painter.fillRect(m_labelWidth + c, 0, 1, row * LAST_SIGNAL_PIN, gapColour);
        }
        painter.setPen(trace);
        // One polyline a pin: runs of equal level are one segment.
        for (int pin = 1; pin <= LAST_SIGNAL_PIN; ++pin) {
            const int top = (pin - 1) * row + 3;
            const int bottom = pin * row - 3;
            int runStart = -1;
            int runY = 0;
            auto flush = [&](int end) {
                if (runStart >= 0 && end > runStart)
                    painter.drawLine(m_labelWidth + runStart, runY, m_labelWidth + end - 1, runY);
                runStart = -1;
            };
            for (int c = 0; c < width; ++c) {
                const CaptureStore::Column& column = columns[std::size_t(c)];
                if (!column.known) {
                    flush(c);
                    continue;
                }
                const int x = m_labelWidth + c;
                if (column.moved & pinBit(pin)) {
                    flush(c);
                    painter.drawLine(x, top, x, bottom);
                    continue;
                }
                const int y = (column.levels & pinBit(pin)) ? top : bottom;
                if (runStart >= 0 && y != runY)
                    flush(c);
                if (runStart < 0) {
                    runStart = c;
                    runY = y;
                }
            }
            flush(width);
        }
        // A recording's trigger: a dashed line where it fired.
        painter.setPen(QPen(palette().highlight().color(), 1, Qt::DashLine));
        for (std::int64_t at : m_store->triggersBetween(from, from + columnNs * width)) {
            const int x = m_labelWidth + int((at - from) / columnNs);
            painter.drawLine(x, 0, x, row * LAST_SIGNAL_PIN);
        }
    }
    // Cursors, and what they read.
    const auto cursorX = [&](std::int64_t ns) {
        const std::int64_t columnNs = std::max<std::int64_t>(m_spanNs / width, 1);
        return m_labelWidth + width - int((endNs() - ns) / columnNs);
    };
    const struct {
        const std::optional<std::int64_t>& at;
        QColor colour;
    } cursors[] = {{m_cursorA, QColor(0, 120, 215)}, {m_cursorB, QColor(200, 120, 0)}};
    for (const auto& cursor : cursors) {
        if (!cursor.at)
            continue;
        const int x = cursorX(*cursor.at);
        if (x >= m_labelWidth && x < m_labelWidth + width) {
            painter.setPen(cursor.colour);
            painter.drawLine(x, 0, x, row * LAST_SIGNAL_PIN);
        }
    }
    painter.setPen(trace);
    painter.drawText(QRect(4, row * LAST_SIGNAL_PIN, this->width() - 8, row), Qt::AlignVCenter | Qt::AlignLeft,
                     readout() + (m_paused ? tr("   (paused)") : QString()) + tr("   %1 across").arg(formatTime(m_spanNs))
                         + heldNote());
}

void TimelineView::keyPressEvent(QKeyEvent* event)
{
    const int step = std::max(1, tracesWidth() / 10);
    switch (event->key()) {
    case Qt::Key_Space:
        setPaused(!m_paused);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoom(0.5);
        break;
    case Qt::Key_Minus:
        zoom(2.0);
        break;
    case Qt::Key_Left:
        pan(-step);
        break;
    case Qt::Key_Right:
        pan(step);
        break;
    case Qt::Key_Escape:
        m_cursorA.reset();
        m_cursorB.reset();
        update();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TimelineView::mousePressEvent(QMouseEvent* event)
{
    const int x = int(event->position().x());
    if (event->button() == Qt::LeftButton && x >= m_labelWidth) {
        // A cursor is a moment of a paused picture.
        setPaused(true);
        (event->modifiers() & Qt::ShiftModifier ? m_cursorB : m_cursorA) = timeAt(x);
        update();
    }
    m_dragX = x; // a drag pans
}

void TimelineView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragX < 0)
        return;
    const int x = int(event->position().x());
    pan(m_dragX - x);
    m_dragX = x;
}

void TimelineView::wheelEvent(QWheelEvent* event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        zoom(steps > 0 ? 0.5 : 2.0, int(event->position().x()));
    event->accept();
}
