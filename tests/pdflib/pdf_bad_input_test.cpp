// SPDX-License-Identifier: AGPL-3.0-or-later
// Hostile documents against the wrapper's own limits (pdf_limits.h). Each
// case ends with the documented result and a line on standard error, never
// a crash, a hang or memory beyond the instance's budget: the allocator
// refuses past the budget, and the sanitizer build checks every access.
// The files are made here, a few KB each, whatever they claim to hold.

#include <gtest/gtest.h>

#include <cstddef>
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

constexpr int kBox = 200;  // the preview's thumbnail box
constexpr const char* kRedSquare = "1 0 0 rg 10 10 50 50 re f";

struct Fixture {
    std::string bytes;
    int object = 0;  // the image the case decodes
};

// A page of 14,400 points square: 28,800 pixels a side at 144 per inch.
Fixture HugePage() {
    PdfBuilder pdf;
    const int catalog = AddPageTree(pdf, {TestPage{"0 0 14400 14400", 0, kRedSquare, "", ""}});
    return {pdf.Build(catalog)};
}

// A few bytes of deflate claiming 60,000 x 60,000 RGB pixels (10 GB),
// drawn over a small page.
Fixture HugeImage() {
    PdfBuilder pdf;
    const int image = pdf.AddStream(
        "/Type /XObject /Subtype /Image /Width 60000 /Height 60000 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/Filter /FlateDecode",
        testpdf::Deflate(std::string(4096, '\x80')));
    const int catalog = AddPageTree(pdf, {TestPage{"0 0 200 200", 0, "q 200 0 0 200 0 0 cm /Im1 Do Q",
                                                   "/XObject << /Im1 " + std::to_string(image) + " 0 R >>", ""}});
    return {pdf.Build(catalog), image};
}

// Two gigabytes of strokes in two layers of deflate: a few KB of file.
// Drawn, they would keep the page busy for hours.
std::string Bomb() {
    return testpdf::Deflate(testpdf::DeflateRepeated("0 0 m 100 100 l S\n", std::size_t{2} << 30 >> 4));
}
constexpr const char* kBombFilter = "/Filter [/FlateDecode /FlateDecode]";

// A page of one page tree, whose page dictionary gets `entries`.
int AddPageWith(PdfBuilder& pdf, const std::string& entries, int pages = 1, int claimed = 1) {
    const int catalog = pdf.Reserve();
    const int tree = pdf.Reserve();
    std::string kids;
    for (int i = 0; i < pages; ++i)
        kids += std::to_string(pdf.Add("<< /Type /Page /Parent " + std::to_string(tree) +
                                       " 0 R /MediaBox [0 0 200 200] " + entries + " >>")) +
                " 0 R ";
    pdf.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(claimed) + " >>");
    pdf.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    return catalog;
}

// The page's contents: a red square in a stream of its own, then the bomb.
Fixture ContentBomb() {
    PdfBuilder pdf;
    const int square = pdf.AddStream("", kRedSquare);
    const int bomb = pdf.AddStream(kBombFilter, Bomb());
    const int catalog =
        AddPageWith(pdf, "/Contents [" + std::to_string(square) + " 0 R " + std::to_string(bomb) + " 0 R]");
    return {pdf.Build(catalog)};
}

// The bomb in a form XObject the page draws, and one in the appearance of
// an annotation of a page with no contents of its own.
Fixture FormBomb() {
    PdfBuilder pdf;
    const int form = pdf.AddStream(std::string("/Type /XObject /Subtype /Form /BBox [0 0 200 200] ") + kBombFilter,
                                   Bomb());
    const int catalog = AddPageTree(pdf, {TestPage{"0 0 200 200", 0, "/Fm1 Do",
                                                   "/XObject << /Fm1 " + std::to_string(form) + " 0 R >>", ""}});
    return {pdf.Build(catalog)};
}

Fixture AppearanceBomb() {
    PdfBuilder pdf;
    const int appearance =
        pdf.AddStream(std::string("/Type /XObject /Subtype /Form /BBox [0 0 100 100] ") + kBombFilter, Bomb());
    const int annot = pdf.Add("<< /Type /Annot /Subtype /Square /Rect [10 10 110 110] /AP << /N << /On " +
                              std::to_string(appearance) + " 0 R >> >> /AS /On >>");
    const int catalog =
        AddPageTree(pdf, {TestPage{"0 0 200 200", 0, "", "", "/Annots [" + std::to_string(annot) + " 0 R]"}});
    return {pdf.Build(catalog)};
}

// Text in an embedded TrueType font whose font file is no font.
Fixture BrokenFont() {
    PdfBuilder pdf;
    const int file = pdf.AddStream("/Length1 64", std::string("\x00\x01\x00\x00 this is not a font at all", 30));
    const int descriptor = pdf.Add(
        "<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
        "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 " +
        std::to_string(file) + " 0 R >>");
    const int font = pdf.Add("<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FirstChar 32 /LastChar 126 "
                             "/FontDescriptor " +
                             std::to_string(descriptor) + " 0 R >>");
    const int catalog = AddPageTree(pdf, {TestPage{"0 0 200 200", 0, "BT /F1 24 Tf 10 100 Td (Still here) Tj ET",
                                                   "/Font << /F1 " + std::to_string(font) + " 0 R >>", ""}});
    return {pdf.Build(catalog)};
}

constexpr const char* kFontFallback =
    "warning: ignored error when loading embedded font; attempting to load system font\n";

enum class Op { RenderPage, RenderPageFit, PageText, ExtractImage, ExtractImageFit };

