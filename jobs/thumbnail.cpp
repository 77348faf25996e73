// SPDX-License-Identifier: AGPL-3.0-or-later
#include "thumbnail.h"

#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kavero {

namespace {

constexpr QRgb kFrame = 0xFF000000u;   // opaque black
constexpr QRgb kMasked = 0x00FFFFFFu;  // white, fully transparent

QString ToQString(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QString::fromLocal8Bit(path.native().c_str());
#endif
}

QSize FittedSize(QSize size)
{
    const double scale = std::min(double(kThumbnailSize) / size.width(), double(kThumbnailSize) / size.height());
    return {std::clamp(int(std::lround(size.width() * scale)), 1, kThumbnailSize),
            std::clamp(int(std::lround(size.height() * scale)), 1, kThumbnailSize)};
}

}  // namespace

QImage MakeThumbnailFromImage(const QImage& picture, bool framed)
{
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1) return {};
    const QSize fitted = FittedSize(picture.size());
    QImage scaled = (fitted == picture.size() ? picture
                                              : picture.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                        .convertToFormat(QImage::Format_ARGB32);
    if (scaled.isNull()) return {};
    const int w = scaled.width();
    const int h = scaled.height();

    // Transparent parts go onto white (a page is paper); then an image's
    // white becomes the mask colour, while a page keeps its paper.
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(scaled.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (a != 255) {
                r = (r * a + 255 * (255 - a) + 127) / 255;
                g = (g * a + 255 * (255 - a) + 127) / 255;
                b = (b * a + 255 * (255 - a) + 127) / 255;
            }
            line[x] = (!framed && r == 255 && g == 255 && b == 255) ? kMasked : qRgba(r, g, b, 255);
        }
    }
    if (framed) {
        for (int x = 0; x < w; ++x) {
            scaled.setPixel(x, 0, kFrame);
            scaled.setPixel(x, h - 1, kFrame);
        }
        for (int y = 0; y < h; ++y) {
            scaled.setPixel(0, y, kFrame);
            scaled.setPixel(w - 1, y, kFrame);
        }
    }

    QImage cell(kThumbnailSize, kThumbnailSize, QImage::Format_ARGB32);
    if (cell.isNull()) return {};
    cell.fill(kMasked);
    const int left = (kThumbnailSize - w) / 2;
    const int top = (kThumbnailSize - h) / 2;
    for (int y = 0; y < h; ++y)
        std::memcpy(cell.scanLine(top + y) + left * 4, scaled.constScanLine(y), static_cast<std::size_t>(w) * 4);
    return cell;
}

QImage MakeThumbnailFromRaster(const CRgbRaster& raster, bool framed)
{
    if (raster.w < 1 || raster.h < 1 ||
        raster.rgb.size() < static_cast<std::size_t>(raster.w) * static_cast<std::size_t>(raster.h) * 3)
        return {};
    const QImage picture(raster.rgb.data(), raster.w, raster.h, raster.w * 3, QImage::Format_RGB888);
    return MakeThumbnailFromImage(picture, framed);
}

std::optional<QImage> MakeThumbnail(const std::filesystem::path& file, bool framed)
{
    // The reader keeps the file open only inside this function.
    QImageReader reader(ToQString(file));
    reader.setAutoTransform(false);
    QImage picture;
    if (!reader.read(&picture) || picture.isNull()) return std::nullopt;
    QImage thumb = MakeThumbnailFromImage(picture, framed);
    if (thumb.isNull()) return std::nullopt;
    return thumb;
}

}  // namespace kavero
