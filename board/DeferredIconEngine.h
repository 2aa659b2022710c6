// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QIconEngine>

#include <functional>
#include <memory>

// An icon made the first time a picture of it is asked for. A window icon that the
// platform never asks for (Wayland takes the desktop file's), or the icon of a button
// that is never shown, then costs nothing at start-up.
class DeferredIconEngine final : public QIconEngine {
public:
    // Sizes known beforehand are told without making the icon; with none, asking for
    // them makes it.
    DeferredIconEngine(QList<QSize> sizes, std::function<QIcon()> make);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;
    QIconEngine* clone() const override;

private:
    struct Shared {
        QList<QSize> sizes;
        std::function<QIcon()> make;
        QIcon made;
        bool isMade = false;
    };
    explicit DeferredIconEngine(std::shared_ptr<Shared> shared);
    const QIcon& icon();

    std::shared_ptr<Shared> m_shared;
};
