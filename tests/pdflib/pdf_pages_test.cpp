// SPDX-License-Identifier: AGPL-3.0-or-later
// Rendering pages and extracting their text.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pdf_builder.h"
#include "pdflib/pdf_mgmt.h"
#include "png_chunks.h"
#include "temp_dir.h"

namespace kavero {
namespace {

using testpdf::AddPageTree;
using testpdf::DecodePng;
using testpdf::TestPage;
using testpdf::ParsePng;
using testpdf::PdfBuilder;
using testpdf::PixelAt;
using testpdf::ReadBytes;
using testpdf::Rgba;
using testpdf::TempDir;

// Expected colours are straight RGBA as PixelAt returns them; pixels where nothing is drawn must
// come out fully transparent black, so render_page puts no paper behind the page.
constexpr Rgba kTransparent{0, 0, 0, 0};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// A red square of 50 points in the page's lower left corner, 10 points in.
const char* const kRedSquare = "1 0 0 rg 10 10 50 50 re f";

// One pixel to check, in image coordinates with y growing downwards as in QImage, and the colour
// expected there.
struct Probe {
    int x, y;
    Rgba expected;
};

// The name becomes the test's suffix, so it must be a valid identifier; width and height are the
// expected PNG size in pixels.
struct RenderCase {
    const char* name;
    TestPage page;
    int width, height;
    std::vector<Probe> probes;
};

class RenderPageTest : public ::testing::TestWithParam<RenderCase> {};

// Builds a one-page file, renders page 1 (numbers start at 1) to a PNG, and checks the file's
// header and chosen pixels with readers separate from the writer.
TEST_P(RenderPageTest, WritesAnRgbaPngAtTwiceThePageSize) {
    const RenderCase& c = GetParam();
    TempDir dir;
    PdfBuilder pdfFile;
    // AddPageTree returns the catalog's object number, which Write needs as the file's root.
    const int catalog = AddPageTree(pdfFile, {c.page});
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    ASSERT_TRUE(pdf.render_page(1, dir / "tmp.png"));

    const std::string bytes = ReadBytes(dir / "tmp.png");
    const auto png = ParsePng(bytes);
    ASSERT_TRUE(png.bSignature);
    // PNG colour type 6 is truecolour with alpha, so every pixel carries four samples.
    EXPECT_EQ(6, png.nColorType);
    EXPECT_EQ(static_cast<std::uint32_t>(c.width), png.nWidth);
    EXPECT_EQ(static_cast<std::uint32_t>(c.height), png.nHeight);
    const QImage image = DecodePng(bytes);
    ASSERT_FALSE(image.isNull());
    // Each failing probe names its coordinates, because several probes share one expectation line.
    for (const Probe& probe : c.probes)
        EXPECT_EQ(probe.expected, PixelAt(image, probe.x, probe.y)) << "pixel " << probe.x << "," << probe.y;
}

// The pixels are twice the points, and PDF y grows upwards. Upright: 200 x 100 points gives 400 x
// 200, and the square spanning 10..60 points covers x 20..120 and y 200-120=80 to 200-20=180.
// Probe (19,178) sits just left of it and (122,100) just right. Rotating 90 degrees clockwise
// swaps the sides to 200 x 400 and puts the square at x 20..120, y 20..120. At 180 degrees it sits
// at x 280..380. With the box at 100 100, the square starts at the box's corner, at x 0. A
// 100-point crop box gives 200 x 200.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderPageTest,
    ::testing::Values(
        RenderCase{"upright", TestPage{"0 0 200 100", 0, kRedSquare, "", ""}, 400, 200,
                   {{21, 178, kRed}, {118, 82, kRed}, {19, 178, kTransparent}, {122, 100, kTransparent},
                    {399, 0, kTransparent}}},
        RenderCase{"rotated_90_is_as_wide_as_the_page_is_tall", TestPage{"0 0 200 100", 90, kRedSquare, "", ""}, 200,
                   400, {{22, 21, kRed}, {118, 118, kRed}, {178, 21, kTransparent}, {22, 390, kTransparent}}},
        RenderCase{"rotated_180", TestPage{"0 0 200 100", 180, kRedSquare, "", ""}, 400, 200,
                   {{378, 21, kRed}, {21, 178, kTransparent}}},
        RenderCase{"media_box_away_from_the_origin", TestPage{"100 100 300 200", 0, "1 0 0 rg 100 100 50 50 re f", "", ""},
                   400, 200, {{2, 197, kRed}, {98, 102, kRed}, {102, 97, kTransparent}}},
        RenderCase{"crop_box_limits_the_page", TestPage{"0 0 200 100", 0, kRedSquare, "", "/CropBox [0 0 100 100]"}, 200,
                   200, {{21, 178, kRed}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 30 x 20 point page must give 60 x 40 pixels of all-zero RGBA, checked on the inflated bytes
// rather than through a decoder.
TEST(RenderPage, EmptyPageIsTransparentBlackEverywhere) {
    TempDir dir;
    PdfBuilder pdfFile;
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", AddPageTree(pdfFile, {TestPage{"0 0 30 20", 0, "", "", ""}})));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    ASSERT_TRUE(pdf.render_page(1, dir / "tmp.png"));
    const auto png = ParsePng(ReadBytes(dir / "tmp.png"));
    EXPECT_EQ(60u, png.nWidth);
    EXPECT_EQ(40u, png.nHeight);
    ASSERT_TRUE(png.bInflateOk);
    // Each scanline is one filter byte and then 60 pixels of 4 bytes. The expectation is Sub (type
    // 1) on every row, and Sub of zero samples stays zero, so the stream is 40 rows of 241 bytes.
    std::string row(1 + 60 * 4, '\0');
    row[0] = '\x01';
    std::string rows;
    for (int y = 0; y < 40; ++y) rows += row;
    EXPECT_EQ(rows, png.strInflated);
}

// The stamp's appearance is a 100-point blue form placed on the page's right half, points
// 100..200. That covers pixels x 200..400, so (300,100) is blue and (100,100) on the left half
// stays transparent.
TEST(RenderPage, AnnotationAppearanceIsDrawn) {
    TempDir dir;
    PdfBuilder pdfFile;
    const int appearance =
        pdfFile.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "0 0 1 rg 0 0 100 100 re f");
    // /F 4 sets the annotation's Print flag, and /AP /N names the normal appearance stream built
    // above.
    TestPage page{"0 0 200 100", 0, "", "",
                  "/Annots [<< /Type /Annot /Subtype /Stamp /Rect [100 0 200 100] /F 4 /AP << /N " +
                      std::to_string(appearance) + " 0 R >> >>]"};
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", AddPageTree(pdfFile, {page})));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    ASSERT_TRUE(pdf.render_page(1, dir / "tmp.png"));
    const QImage image = DecodePng(ReadBytes(dir / "tmp.png"));
    EXPECT_EQ(kBlue, PixelAt(image, 300, 100));
    EXPECT_EQ(kTransparent, PixelAt(image, 100, 100));
}

// The three Tj operators have no font set, so each raises the same warning. The expected output is
// that text once and then a repeat count, both already on standard error when render_page returns.
// The red square drawn before them must still be there.
TEST(RenderPage, LibraryWarningsAndTheirRepeatCountReachStandardErrorAfterThePage) {
    TempDir dir;
    PdfBuilder pdfFile;
    // Text without a font: drawn as nothing, with one warning per attempt.
    const TestPage page{"0 0 200 100", 0, "1 0 0 rg 10 10 50 50 re f BT (a) Tj ET BT (a) Tj ET BT (a) Tj ET", "", ""};
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", AddPageTree(pdfFile, {page})));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(pdf.render_page(1, dir / "tmp.png"));
    EXPECT_EQ("warning: cannot draw text since font and size not set\nwarning: ... repeated 3 times ...\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(kRed, PixelAt(DecodePng(ReadBytes(dir / "tmp.png")), 21, 178));
}

// Page numbers outside 1..PageCount() must fail. They must also delete a file already at the
// output path, so an older page is never mistaken for the one asked for.
TEST(RenderPage, PageThatCannotBeLoadedWritesNothingAndRemovesAnEarlierFile) {
    TempDir dir;
    PdfBuilder pdfFile;
    // Reserve hands out object numbers before their contents exist, so the page can name the tree
    // as its parent and the tree can list the page.
    const int catalog = pdfFile.Reserve();
    const int tree = pdfFile.Reserve();
    const int good = pdfFile.Add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 10 10] >>");
    pdfFile.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(good) + " 0 R] /Count 1 >>");
    pdfFile.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    ASSERT_EQ(1, pdf.PageCount());
    for (int pageNumber : {0, -5, 2, 1000}) {
        // Refilled before every attempt, because each failing call is expected to remove it.
        ASSERT_TRUE(testpdf::WriteBytes(dir / "tmp.png", "the previous page"));
        // Error output is silenced only around the calls that are expected to fail.
        CPDFMgmtcls::SetErrorOutput(false);
        EXPECT_FALSE(pdf.render_page(pageNumber, dir / "tmp.png")) << pageNumber;
        CPDFMgmtcls::SetErrorOutput(true);
        EXPECT_FALSE(std::filesystem::exists(dir / "tmp.png")) << pageNumber;
    }
    // The failures leave the instance usable for a valid page.
    EXPECT_TRUE(pdf.render_page(1, dir / "tmp.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "tmp.png"));
}

TEST(RenderPage, KidNamingAMissingObjectIsNotDrawnAsABlankPage) {
    // What the salvage file of a file without objects declares: one kid,
    // object 1, that is not there.
    TempDir dir;
    PdfBuilder pdfFile;
    const int catalog = pdfFile.Reserve();
    const int tree = pdfFile.Reserve();
    // Object 99 is never added, so the single kid points nowhere.
    pdfFile.Set(tree, "<< /Type /Pages /Kids [99 0 R] /Count 1 >>");
    pdfFile.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    CPDFMgmtcls::SetErrorOutput(false);
    // Opening succeeds, but rendering the dangling kid must fail and write no file.
    EXPECT_FALSE(pdf.render_page(1, dir / "tmp.png"));
    CPDFMgmtcls::SetErrorOutput(true);
    EXPECT_FALSE(std::filesystem::exists(dir / "tmp.png"));
}

// The default pixel limit rejects page 1 with a message prefixed "+ PDFMgmtcls:" and no file. A
// lower limit set through Limits then also rejects the small page.
TEST(RenderPage, PageLargerThanThePixmapLimitIsSkipped) {
    TempDir dir;
    PdfBuilder pdfFile;
    // 200 inches square: 28800 x 28800 pixels at 144 per inch.
    const int catalog = AddPageTree(pdfFile, {TestPage{"0 0 14400 14400", 0, kRedSquare, "", ""},
                                              TestPage{"0 0 50 40", 0, kRedSquare, "", ""}});
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pdf.render_page(1, dir / "tmp.png"));
    EXPECT_EQ("+ PDFMgmtcls:", testing::internal::GetCapturedStderr().substr(0, 13));
    EXPECT_FALSE(std::filesystem::exists(dir / "tmp.png"));
    // The oversized page does not stop the next page from rendering.
    EXPECT_TRUE(pdf.render_page(2, dir / "tmp.png"));

    CPDFMgmtcls::Limits limits;
    // Page 2 is 50 x 40 points, so 100 x 80 = 8000 pixels; a limit of 7999 is exactly one pixel
    // short.
    limits.nMaxPixmapPixels = 100 * 80 - 1;
    CPDFMgmtcls strict(limits);
    ASSERT_TRUE(strict.open_document(dir / "a.pdf"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(strict.render_page(2, dir / "tmp.png"));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find(
                  "CPDFMgmtcls::render_page(): page 2 is too large to render (100 x 80 pixels)\n"));
}

// A memory failure while rendering must fail that page alone, set m_nError to the memory code and
// write no file. The same instance must then render the next page.
TEST(RenderPage, RunningOutOfLibraryMemoryFailsOnlyThatPage) {
    TempDir dir;
    PdfBuilder pdfFile;
    // 1500 points square is 3000 x 3000 pixels: 36 MB of RGBA, beyond the
    // budget below; the small page fits.
    const int catalog = AddPageTree(pdfFile, {TestPage{"0 0 1500 1500", 0, kRedSquare, "", ""},
                                              TestPage{"0 0 100 100", 0, kRedSquare, "", ""}});
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    CPDFMgmtcls::Limits limits;
    // 24 MiB is 25,165,824 bytes, below the 36,000,000 that 3000 x 3000 RGBA needs; the 100-point
    // page needs 200 x 200 x 4 = 160,000.
    limits.nMemoryBudget = 24u << 20;
    limits.nStoreBytes = 4u << 20;
    CPDFMgmtcls pdf(limits);
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    CPDFMgmtcls::SetErrorOutput(false);
    EXPECT_FALSE(pdf.render_page(1, dir / "big.png"));
    CPDFMgmtcls::SetErrorOutput(true);
    EXPECT_EQ(1 /* FZ_ERROR_MEMORY */, pdf.m_nError);
    EXPECT_FALSE(std::filesystem::exists(dir / "big.png"));
    EXPECT_TRUE(pdf.render_page(2, dir / "small.png"));
    EXPECT_EQ(200u, ParsePng(ReadBytes(dir / "small.png")).nWidth);
}

// Two instances render the same pages at once on separate threads; each page must match, byte for
// byte, a render made alone first.
TEST(RenderPage, InstancesRenderIndependentlyOnTheirOwnThreads) {
    TempDir dir;
    PdfBuilder pdfFile;
    const int font = testpdf::AddStandardFont(pdfFile, "Helvetica");
    const TestPage page{"0 0 300 200", 0, "BT /F1 24 Tf 20 100 Td (Threads) Tj ET 0 0 1 RG 4 w 10 10 m 290 190 l S",
                        "/Font << /F1 " + std::to_string(font) + " 0 R >>", ""};
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", AddPageTree(pdfFile, {page, page, page})));
    CPDFMgmtcls reference;
    ASSERT_TRUE(reference.open_document(dir / "a.pdf"));
    ASSERT_TRUE(reference.render_page(1, dir / "reference.png"));
    const std::string expected = ReadBytes(dir / "reference.png");

    // Each thread writes only its own element, so the threads share no string. An early return
    // leaves fewer than three marks, which fails the expectations below.
    std::vector<std::string> results(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            CPDFMgmtcls pdf;
            if (!pdf.open_document(dir / "a.pdf")) return;
            // Separate output files per thread, so one thread never reads the other's PNG.
            const auto path = dir.Path() / (t == 0 ? "first.png" : "second.png");
            for (int pageNumber = 1; pageNumber <= 3; ++pageNumber) {
                if (!pdf.render_page(pageNumber, path)) return;
                results[static_cast<std::size_t>(t)] += ReadBytes(path) == expected ? "=" : "x";
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ("===", results[0]);
    EXPECT_EQ("===", results[1]);
}

// Text is taken per page: pages 4 and 0 are out of range and must fail, and the last failure must
// leave the output empty.
TEST(PageText, ExtractsTheTextOfOnePageAsUtf8) {
    TempDir dir;
    PdfBuilder pdfFile;
    const int font = testpdf::AddStandardFont(pdfFile, "Helvetica");
    // Both text pages name the font as /F1, the resource name their content streams select with
    // Tf.
    const std::string resources = "/Font << /F1 " + std::to_string(font) + " 0 R >>";
    const int catalog = AddPageTree(
        pdfFile, {TestPage{"0 0 300 200", 0, "BT /F1 12 Tf 20 150 Td (First page) Tj ET", resources, ""},
                  TestPage{"0 0 300 200", 0, "BT /F1 12 Tf 20 150 Td (Caf\xE9 au lait) Tj ET", resources, ""},
                  TestPage{"0 0 300 200", 0, "", "", ""}});
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    std::string text;
    ASSERT_TRUE(pdf.extract_page_text(1, text));
    EXPECT_NE(std::string::npos, text.find("First page")) << text;
    ASSERT_TRUE(pdf.extract_page_text(2, text));
    EXPECT_NE(std::string::npos, text.find("Caf\xC3\xA9 au lait")) << text;  // WinAnsi e-acute as UTF-8
    // The second call replaces the text rather than appending to it.
    EXPECT_EQ(std::string::npos, text.find("First"));
    ASSERT_TRUE(pdf.extract_page_text(3, text));
    // A page with no content yields nothing but spaces and newlines, or no text at all.
    EXPECT_EQ(std::string::npos, text.find_first_not_of(" \n"));
    CPDFMgmtcls::SetErrorOutput(false);
    EXPECT_FALSE(pdf.extract_page_text(4, text));
    EXPECT_FALSE(pdf.extract_page_text(0, text));
    CPDFMgmtcls::SetErrorOutput(true);
    EXPECT_TRUE(text.empty());
}

}  // namespace
}  // namespace kavero
