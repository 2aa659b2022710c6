// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/DeferredIconStyle.h"

#include "board/DeferredIconEngine.h"

#include <QPointer>
#include <QWidget>

QIcon DeferredIconStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    // The button may be gone by the time its icon is made; the style asks the widget
    // only for its direction and palette.
    const QPointer<QStyle> base = baseStyle();
    const QPointer<QWidget> asking = const_cast<QWidget*>(widget);
    return QIcon(new DeferredIconEngine({}, [base, asking, icon] {
        return base ? base->standardIcon(icon, nullptr, asking.data()) : QIcon();
    }));
}
