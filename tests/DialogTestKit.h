// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ModalDriver.h"
#include "WindowFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <memory>

// The window manager's close box: a close request to the window, where the window
// system delivers it.
inline void PressCloseBox(QWidget* window)
{
    QCloseEvent event;
    QApplication::sendEvent(window->windowHandle(), &event);
}

// Names of the dialog's texts, buttons and pictures that would not show whole: cut by
// their own box, or sticking out of the dialog.
inline QStringList ClippedItems(const QWidget& dialog)
{
    QStringList clipped;
    for (const QWidget* child : dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        bool whole = dialog.rect().contains(child->geometry());
        if (const auto* label = qobject_cast<const QLabel*>(child)) {
            const QSize need = label->wordWrap() ? QSize(label->width(), label->heightForWidth(label->width()))
                                                 : label->sizeHint();
            whole = whole && need.width() <= label->width() && need.height() <= label->height();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(child)) {
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            const QFontMetrics metrics = button->fontMetrics();
            whole = whole && metrics.horizontalAdvance(button->text()) + 2 * margin <= button->width()
                    && metrics.height() + margin <= button->height();
        }
        if (!whole)
            clipped << child->objectName();
    }
    return clipped;
}

// Dialog-template units (8-point dialog font) in pixels, as the dialogs were laid out.
constexpr int DialogUnitsX(int units)
{
    return units * 3 / 2;
}
constexpr int DialogUnitsY(int units)
{
    return units * 13 / 8;
}
