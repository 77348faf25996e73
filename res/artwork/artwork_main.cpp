// SPDX-License-Identifier: AGPL-3.0-or-later
// Kavero's artwork tool: paints every picture, icon and button image of the
// wizard and writes each as PNG at normal and at double resolution
// ("<id>.png" and "<id>@2x.png"), so the pictures stay sharp on
// high-density screens. With --desktop-icons it writes the application icon
// for the desktop's icon theme instead: hicolor/<n>x<n>/apps/<id>.png at
// every size a desktop asks for, and hicolor/scalable/apps/<id>.svg when
// the build has Qt's SVG module.
// Usage: kavero_artwork OUTPUT_FOLDER
//        kavero_artwork --desktop-icons ICON_NAME OUTPUT_FOLDER

#include "artwork.h"
#include "paint_kit.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#ifdef KAVERO_ARTWORK_SVG
#include <QSvgGenerator>
#endif

#include <cstdio>

namespace artwork {

void DrawWithShadow(QPainter& p, const QPointF& offset, qreal opacity, const std::function<void(QPainter&)>& draw)
{
    // Paint into a layer of the device's size with the same transform, then
    // use the layer's alpha for the shadow.
    QPaintDevice* device = p.device();
    QImage layer(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter q(&layer);
        q.setRenderHint(QPainter::Antialiasing);
        q.setTransform(p.transform());
        draw(q);
    }
    QImage shadow = layer;
    {
        QPainter q(&shadow);
        q.setCompositionMode(QPainter::CompositionMode_SourceIn);
        q.fillRect(shadow.rect(), QColor(0, 0, 0));
    }
    p.save();
    const QTransform t = p.transform();
    p.resetTransform();
    p.setOpacity(opacity);
    p.drawImage(QPointF(offset.x() * t.m11(), offset.y() * t.m22()), shadow);
    p.setOpacity(1.0);
    p.drawImage(QPointF(0, 0), layer);
    p.restore();
}

}  // namespace artwork

namespace {

bool WriteArtwork(const artwork::Artwork& art, const QDir& folder, int scale)
{
    QImage image(art.m_size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        art.m_fnDraw(p);
    }
    const QString base = art.m_strName.isEmpty() ? QString::number(art.m_nId) : art.m_strName;
    const QString name = scale == 1 ? base + ".png" : base + QStringLiteral("@%1x.png").arg(scale);
    const QString path = folder.filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "kavero_artwork: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// The sizes of the hicolor theme that desktops look in for an
// application's icon.
constexpr int kDesktopIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};
constexpr int kScalableIconSize = 256;  // the SVG's own size, in its units

bool WriteDesktopIcons(const QString& name, const QDir& folder)
{
    bool ok = true;
    for (int size : kDesktopIconSizes) {
        const QString dir = folder.filePath(QStringLiteral("hicolor/%1x%1/apps").arg(size));
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            artwork::DrawAppIcon(p, QRectF(0, 0, size, size));
        }
        const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
        if (!QDir().mkpath(dir) || !image.save(path, "PNG")) {
            std::fprintf(stderr, "kavero_artwork: cannot write %s\n", qPrintable(path));
            ok = false;
        }
    }
#ifdef KAVERO_ARTWORK_SVG
    const QString dir = folder.filePath(QStringLiteral("hicolor/scalable/apps"));
    const QString path = QDir(dir).filePath(name + QStringLiteral(".svg"));
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "kavero_artwork: cannot create %s\n", qPrintable(dir));
        return false;
    }
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(kScalableIconSize, kScalableIconSize));
    svg.setViewBox(QRect(0, 0, kScalableIconSize, kScalableIconSize));
    svg.setTitle(QStringLiteral("Kavero PDF Recovery"));
    svg.setDescription(QStringLiteral("A PDF document with a repair badge"));
    QPainter p;
    if (!p.begin(&svg)) {
        std::fprintf(stderr, "kavero_artwork: cannot write %s\n", qPrintable(path));
        return false;
    }
    p.setRenderHint(QPainter::Antialiasing);
    artwork::DrawAppIcon(p, QRectF(0, 0, kScalableIconSize, kScalableIconSize));
    ok = p.end() && ok;
#endif
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "--desktop-icons") {
        const QString name = QString::fromLocal8Bit(argv[2]);
        if (name.isEmpty() || name.contains(QLatin1Char('/'))) {
            std::fprintf(stderr, "kavero_artwork: bad icon name '%s'\n", argv[2]);
            return 2;
        }
        return WriteDesktopIcons(name, QDir(QString::fromLocal8Bit(argv[3]))) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: kavero_artwork OUTPUT_FOLDER\n"
                             "       kavero_artwork --desktop-icons ICON_NAME OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "kavero_artwork: cannot create %s\n", argv[1]);
        return 1;
    }
    std::vector<artwork::Artwork> all;
    artwork::DrawButtonImages(all);
    artwork::DrawPanels(all);
    artwork::DrawSmallIcons(all);

    bool ok = true;
    for (const artwork::Artwork& art : all) {
        ok = WriteArtwork(art, folder, 1) && ok;
        if (art.m_bSharpToo) ok = WriteArtwork(art, folder, 2) && ok;
    }
    return ok ? 0 : 1;
}
