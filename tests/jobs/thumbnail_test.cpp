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

TEST(Thumbnail, HalfTransparentPixelsAreBlendedOntoWhite)
{
    QImage image(10, 10, QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 128));
    const QImage thumb = MakeThumbnailFromImage(image, false);
    const QRgb p = thumb.pixel(100, 100);
    EXPECT_EQ(qAlpha(p), 255);
    EXPECT_NEAR(qRed(p), 127, 1);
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
