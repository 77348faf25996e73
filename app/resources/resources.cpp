// SPDX-License-Identifier: AGPL-3.0-or-later
#include "resources/resources.h"

#include <QFile>
#include <QGuiApplication>
#include <QImageReader>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace. The resources live in
// a static library, so they are registered explicitly rather than relying on
// a static initialiser that the linker may drop.
static void InitResourcesOnce()
{
    Q_INIT_RESOURCE(kavero_res);
}

namespace kavero {

namespace {
QString ResourcePath(const QString& relativePath)
{
    return QStringLiteral(":/kavero/") + relativePath;
}

// The sizes at which the application icon is drawn.
constexpr int kAppIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int kAppIconId = 128;
}  // namespace

void InitKaveroResources()
{
    static std::once_flag once;
    std::call_once(once, InitResourcesOnce);
}

QByteArray LoadResourceData(const QString& relativePath)
{
    InitKaveroResources();
    QFile file(ResourcePath(relativePath));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QPixmap LoadNamedBitmap(const QString& name, qreal devicePixelRatio)
{
    InitKaveroResources();
    if (devicePixelRatio <= 0) devicePixelRatio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    if (devicePixelRatio > 1.0) {
        QPixmap sharp(ResourcePath(QStringLiteral("images/%1@2x.png").arg(name)));
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2.0);
            return sharp;
        }
    }
    return QPixmap(ResourcePath(QStringLiteral("images/%1.png").arg(name)));
}

QPixmap LoadBitmap(int id, qreal devicePixelRatio)
{
    return LoadNamedBitmap(QString::number(id), devicePixelRatio);
}

QIcon LoadIcon(int id)
{
    InitKaveroResources();
    QIcon icon;
    if (id == kAppIconId) {
        for (int size : kAppIconSizes)
            icon.addFile(ResourcePath(QStringLiteral("images/%1-%2.png").arg(id).arg(size)), QSize(size, size));
        return icon;
    }
    const QString normal = ResourcePath(QStringLiteral("images/%1.png").arg(id));
    if (!QFile::exists(normal)) return icon;
    icon.addFile(normal);
    const QString sharp = ResourcePath(QStringLiteral("images/%1@2x.png").arg(id));
    if (QFile::exists(sharp)) icon.addFile(sharp);
    return icon;
}

QSize ResourceImageSize(int id)
{
    InitKaveroResources();
    return QImageReader(ResourcePath(QStringLiteral("images/%1.png").arg(id))).size();
}

}  // namespace kavero
