// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/PinButton.h"

#include "board/PinImages.h"
#include "board/PinPictures.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

// A disc starts with no focus. PinBoard's moveKeyboardTo later gives TabFocus to one output disc
// at a time.
PinButton::PinButton(QWidget* parent)
    : QWidget(parent)
{
    // The discs are opaque squares: repainting one never needs the picture beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The main window keeps the keyboard focus; a disc never takes it.
    setFocusPolicy(Qt::NoFocus);
}

void PinButton::setImage(int imageId)
{
    // Only stores the id. The caller must repaint, as PinBoard::setPinState does right after.
    m_imageId = imageId;
}

QSize PinButton::sizeHint() const
{
    return {16, 16};
}

void PinButton::setLevel(int level)
{
    // Any nonzero level counts as 1. Setting the same level again sends no accessibility events.
    level = level != 0 ? 1 : 0;
    if (level == m_level)
        return;
    m_level = level;
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
        QAccessibleValueChangeEvent value(this, m_level);
        QAccessible::updateAccessibility(&value);
    }
}

void PinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A negative id means no picture has been set yet. The board's shared pictures are used when
    // given; otherwise the fixed PinImages are.
    if (m_imageId >= 0)
        painter.drawPixmap(0, 0, m_pictures ? m_pictures->get(m_imageId) : PinImages::get(m_imageId));
    else
        painter.fillRect(rect(), palette().window());
    // The keyboard's place: a frame round the disc in the selection colour, one
    // pixel of the 1x disc thick.
    if (hasFocus()) {
        // The frame is 1 pixel at width 16 and 2 pixels at 32. r.bottom() and r.right() are the
        // last pixels inside, hence the + 1.
        const int thickness = std::max(1, width() / 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Highlight));
        const QRect r = rect();
        painter.drawRect(r.left(), r.top(), r.width(), thickness);
        painter.drawRect(r.left(), r.bottom() - thickness + 1, r.width(), thickness);
        painter.drawRect(r.left(), r.top(), thickness, r.height());
        painter.drawRect(r.right() - thickness + 1, r.top(), thickness, r.height());
    }
}

void PinButton::keyPressEvent(QKeyEvent* event)
{
    // Only output discs answer Space, and held-key repeats are dropped. Other keys go on through
    // QWidget to the parent board, where the arrows move between pins.
    if (m_output && event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        event->accept();
        emit clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PinButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Repaints to draw or remove the focus frame.
    update();
}

void PinButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void PinButton::mousePressEvent(QMouseEvent* event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void PinButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A click needs a left press and a left release inside the disc, so dragging off before
    // releasing cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        emit clicked();
}
