// SPDX-License-Identifier: AGPL-3.0-or-later
// Pages and images drawn in memory at the size of their thumbnail.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_builder.h"
#include "pdflib/pdf_mgmt.h"
#include "temp_dir.h"

namespace kavero {
namespace {

using testpdf::AddPageTree;
using testpdf::PdfBuilder;
using testpdf::TempDir;
using testpdf::TestPage;

// One pixel of an RGB raster, comparable and printable so gtest can report mismatches.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Assumes three bytes per pixel in rows of raster.w pixels with no padding; for example (2,1) in a
// 200-wide raster starts at (200+2)*3 = 606.
Rgb At(const CRgbRaster& raster, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(raster.w) + static_cast<std::size_t>(x)) * 3;
    return {raster.rgb[i], raster.rgb[i + 1], raster.rgb[i + 2]};
}

std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};

// The probes are pixel coordinates in the raster, with y downwards, paired with the colour
// expected there.
struct FitCase {
    const char* name;
    TestPage page;
    int width, height;  // the picture in a 200 x 200 box
    std::vector<std::pair<std::pair<int, int>, Rgb>> probes;
};

class RenderPageFitTest : public ::testing::TestWithParam<FitCase> {};

// A red square of 50 points in the lower left corner, 10 points in; the rest
// of the page is white paper.
TEST_P(RenderPageFitTest, FitsThePageIntoTheBoxOnWhitePaper) {
    const FitCase& c = GetParam();
    TempDir dir;
    PdfBuilder pdfFile;
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", AddPageTree(pdfFile, {c.page})));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    CRgbRaster raster;
    ASSERT_TRUE(pdf.render_page_fit(1, 200, raster));
    EXPECT_EQ(raster.w, c.width);
    EXPECT_EQ(raster.h, c.height);
    ASSERT_EQ(raster.rgb.size(), static_cast<std::size_t>(c.width * c.height * 3));
    for (const auto& [where, colour] : c.probes)
        EXPECT_EQ(At(raster, where.first, where.second), colour) << where.first << "," << where.second;
}

