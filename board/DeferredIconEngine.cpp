// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/DeferredIconEngine.h"

#include <utility>

DeferredIconEngine::DeferredIconEngine(QList<QSize> sizes, std::function<QIcon()> make)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->sizes = std::move(sizes);
    m_shared->make = std::move(make);
}

DeferredIconEngine::DeferredIconEngine(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

const QIcon& DeferredIconEngine::icon()
{
    // The flag makes the icon only once; later calls return the same cached icon.
    if (!m_shared->isMade) {
        m_shared->made = m_shared->make();
        m_shared->isMade = true;
    }
    return m_shared->made;
}

void DeferredIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QPixmap DeferredIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return icon().pixmap(size, 1.0, mode, state);
}

QSize DeferredIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return icon().actualSize(size, mode, state);
}

QList<QSize> DeferredIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    // Sizes given to the constructor are returned without making the icon. An empty list makes it.
    return m_shared->sizes.isEmpty() ? icon().availableSizes(mode, state) : m_shared->sizes;
}

QString DeferredIconEngine::key() const
{
    return QStringLiteral("DeferredIconEngine");
}

QIconEngine* DeferredIconEngine::clone() const
{
    // The clone shares the same Shared state, so the icon is made once for the original and every
    // copy, whichever asks first.
    return new DeferredIconEngine(m_shared);
}
