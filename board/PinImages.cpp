// SPDX-License-Identifier: GPL-3.0-or-later
#include "board/PinImages.h"

#include "board/DeferredIconEngine.h"
#include "board/PinArt.h"
#include "res/IconSizes.h"
#include "res/ImageIds.h"

#include <QGuiApplication>
#include <QHash>
#include <QImageReader>

namespace {

struct ImageFile {
    int id;
    const char* path;
};

constexpr ImageFile IMAGE_FILES[] = {
    {IDB_CONNECTOR, ":/images/connector.png"},
    {IDB_CONNECTOR_NUMBERED, ":/images/connector_numbered.png"},
    {IDB_PIN_GROUND, ":/images/pin_ground.png"},
    {IDB_STATUS_LOW, ":/images/status_low.png"},
    {IDB_STATUS_HIGH, ":/images/status_high.png"},
    {IDB_DATA_LOW, ":/images/data_low.png"},
    {IDB_DATA_HIGH, ":/images/data_high.png"},
    {IDB_CONTROL_LOW, ":/images/control_low.png"},
    {IDB_CONTROL_HIGH, ":/images/control_high.png"},
    {IDB_LOGO, ":/images/logo.png"},
};

int s_loadCount = 0;

const char* pathOf(int imageId)
{
    for (const ImageFile& file : IMAGE_FILES) {
        if (file.id == imageId)
            return file.path;
    }
    return nullptr;
}

// Every picture is a PNG, which Qt decodes itself. Naming the format and turning
// detection off keeps Qt from loading each image-format plug-in to ask it first.
QPixmap decode(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace

// The images are compiled into this library; a static library must register them.
// (Outside any namespace, as the registration function is global.)
static void registerImages()
{
    Q_INIT_RESOURCE(kelvaro);
}

namespace PinImages {

// Never destroyed: pixmaps must not outlive the application object, and the
// cache lives as long as the process.
static QHash<int, QPixmap>& imageCache()
{
    static auto* cache = [] {
        registerImages();
        return new QHash<int, QPixmap>;
    }();
    return *cache;
}

const QPixmap& get(int imageId)
{
    QHash<int, QPixmap>* cache = &imageCache();
    auto it = cache->find(imageId);
    if (it == cache->end()) {
        ++s_loadCount;
        // At 1x the pixel drawings as they are; at any other scale the same shapes
        // drawn anew for the screen's pixels, so that they stay sharp.
        const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
        QPixmap picture;
        if (ratio != 1.0)
            picture = QPixmap::fromImage(PinArt::draw(imageId, ratio));
        if (picture.isNull()) {
            const char* path = pathOf(imageId);
            picture = path ? decode(QString::fromLatin1(path)) : QPixmap();
        }
        it = cache->insert(imageId, picture);
    }
    return *it;
}

int loadCount()
{
    return s_loadCount;
}

QIcon programIcon()
{
    QList<QSize> sizes;
    for (int size : ICON_SIZES)
        sizes << QSize(size, size);
    return QIcon(new DeferredIconEngine(sizes, [] {
        imageCache();
        QIcon icon;
        for (int size : ICON_SIZES)
            icon.addPixmap(decode(QStringLiteral(":/images/kelvaro_%1.png").arg(size)));
        return icon;
    }));
}

} // namespace PinImages
