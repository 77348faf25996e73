// SPDX-License-Identifier: AGPL-3.0-or-later
#include "thumbnail.h"

#include <QImageReader>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace kavero {

namespace {

constexpr QRgb kFrame = 0xFF000000u;   // opaque black
constexpr QRgb kMasked = 0x00FFFFFFu;  // white, fully transparent

// The system's own path string, UTF-16 (Windows) or bytes; the branch not
// taken is never instantiated.
template <class Native>
QString NativeToQString(const Native& native)
{
    if constexpr (std::is_same_v<typename Native::value_type, wchar_t>)
        return QString::fromStdWString(native);
    else
        return QString::fromLocal8Bit(native.c_str());
}

QString ToQString(const std::filesystem::path& path)
{
    return NativeToQString(path.native());
}

// Size of a picture fitted into side x side; an image (capped) grows to at
// most kMaxImageEnlargement times its own size.
QSize FittedSize(QSize size, int side, bool capped)
{
    double scale = std::min(double(side) / size.width(), double(side) / size.height());
    if (capped) scale = std::min(scale, kMaxImageEnlargement);
    return {std::clamp(int(std::lround(size.width() * scale)), 1, side),
            std::clamp(int(std::lround(size.height() * scale)), 1, side)};
}

}  // namespace

QImage MakeThumbnailFromImage(const QImage& picture, bool framed, int side)
{
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1 || side < 1) return {};
    const QSize fitted = FittedSize(picture.size(), side, !framed);
    // Smooth scaling mixes neighbouring pixels: with premultiplied colours a
    // transparent pixel adds nothing, where its own (white) colour would
    // leave a pale rim around a logo.
    const QImage source =
        picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    QImage scaled = (fitted == source.size() ? source
                                             : source.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
                        .convertToFormat(QImage::Format_ARGB32);
    if (scaled.isNull()) return {};
    const int w = scaled.width();
    const int h = scaled.height();

    // A page's transparent parts go onto its white paper. An image keeps its
    // alpha; its opaque white becomes the mask colour.
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(scaled.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (framed) {
                if (a != 255) {
                    r = (r * a + 255 * (255 - a) + 127) / 255;
                    g = (g * a + 255 * (255 - a) + 127) / 255;
                    b = (b * a + 255 * (255 - a) + 127) / 255;
                }
                line[x] = qRgba(r, g, b, 255);
            } else if (a == 0 || (a == 255 && r == 255 && g == 255 && b == 255)) {
                line[x] = kMasked;
            }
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

    QImage cell(side, side, QImage::Format_ARGB32);
    if (cell.isNull()) return {};
    cell.fill(kMasked);
    const int left = (side - w) / 2;
    const int top = (side - h) / 2;
    for (int y = 0; y < h; ++y)
        std::memcpy(cell.scanLine(top + y) + left * 4, scaled.constScanLine(y), static_cast<std::size_t>(w) * 4);
    return cell;
}

QImage MakeThumbnailFromRaster(const CRgbRaster& raster, bool framed, int side)
{
    if (raster.Bytes() == 0 || raster.rgb.size() < raster.Bytes()) return {};
    const QImage picture = raster.n == 4 ? QImage(raster.rgb.data(), raster.w, raster.h, raster.w * 4,
                                                  QImage::Format_RGBA8888_Premultiplied)
                                         : QImage(raster.rgb.data(), raster.w, raster.h, raster.w * 3,
                                                  QImage::Format_RGB888);
    return MakeThumbnailFromImage(picture, framed, side);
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