struct BadInputCase {
    const char* name;
    Fixture (*make)();
    Op op;
    bool expected;    // the method's result
    const char* log;  // part of what it writes on standard error
};

std::ostream& operator<<(std::ostream& out, const BadInputCase& c) { return out << c.name; }

class BadInputTest : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInputTest, EndsBoundedWithALogLine) {
    const BadInputCase& c = GetParam();
    TempDir dir;
    const Fixture fixture = c.make();
    ASSERT_LT(fixture.bytes.size(), std::size_t{64} << 10) << "the fixture itself should be small";
    ASSERT_TRUE(testpdf::WriteBytes(dir / "in.pdf", fixture.bytes));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "in.pdf"));
    ASSERT_EQ(1, pdf.PageCount());

    const auto out = dir / "out.png";
    CRgbRaster raster;
    std::string text;
    bool result = false;
    testing::internal::CaptureStderr();
    switch (c.op) {
        case Op::RenderPage: result = pdf.render_page(1, out); break;
        case Op::RenderPageFit: result = pdf.render_page_fit(1, kBox, raster); break;
        case Op::PageText: result = pdf.extract_page_text(1, text); break;
        case Op::ExtractImage: result = pdf.extract_image(fixture.object, out); break;
        case Op::ExtractImageFit: result = pdf.extract_image_fit(fixture.object, kBox, raster); break;
    }
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_EQ(c.expected, result);
    EXPECT_NE(std::string::npos, log.find(c.log)) << log;
    if (result) {
        EXPECT_EQ(0, pdf.m_nError);
    } else {
        EXPECT_NE(0, pdf.m_nError);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_TRUE(raster.rgb.empty());
        EXPECT_TRUE(text.empty());
    }
    if (c.op == Op::RenderPageFit && result) {
        // The thumbnail fills the box along its longer side, and no more.
        EXPECT_EQ(kBox, std::max(raster.w, raster.h));
        EXPECT_LE(std::min(raster.w, raster.h), kBox);
        EXPECT_EQ(raster.rgb.size(), static_cast<std::size_t>(raster.w) * static_cast<std::size_t>(raster.h) * 3);
    }
    // The instance still works after the failure.
    EXPECT_TRUE(pdf.ObjectCount() > 0);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, BadInputTest,
    ::testing::Values(
        BadInputCase{"huge_page_at_144_dpi", HugePage, Op::RenderPage, false,
                     "CPDFMgmtcls::render_page(): page 1 is too large to render (28800 x 28800 pixels)\n"},
        BadInputCase{"huge_page_as_thumbnail", HugePage, Op::RenderPageFit, true, ""},
        BadInputCase{"huge_image_saved", HugeImage, Op::ExtractImage, false,
                     "is too large to decode (60000 x 60000 pixels)\n"},
        BadInputCase{"huge_image_as_thumbnail", HugeImage, Op::ExtractImageFit, false,
                     "is too large to decode (60000 x 60000 pixels)\n"},
        BadInputCase{"huge_image_drawn_on_a_page", HugeImage, Op::RenderPageFit, true,
                     "warning: padding truncated image\n"},
        BadInputCase{"content_bomb_at_144_dpi", ContentBomb, Op::RenderPage, false,
                     "page 1's content streams decode to more than 32 MiB; not drawn\n"},
        BadInputCase{"content_bomb_as_thumbnail", ContentBomb, Op::RenderPageFit, false,
                     "page 1's content streams decode to more than 32 MiB; not drawn\n"},
        BadInputCase{"content_bomb_text", ContentBomb, Op::PageText, false,
                     "CPDFMgmtcls::extract_page_text(): page 1's content streams decode to more than 32 MiB"},
        BadInputCase{"form_bomb_as_thumbnail", FormBomb, Op::RenderPageFit, false,
                     "page 1's content streams decode to more than 32 MiB; not drawn\n"},
        BadInputCase{"appearance_bomb_as_thumbnail", AppearanceBomb, Op::RenderPageFit, false,
                     "page 1's content streams decode to more than 32 MiB; not drawn\n"},
        BadInputCase{"broken_font_as_thumbnail", BrokenFont, Op::RenderPageFit, true, kFontFallback},
        BadInputCase{"broken_font_text", BrokenFont, Op::PageText, true, kFontFallback}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

// A tree that claims ten million pages over three real ones: the count is
// bounded by the objects of the file, and asking for every page it allows
// fails the missing ones one by one, each with its line.
TEST(BadInput, PageTreeClaimingTenMillionPagesIsBoundedByTheObjects) {
    TempDir dir;
    PdfBuilder pdfFile;
    const int square = pdfFile.AddStream("", kRedSquare);
    const int catalog = AddPageWith(pdfFile, "/Contents " + std::to_string(square) + " 0 R", 3, 10000000);
    ASSERT_TRUE(pdfFile.Write(dir / "in.pdf", catalog));

    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "in.pdf"));
    EXPECT_GT(pdf.PageCount(), 3);
    EXPECT_LE(pdf.PageCount(), pdf.ObjectCount());
    int drawn = 0;
    testing::internal::CaptureStderr();
    for (int page = 1; page <= pdf.PageCount(); ++page) {
        CRgbRaster raster;
        if (pdf.render_page_fit(page, kBox, raster)) ++drawn;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(3, drawn);
    EXPECT_NE(std::string::npos, log.find("+ cannot find page 4 in page tree\n")) << log;
    EXPECT_NE(std::string::npos,
              log.find("+ cannot find page " + std::to_string(pdf.PageCount()) + " in page tree\n"))
        << log;
}

}  // namespace
}  // namespace kavero
