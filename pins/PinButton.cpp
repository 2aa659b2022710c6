/*
 * One pin disc: it draws the pixmap it was last given, or the window colour before any, plus a
 * highlight frame while focused. It turns a left press and release inside it, or Space on an
 * output pin, into clicked. Its level, kept as 0 or 1, serves assistive technology, which is told
 * of each change.
 */
#include "pins/PinButton.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

PinButton::PinButton(QWidget* parent)
    : QWidget(parent)
{
    // The discs are opaque squares: repainting one never needs the picture beneath.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The main window keeps the keyboard focus; a disc never takes it.
    setFocusPolicy(Qt::NoFocus);
}

void PinButton::SetImage(const QPixmap* image)
{
    m_image = image;
}

QSize PinButton::sizeHint() const
{
    return {16, 16};
}

void PinButton::SetLevel(int level)
{
    // Any non-zero level counts as 1, so setting 1 after 5 is no change and announces nothing.
    level = level != 0 ? 1 : 0;
    if (level == m_level)
        return;
    m_level = level;
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_level);
        QAccessible::updateAccessibility(&event);
    }
}

void PinButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_image)
        painter.drawPixmap(0, 0, *m_image);
    else
        painter.fillRect(rect(), palette().window());
    // The keyboard's place: a frame round the disc in the selection colour.
    if (hasFocus()) {
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void PinButton::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeat is left out, so holding Space flips the pin once.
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
    // A release outside the disc, or one following a press of another button, is no click.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        emit clicked();
}
