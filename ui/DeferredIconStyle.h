// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// The desktop's style (or the one -style names), except that the icon of the menu
// bar's overflow button is made when the button first shows. Every menu bar makes that
// button, hidden while its menus fit, and the style's icon for it is a set of pictures
// to decode: a twentieth of the window's start-up.
class DeferredIconStyle final : public QProxyStyle {
    Q_OBJECT
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};