// Landscape 200 x 100 points fits at scale 1, and the square covers x 10..60, y 40..90. Portrait
// 100 x 400 is halved to 50 x 200. Rotated 90 degrees gives 100 x 200 with the square at x 10..60,
// y 10..60. A 20 x 10 page is enlarged tenfold to 200 x 100. The offset box puts the square at x
// 0..50, y 50..100.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderPageFitTest,
    ::testing::Values(
        FitCase{"landscape", TestPage{"0 0 200 100", 0, "1 0 0 rg 10 10 50 50 re f", "", ""}, 200, 100,
                {{{15, 85}, kRed}, {{55, 45}, kRed}, {{150, 20}, kWhite}}},
        FitCase{"portrait_is_as_tall_as_the_box", TestPage{"0 0 100 400", 0, "", "", ""}, 50, 200,
                {{{25, 100}, kWhite}}},
        FitCase{"rotated_90", TestPage{"0 0 200 100", 90, "1 0 0 rg 10 10 50 50 re f", "", ""}, 100, 200,
                {{{15, 15}, kRed}, {{90, 190}, kWhite}}},
        FitCase{"small_page_is_enlarged", TestPage{"0 0 20 10", 0, "", "", ""}, 200, 100, {{{199, 99}, kWhite}}},
        FitCase{"media_box_away_from_the_origin", TestPage{"100 100 300 200", 0, "1 0 0 rg 100 100 50 50 re f", "", ""},
                200, 100, {{{5, 95}, kRed}, {{60, 40}, kWhite}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The count declares five kids, and each is tried. A font and a content stream are not pages and
// fail with kPdfLibNotAPage. A dictionary with a media box renders even without /Type. The missing
// object 99 fails with the general kPdfLibError.
TEST(RenderPageFit, KidsThatAreNoPageAreToldApartFromPagesThatFail) {
    TempDir dir;
    PdfBuilder pdfFile;
    const int font = testpdf::AddStandardFont(pdfFile, "Helvetica");
    const int stream = pdfFile.AddStream("", "0 0 1 1 re f");
    const int page = pdfFile.Add("<< /Type /Page /MediaBox [0 0 100 100] >>");
    const int untyped = pdfFile.Add("<< /MediaBox [0 0 100 100] >>");
    const int tree = pdfFile.Add("<< /Type /Pages /Kids [" + std::to_string(font) + " 0 R " + std::to_string(stream) +
                                 " 0 R " + std::to_string(page) + " 0 R " + std::to_string(untyped) + " 0 R 99 0 R] /Count 5 >>");
    const int catalog = pdfFile.Add("<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    CPDFMgmtcls pdf;
    // Silenced before opening as well, since the tree holds kids that are not pages.
    CPDFMgmtcls::SetErrorOutput(false);
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    // PageCount reports every kid the tree lists, pages or not.
    ASSERT_EQ(pdf.PageCount(), 5);
    const struct {
        const char* what;
        bool drawn;
        int error;
    } kids[] = {
        {"a font", false, kPdfLibNotAPage},
        {"a content stream", false, kPdfLibNotAPage},
        {"a page", true, 0},
        {"an untyped leaf with a media box", true, 0},
        {"a missing object", false, kPdfLibError},
    };
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(kids[i].what);
        CRgbRaster raster;
        EXPECT_EQ(pdf.render_page_fit(i + 1, 200, raster), kids[i].drawn);
        if (!kids[i].drawn) {
            EXPECT_EQ(pdf.m_nError, kids[i].error);
            // A failed call leaves no pixels in the raster.
            EXPECT_TRUE(raster.rgb.empty());
        }
    }
    CPDFMgmtcls::SetErrorOutput(true);
}

// One raster is reused across calls, so the failures must also clear what an earlier success left
// in it.
TEST(ExtractImageFit, DecodesOntoWhiteWithinTheLimits) {
    TempDir dir;
    PdfBuilder pdfFile;
    // 400 x 200 grey, 8 bits.
    const int grey = pdfFile.AddStream("/Type /XObject /Subtype /Image /Width 400 /Height 200 /ColorSpace /DeviceGray "
                                       "/BitsPerComponent 8",
                                       std::string(400 * 200, '\x40'));
    // An image mask of 8 x 1 pixels: 0x0F.
    const int mask = pdfFile.AddStream("/Subtype /Image /Width 8 /Height 1 /ImageMask true /BitsPerComponent 1",
                                       std::string(1, '\x0F'));
    // 60000 x 60000 RGB would be 10.8 billion bytes, with only three bytes of data behind it.
    const int huge = pdfFile.AddStream("/Subtype /Image /Width 60000 /Height 60000 /ColorSpace /DeviceRGB "
                                       "/BitsPerComponent 8",
                                       "xyz");
    const int catalog = AddPageTree(pdfFile, {TestPage{}});
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    CPDFMgmtcls::SetErrorOutput(false);
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));

    CRgbRaster raster;
    ASSERT_TRUE(pdf.extract_image_fit(grey, 200, raster));
    // The library may decode at a fraction of the size, never below the box.
    EXPECT_GE(raster.w, 200);
    EXPECT_LE(raster.w, 400);
    // Whatever size it decodes at, the 400 x 200 source keeps its 2:1 shape.
    EXPECT_EQ(raster.w, raster.h * 2);
    EXPECT_EQ(At(raster, 0, 0), (Rgb{0x40, 0x40, 0x40}));

    // The mask byte 0x0F is bits 00001111, so the first four pixels share one value and the last
    // four the other.
    ASSERT_TRUE(pdf.extract_image_fit(mask, 200, raster));
    EXPECT_EQ(raster.w, 8);
    EXPECT_EQ(raster.h, 1);
    // As the greyscale image file of the mask shows it: its values.
    EXPECT_EQ(At(raster, 0, 0).r, At(raster, 1, 0).r);
    EXPECT_NE(At(raster, 0, 0).r, At(raster, 7, 0).r);

    EXPECT_FALSE(pdf.extract_image_fit(huge, 200, raster));
    EXPECT_TRUE(raster.rgb.empty());
    // The catalog is a dictionary, not an image.
    EXPECT_FALSE(pdf.extract_image_fit(catalog, 200, raster)) << "no image";
    CPDFMgmtcls::SetErrorOutput(true);
}

// A logo's soft edge: a red image whose soft mask ramps from transparent to
// opaque comes with that ramp as its alpha, not flattened onto white.
TEST(ExtractImageFit, KeepsTheSoftMaskAsAlpha) {
    TempDir dir;
    PdfBuilder pdfFile;
    std::string ramp;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) ramp += static_cast<char>(x * 255 / 7);
    const int softMask = pdfFile.AddStream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceGray "
                                           "/BitsPerComponent 8",
                                           ramp);
    std::string red;
    for (int i = 0; i < 16; ++i) red += std::string("\xFF\x00\x00", 3);
    const int logo = pdfFile.AddStream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceRGB "
                                       "/BitsPerComponent 8 /SMask " + std::to_string(softMask) + " 0 R",
                                       red);
    const int opaque = pdfFile.AddStream("/Type /XObject /Subtype /Image /Width 8 /Height 2 /ColorSpace /DeviceRGB "
                                         "/BitsPerComponent 8",
                                         red);
    const int catalog = AddPageTree(pdfFile, {TestPage{}});
    ASSERT_TRUE(pdfFile.Write(dir / "logo.pdf", catalog));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "logo.pdf"));

    CRgbRaster raster;
    ASSERT_TRUE(pdf.extract_image_fit(logo, 200, raster));
    ASSERT_EQ(raster.n, 4);
    ASSERT_EQ(raster.w, 8);
    ASSERT_EQ(raster.h, 2);
    // Bytes() must agree with the buffer's size for a four-channel raster.
    ASSERT_EQ(raster.rgb.size(), raster.Bytes());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const unsigned char* p = raster.rgb.data() + (y * 8 + x) * 4;
            const int alpha = x * 255 / 7;
            EXPECT_NEAR(p[3], alpha, 1);
            // Premultiplied: red as strong as its alpha, and no white in it.
            EXPECT_NEAR(p[0], alpha, 1);
            EXPECT_EQ(p[1], 0);
            EXPECT_EQ(p[2], 0);
        }
    }
    // The same picture without a soft mask has no alpha to keep.
    ASSERT_TRUE(pdf.extract_image_fit(opaque, 200, raster));
    EXPECT_EQ(raster.n, 3);
    EXPECT_EQ(At(raster, 0, 0), kRed);
}

}  // namespace
}  // namespace kavero
