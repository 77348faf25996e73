// SPDX-License-Identifier: AGPL-3.0-or-later
// Thumbnails made with QImage: the 200 x 200 cell with the picture centred
// at its own aspect ratio, the page frame and paper, the image's white mask,
// rasters of the wrapper, and files that cannot be loaded.

#include "jobs/thumbnail.h"
#include "test_pdf.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace kavero {
namespace {

namespace fs = std::filesystem;
using testpdf::TempFolder;

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// Left half red, right half blue, 400 x 100.
QImage TwoColours()
{
    QImage image(400, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 400; ++x) image.setPixel(x, y, x < 200 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

TEST(Thumbnail, KeepsTheAspectRatioCentredInATransparentCell)
{
    TempFolder dir("thumb");
    ASSERT_TRUE(TwoColours().save(Q(dir / "tmp.png"), "PNG"));
    const std::optional<QImage> thumb = MakeThumbnail(dir / "tmp.png", false);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb->size(), QSize(200, 200));
    // 400 x 100 fits as 200 x 50, rows 75 to 124.
    EXPECT_EQ(qAlpha(thumb->pixel(50, 74)), 0);
    EXPECT_EQ(thumb->pixel(50, 75), qRgba(255, 0, 0, 255));
    EXPECT_EQ(thumb->pixel(150, 124), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(thumb->pixel(150, 125)), 0);
    // No frame on an image thumbnail.
    EXPECT_EQ(thumb->pixel(0, 100), qRgba(255, 0, 0, 255));
}

TEST(Thumbnail, PageThumbnailIsFramedOnThePicturesEdge)
{
    const struct {
        const char* name;
        QSize size;
        QRect picture;  // where the page lands in the cell
    } cases[] = {
        {"square", {300, 300}, {0, 0, 200, 200}},
        {"portrait A4", {595, 842}, {29, 0, 141, 200}},
        {"landscape", {842, 595}, {0, 29, 200, 141}},
        {"small", {50, 100}, {50, 0, 100, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage grey(c.size, QImage::Format_RGB32);
        grey.fill(qRgb(128, 128, 128));
        const QImage thumb = MakeThumbnailFromImage(grey, true);
        ASSERT_EQ(thumb.size(), QSize(200, 200));
        const QRect r = c.picture;
        for (int x = r.left(); x <= r.right(); ++x) {
            EXPECT_EQ(thumb.pixel(x, r.top()), 0xFF000000u) << x;
            EXPECT_EQ(thumb.pixel(x, r.bottom()), 0xFF000000u) << x;
        }
        for (int y = r.top(); y <= r.bottom(); ++y) {
            EXPECT_EQ(thumb.pixel(r.left(), y), 0xFF000000u) << y;
            EXPECT_EQ(thumb.pixel(r.right(), y), 0xFF000000u) << y;
        }
        EXPECT_EQ(thumb.pixel(r.center()), qRgba(128, 128, 128, 255));
        if (r.left() > 0) {
            EXPECT_EQ(qAlpha(thumb.pixel(r.left() - 1, r.center().y())), 0);
        }
        if (r.top() > 0) {
            EXPECT_EQ(qAlpha(thumb.pixel(r.center().x(), r.top() - 1)), 0);
        }
    }
}

TEST(Thumbnail, PageKeepsItsPaperWhileAnImageMasksItsWhite)
{
    // Top quarter white, second quarter green, the lower half transparent.
    QImage picture(100, 100, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) picture.setPixel(x, y, y < 25 ? qRgba(255, 255, 255, 255) : qRgba(0, 128, 0, 255));

    const QImage page = MakeThumbnailFromImage(picture, true);
    EXPECT_EQ(page.pixel(100, 20), 0xFFFFFFFFu) << "white paper stays opaque";
    EXPECT_EQ(page.pixel(100, 150), 0xFFFFFFFFu) << "transparent goes onto the paper";
    EXPECT_EQ(page.pixel(100, 75), qRgba(0, 128, 0, 255));

    const QImage image = MakeThumbnailFromImage(picture, false);
    EXPECT_EQ(qAlpha(image.pixel(100, 20)), 0) << "opaque white is masked";
    EXPECT_EQ(qAlpha(image.pixel(100, 150)), 0) << "transparent is masked";
    EXPECT_EQ(image.pixel(100, 75), qRgba(0, 128, 0, 255)) << "colour stays opaque";
}

TEST(Thumbnail, RasterOfTheWrapperGivesTheSameThumbnailAsAnImage)
{
    CRgbRaster raster;
    raster.w = 4;
    raster.h = 2;
    for (int i = 0; i < 8; ++i) raster.rgb.insert(raster.rgb.end(), {static_cast<unsigned char>(i * 30), 10, 200});
    QImage same(4, 2, QImage::Format_RGB888);
    for (int i = 0; i < 8; ++i) same.setPixel(i % 4, i / 4, qRgb(i * 30, 10, 200));
    EXPECT_TRUE(MakeThumbnailFromRaster(raster, false) == MakeThumbnailFromImage(same, false));
    EXPECT_TRUE(MakeThumbnailFromRaster(raster, true) == MakeThumbnailFromImage(same, true));

    CRgbRaster empty;
    EXPECT_TRUE(MakeThumbnailFromRaster(empty, true).isNull());
    CRgbRaster short_ = raster;
    short_.rgb.resize(5);
    EXPECT_TRUE(MakeThumbnailFromRaster(short_, true).isNull()) << "fewer bytes than pixels";
}

// A logo's soft edge keeps its alpha: over any background it shows its own
// colour fading out, with no rim of white from the flattening of old. The
// picture is scaled up, so smooth scaling mixes its pixels with the
// transparent ones around it.
TEST(Thumbnail, AnImageKeepsItsAlphaWithoutAWhiteRim)
{
    // A dark blue square whose alpha ramps from 0 at the left to 255 at
    // the right, inside a transparent border.
    QImage logo(40, 20, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    for (int y = 2; y < 18; ++y)
        for (int x = 2; x < 38; ++x) logo.setPixel(x, y, qRgba(20, 30, 120, (x - 2) * 255 / 35));
    for (const bool fromRaster : {false, true}) {
        SCOPED_TRACE(fromRaster ? "raster" : "image");
        QImage thumb;
        if (fromRaster) {
            // The wrapper's form: RGBA with premultiplied colours.
            const QImage premultiplied = logo.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
            CRgbRaster raster;
            raster.w = 40;
            raster.h = 20;
            raster.n = 4;
            for (int y = 0; y < 20; ++y)
                raster.rgb.insert(raster.rgb.end(), premultiplied.constScanLine(y), premultiplied.constScanLine(y) + 160);
            thumb = MakeThumbnailFromRaster(raster, false);
        } else {
            thumb = MakeThumbnailFromImage(logo, false);
        }
        ASSERT_EQ(thumb.size(), QSize(200, 200));
        int seen = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 200; ++x) {
                const QRgb p = thumb.pixel(x, y);
                if (qAlpha(p) == 0) continue;
                ++seen;
                // Laid over any background, no lighter than the logo's own
                // colour at that alpha: its colours premultiplied by the
                // alpha stay within those of the logo's.
                const int a = qAlpha(p);
                ASSERT_LE(qRed(p) * a / 255, 20 * a / 255 + 2) << x << "," << y << " alpha " << a;
                ASSERT_LE(qGreen(p) * a / 255, 30 * a / 255 + 2) << x << "," << y << " alpha " << a;
                ASSERT_LE(qBlue(p) * a / 255, 120 * a / 255 + 2) << x << "," << y << " alpha " << a;
            }
        }
        EXPECT_GT(seen, 60 * 30);
        // The ramp survives: faint on the left of the picture, opaque on the
        // right.
        EXPECT_LT(qAlpha(thumb.pixel(65, 100)), 40);
        EXPECT_GT(qAlpha(thumb.pixel(134, 100)), 230);
        EXPECT_GT(qAlpha(thumb.pixel(100, 100)), 80);
        EXPECT_LT(qAlpha(thumb.pixel(100, 100)), 180);
    }
}

// A small image grows to twice its size at most; a page fills the cell
// whatever its size, since it is drawn, not enlarged; a large image shrinks
// to fit.
TEST(Thumbnail, SmallImagesAreEnlargedTwiceAtMost)
{
    const struct {
        const char* name;
        QSize picture;
        bool framed;
        int side;
        QSize shown;
    } cases[] = {
        {"an icon", {16, 8}, false, 200, {32, 16}},
        {"an icon in a large cell", {16, 8}, false, 400, {32, 16}},
        {"just over half the cell", {120, 60}, false, 200, {200, 100}},
        {"a large image", {800, 400}, false, 200, {200, 100}},
        {"a small page", {16, 8}, true, 200, {200, 100}},
        {"a cell of another size", {300, 600}, false, 120, {60, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(qRgb(200, 0, 0));
        const QImage thumb = MakeThumbnailFromImage(picture, c.framed, c.side);
        ASSERT_EQ(thumb.size(), QSize(c.side, c.side));
        QRect opaque;
        for (int y = 0; y < c.side; ++y)
            for (int x = 0; x < c.side; ++x)
                if (qAlpha(thumb.pixel(x, y)) != 0) opaque |= QRect(x, y, 1, 1);
        EXPECT_EQ(opaque.size(), c.shown);
        EXPECT_EQ(opaque.center(), QRect(QPoint(0, 0), QSize(c.side, c.side)).center()) << "centred";
    }
}

TEST(Thumbnail, UnloadableScratchFilesGiveNone)
{
    TempFolder dir("thumb-bad");
    EXPECT_FALSE(MakeThumbnail(dir / "missing.png", true).has_value());

    // PAM: Qt has no reader for it.
    testpdf::Write(dir / "tmp.png", std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n") + "abcde");
    EXPECT_FALSE(MakeThumbnail(dir / "tmp.png", false).has_value());

    // A PNG cut short by a failed write.
    ASSERT_TRUE(TwoColours().save(Q(dir / "full.png"), "PNG"));
    const std::string png = testpdf::Read(dir / "full.png");
    testpdf::Write(dir / "tmp.png", png.substr(0, 40));
    EXPECT_FALSE(MakeThumbnail(dir / "tmp.png", false).has_value());

    testpdf::Write(dir / "tmp.png", "");
    EXPECT_FALSE(MakeThumbnail(dir / "tmp.png", false).has_value());
}

}  // namespace
}  // namespace kavero
