#include "thumbnail.h"

#include <QImageReader>
#include <QString>

namespace kavero {

namespace {

constexpr QRgb kFrame = 0xFF000000u;       // opaque black
constexpr QRgb kMasked = 0x00FFFFFFu;      // white, fully transparent

QString ToQString(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.native());
#else
    return QString::fromLocal8Bit(path.native().c_str());
#endif
}

}  // namespace

QImage MakeThumbnailFromImage(const QImage& picture, bool framed)
{
    QImage thumb = picture.scaled(kThumbnailSize, kThumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32);
    if (thumb.isNull()) return thumb;

    if (framed) {
        const int last = kThumbnailSize - 1;
        for (int x = 0; x < kThumbnailSize; ++x) {
            thumb.setPixel(x, 0, kFrame);
            thumb.setPixel(x, last, kFrame);
        }
        for (int y = 0; y < kThumbnailSize; ++y) {
            thumb.setPixel(0, y, kFrame);
            thumb.setPixel(last, y, kFrame);
        }
    }

    // Transparent parts go onto white (a rendered page starts transparent),
    // then white is the mask colour: those pixels show as transparent.
    for (int y = 0; y < thumb.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(thumb.scanLine(y));
        for (int x = 0; x < thumb.width(); ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            int r = qRed(p), g = qGreen(p), b = qBlue(p);
            if (a != 255) {
                r = (r * a + 255 * (255 - a) + 127) / 255;
                g = (g * a + 255 * (255 - a) + 127) / 255;
                b = (b * a + 255 * (255 - a) + 127) / 255;
            }
            line[x] = (r == 255 && g == 255 && b == 255) ? kMasked : qRgba(r, g, b, 255);
        }
    }
    return thumb;
}

std::optional<QImage> MakeThumbnail(const std::filesystem::path& scratch, bool framed)
{
    // The reader keeps the file open only inside this function: the next
    // item may overwrite the scratch file.
    QImageReader reader(ToQString(scratch));
    reader.setAutoTransform(false);
    QImage picture;
    if (!reader.read(&picture) || picture.isNull()) return std::nullopt;
    QImage thumb = MakeThumbnailFromImage(picture, framed);
    if (thumb.isNull()) return std::nullopt;
    return thumb;
}

}  // namespace kavero
