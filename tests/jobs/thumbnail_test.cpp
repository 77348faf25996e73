// Thumbnails made with QImage: size, stretching, frame, white mask, and the
// scratch files that cannot be loaded.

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

TEST(Thumbnail, IsStretchedTo200By200)
{
    TempFolder dir("thumb");
    ASSERT_TRUE(TwoColours().save(Q(dir / "tmp.png"), "PNG"));
    const std::optional<QImage> thumb = MakeThumbnail(dir / "tmp.png", false);
    ASSERT_TRUE(thumb.has_value());
    EXPECT_EQ(thumb->width(), 200);
    EXPECT_EQ(thumb->height(), 200);
    // Aspect ratio not kept: the red half fills the left 100 columns.
    EXPECT_EQ(thumb->pixel(50, 190), qRgba(255, 0, 0, 255));
    EXPECT_EQ(thumb->pixel(150, 10), qRgba(0, 0, 255, 255));
    // No frame on an image thumbnail.
    EXPECT_EQ(thumb->pixel(0, 0), qRgba(255, 0, 0, 255));
}

TEST(Thumbnail, PageThumbnailHasAOnePixelBlackFrame)
{
    QImage grey(300, 300, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    const QImage thumb = MakeThumbnailFromImage(grey, true);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(thumb.pixel(i, 0), 0xFF000000u) << i;
        EXPECT_EQ(thumb.pixel(i, 199), 0xFF000000u) << i;
        EXPECT_EQ(thumb.pixel(0, i), 0xFF000000u) << i;
        EXPECT_EQ(thumb.pixel(199, i), 0xFF000000u) << i;
    }
    EXPECT_EQ(thumb.pixel(1, 1), qRgba(128, 128, 128, 255));
}

TEST(Thumbnail, WhiteAndTransparentPixelsAreMasked)
{
    // A rendered page starts transparent: transparent goes onto white, and
    // white is the mask colour.
    QImage page(100, 100, QImage::Format_ARGB32);
    page.fill(Qt::transparent);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) page.setPixel(x, y, y < 25 ? qRgba(255, 255, 255, 255) : qRgba(0, 128, 0, 255));
    const QImage thumb = MakeThumbnailFromImage(page, true);
    EXPECT_EQ(qAlpha(thumb.pixel(100, 20)), 0) << "opaque white is masked";
    EXPECT_EQ(qAlpha(thumb.pixel(100, 150)), 0) << "transparent is masked";
    EXPECT_EQ(thumb.pixel(100, 75), qRgba(0, 128, 0, 255)) << "colour stays opaque";
    EXPECT_EQ(thumb.pixel(0, 150), 0xFF000000u) << "the frame is drawn before the mask";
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
