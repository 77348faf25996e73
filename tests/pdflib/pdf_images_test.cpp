// SPDX-License-Identifier: AGPL-3.0-or-later
// Decoding image objects into files, and the writers on library rasters.

#include <gtest/gtest.h>
#include <mupdf/fitz.h>

#include <cstdlib>
#include <cstring>
#include <string>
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

// A single pixel to check in the decoded PNG, given by column x and row y.
struct Probe {
    int x, y;
    Rgba expected;
};

// colorType is the PNG colour type expected in the file header: 6 means RGB with alpha, 0 means
// greyscale. name becomes the parameterised test's name.
struct ImageCase {
    const char* name;
    std::string entries;  // image dictionary entries besides /Subtype, /Width, /Height
    int w, h;
    std::string data;
    int colorType;
    int tolerance;  // colour conversions through colour management may round
    std::vector<Probe> probes;
};

// Each value is narrowed to a char, so 255 becomes the byte 0xFF. Zero bytes can be included,
// which a C string literal would end on.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// Compares all four channels, alpha included, each allowing a difference of up to tolerance. A
// tolerance of 0 demands exact equality.
bool Near(const Rgba& a, const Rgba& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

class ExtractImageTest : public ::testing::TestWithParam<ImageCase> {};

// Builds a one-page file plus the image stream, then extracts the image. It checks the exact trace
// on stdout, the PNG header, and the chosen pixels.
TEST_P(ExtractImageTest, DecodesConvertsAndWritesThePng) {
    const ImageCase& c = GetParam();
    TempDir dir;
    PdfBuilder pdfFile;
    const int catalog = AddPageTree(pdfFile, {TestPage{}});
    // The case's own entries follow /Width and /Height, matching what ImageCase::entries expects.
    const int image = pdfFile.AddStream("/Type /XObject /Subtype /Image /Width " + std::to_string(c.w) + " /Height " +
                                            std::to_string(c.h) + " " + c.entries,
                                        c.data);
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));

    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    ASSERT_TRUE(pdf.is_image_object(image));
    testing::internal::CaptureStdout();
    EXPECT_TRUE(pdf.extract_image(image, dir / "tmp.png"));
    // The catalog, tree and page take 1 to 3, so the image is object 4. The trace then reads
    // "img-0004.png", even though the file is written to tmp.png.
    char trace[64];
    std::snprintf(trace, sizeof trace, "extracting image img-%04d.png\n", image);
    EXPECT_EQ(trace, testing::internal::GetCapturedStdout());
    EXPECT_EQ(0, pdf.m_nError);

    const std::string bytes = ReadBytes(dir / "tmp.png");
    const auto png = ParsePng(bytes);
    ASSERT_TRUE(png.bSignature);
    EXPECT_EQ(c.colorType, png.nColorType);
    EXPECT_EQ(static_cast<std::uint32_t>(c.w), png.nWidth);
    EXPECT_EQ(static_cast<std::uint32_t>(c.h), png.nHeight);
    const QImage decoded = DecodePng(bytes);
    ASSERT_FALSE(decoded.isNull());
    // Each probe reports all of its channels on failure, so a mismatch shows the colour actually
    // decoded.
    for (const Probe& probe : c.probes) {
        const Rgba got = PixelAt(decoded, probe.x, probe.y);
        EXPECT_TRUE(Near(probe.expected, got, c.tolerance))
            << "pixel " << probe.x << "," << probe.y << " is " << got.r << " " << got.g << " " << got.b << " " << got.a;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractImageTest,
    ::testing::Values(
        ImageCase{"device_rgb_gets_opaque_alpha", "/ColorSpace /DeviceRGB /BitsPerComponent 8", 2, 1,
                  Bytes({255, 0, 0, 0, 0, 255}), 6, 0, {{0, 0, {255, 0, 0, 255}}, {1, 0, {0, 0, 255, 255}}}},
        ImageCase{"flate_compressed_rgb", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode", 2, 2,
                  testpdf::Deflate(Bytes({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120})), 6, 0,
                  {{0, 0, {10, 20, 30, 255}}, {1, 1, {100, 110, 120, 255}}}},
        ImageCase{"device_gray_becomes_rgb", "/ColorSpace /DeviceGray /BitsPerComponent 8", 3, 1, Bytes({0, 255, 128}),
                  6, 3, {{0, 0, {0, 0, 0, 255}}, {1, 0, {255, 255, 255, 255}}, {2, 0, {128, 128, 128, 255}}}},
        ImageCase{"device_cmyk_becomes_rgb", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", 2, 1,
                  Bytes({0, 0, 0, 0, 0, 0, 0, 255}), 6, 3, {{0, 0, {255, 255, 255, 255}}, {1, 0, {0, 0, 0, 255}}}},
        ImageCase{"indexed_becomes_its_base_colours",
                  "/ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] /BitsPerComponent 8", 2, 1, Bytes({1, 0}), 6, 0,
                  {{0, 0, {0, 255, 0, 255}}, {1, 0, {255, 0, 0, 255}}}},
        ImageCase{"image_mask_is_greyscale_of_its_alpha", "/ImageMask true /BitsPerComponent 1", 8, 1, Bytes({0x0F}), 0,
                  0, {{0, 0, {255, 255, 255, 255}}, {3, 0, {255, 255, 255, 255}}, {4, 0, {0, 0, 0, 255}}, {7, 0, {0, 0, 0, 255}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// C 0, M 255, Y 255, K 0 depends on colour management, so only bounds towards red are checked, not
// exact values.
TEST(ExtractImage, CmykRedIsReddish) {
    TempDir dir;
    PdfBuilder pdfFile;
    const int catalog = AddPageTree(pdfFile, {TestPage{}});
    const int image = pdfFile.AddStream(
        "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8", Bytes({0, 255, 255, 0}));
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    CPDFMgmtcls pdf;
    // Trace output is switched off just around the extraction and restored before the ASSERT, so
    // an early return cannot leave it off.
    CPDFMgmtcls::SetTraceOutput(false);
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    const bool extracted = pdf.extract_image(image, dir / "tmp.png");
    CPDFMgmtcls::SetTraceOutput(true);
    ASSERT_TRUE(extracted);
    const auto png = ParsePng(ReadBytes(dir / "tmp.png"));
    EXPECT_EQ(6, png.nColorType);
    const Rgba got = PixelAt(DecodePng(ReadBytes(dir / "tmp.png")), 0, 0);
    EXPECT_GT(got.r, 200);
    EXPECT_LT(got.g, 80);
    EXPECT_LT(got.b, 80);
    EXPECT_EQ(255, got.a);
}

// A form XObject, an image with an unknown colour space, and a number past the table all fail the
// same way. Each gives the same stderr message, nothing on stdout, a nonzero m_nError, and leaves
// the earlier file at the target path unchanged.
TEST(ExtractImage, ObjectThatIsNoImageFailsAndLeavesThePathAlone) {
    TempDir dir;
    PdfBuilder pdfFile;
    const int catalog = AddPageTree(pdfFile, {TestPage{}});
    const int form = pdfFile.AddStream("/Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f");
    const int broken = pdfFile.AddStream("/Subtype /Image /Width 4 /Height 4 /ColorSpace /Nonsense /BitsPerComponent 8",
                                         "abc");
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    ASSERT_TRUE(testpdf::WriteBytes(dir / "tmp.png", "earlier image"));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    // ObjectCount() + 3 lies beyond the last entry of the cross-reference table.
    for (int num : {form, broken, pdf.ObjectCount() + 3}) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pdf.extract_image(num, dir / "tmp.png"));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        EXPECT_NE(0, pdf.m_nError);
        EXPECT_NE(std::string::npos,
                  errors.find("CPDFMgmtcls::extract_image(): cannot load image (" + std::to_string(num) + " 0 R)\n"))
            << errors;
        EXPECT_EQ("earlier image", ReadBytes(dir / "tmp.png"));
    }
}

TEST(ExtractImage, ImageDeclaringMorePixelsThanTheLimitIsSkipped) {
    TempDir dir;
    PdfBuilder pdfFile;
    const int catalog = AddPageTree(pdfFile, {TestPage{}});
    // A few bytes that claim 60000 x 60000 RGB pixels (10 GB decoded).
    const int huge = pdfFile.AddStream(
        "/Subtype /Image /Width 60000 /Height 60000 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode",
        testpdf::Deflate(std::string(1000, '\0')));
    // 40 x 30 grey pixels at one byte each make 1200 bytes, matching the data.
    const int small = pdfFile.AddStream("/Subtype /Image /Width 40 /Height 30 /ColorSpace /DeviceGray /BitsPerComponent 8",
                                        std::string(1200, '\x40'));
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));

    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pdf.extract_image(huge, dir / "tmp.png"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, errors.find("is too large to decode (60000 x 60000 pixels)")) << errors;
    // When decoding is refused, no output file is created.
    EXPECT_FALSE(std::filesystem::exists(dir / "tmp.png"));

    // A lowered limit applies the same way to a small image.
    CPDFMgmtcls::Limits limits;
    // One pixel below the image's 1200 makes extraction fail. The later limit of exactly 40 * 30
    // succeeds, so an image equal to the limit is allowed.
    limits.nMaxPixmapPixels = 40 * 30 - 1;
    CPDFMgmtcls strict(limits);
    ASSERT_TRUE(strict.open_document(dir / "a.pdf"));
    CPDFMgmtcls::SetErrorOutput(false);
    EXPECT_FALSE(strict.extract_image(small, dir / "tmp.png"));
    CPDFMgmtcls::SetErrorOutput(true);
    limits.nMaxPixmapPixels = 40 * 30;
    CPDFMgmtcls exact(limits);
    ASSERT_TRUE(exact.open_document(dir / "a.pdf"));
    CPDFMgmtcls::SetTraceOutput(false);
    EXPECT_TRUE(exact.extract_image(small, dir / "tmp.png"));
    CPDFMgmtcls::SetTraceOutput(true);
    EXPECT_EQ(40u, ParsePng(ReadBytes(dir / "tmp.png")).nWidth);
}

// Writing into a folder that does not exist still returns true, since the result follows the
// decoding, but no file appears.
TEST(ExtractImage, FailedWriteLeavesNoFileButTheImageCountsAsDecoded) {
    TempDir dir;
    PdfBuilder pdfFile;
    const int catalog = AddPageTree(pdfFile, {TestPage{}});
    const int image =
        pdfFile.AddStream("/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x10");
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    CPDFMgmtcls::SetTraceOutput(false);
    EXPECT_TRUE(pdf.extract_image(image, dir / "missing" / "tmp.png"));
    CPDFMgmtcls::SetTraceOutput(true);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing" / "tmp.png"));
}

// The writers on rasters of the library, made in a context of the test's own.
class LibraryRasterTest : public ::testing::Test {
protected:
    // Each test gets a fresh context with the default store size, and TearDown drops it.
    void SetUp() override { m_ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT); }
    void TearDown() override { fz_drop_context(m_ctx); }
    fz_context* m_ctx = nullptr;
};

// An RGB pixmap without an alpha channel (last argument 0) is refused with kPdfLibError and the
// exact message shown.
TEST_F(LibraryRasterTest, WritePngRefusesRgbWithoutAlpha) {
    ASSERT_NE(nullptr, m_ctx);
    fz_pixmap* pix = fz_new_pixmap(m_ctx, fz_device_rgb(m_ctx), 2, 2, nullptr, 0);
    fz_clear_pixmap(m_ctx, pix);
    TempDir dir;
    CPDFMgmtcls pdf;
    testing::internal::CaptureStderr();
    EXPECT_EQ(kPdfLibError, pdf.write_png(pix, dir / "a.png", 1));
    EXPECT_EQ("+ PDFMgmtcls:149: CPDFMgmtcls::write_png(): pixmap must be grayscale or rgb to write as png\n",
              testing::internal::GetCapturedStderr());
    fz_drop_pixmap(m_ctx, pix);
}

TEST_F(LibraryRasterTest, WritePngStoresStraightAlphaAndWritePamNamesTheColourSpace) {
    ASSERT_NE(nullptr, m_ctx);
    // A 1x1 RGB pixmap with alpha. Its samples are premultiplied, so green 64 at alpha 128 stands
    // for full-intensity, half-transparent green.
    fz_pixmap* pix = fz_new_pixmap(m_ctx, fz_device_rgb(m_ctx), 1, 1, nullptr, 1);
    const unsigned char premultiplied[4] = {0, 64, 0, 128};  // half-transparent green
    std::memcpy(pix->samples, premultiplied, 4);
    TempDir dir;
    CPDFMgmtcls pdf;
    ASSERT_EQ(0, pdf.write_png(pix, dir / "a.png", 1));
    // write_png divides out the alpha, so 64 at alpha 128 is stored as 128.
    EXPECT_EQ((Rgba{0, 128, 0, 128}), PixelAt(DecodePng(ReadBytes(dir / "a.png")), 0, 0));
    // The PAM file holds only the three colour samples, exactly as stored in the pixmap, and names
    // DeviceRGB in a comment line of its header.
    ASSERT_EQ(0, pdf.write_pam(pix, dir / "a.pam", 0));
    EXPECT_EQ(std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n# COLORSPACE DeviceRGB\nTUPLTYPE RGB\nENDHDR\n") +
                  Bytes({0, 64, 0}),
              ReadBytes(dir / "a.pam"));
    fz_drop_pixmap(m_ctx, pix);
    // Both writers return kPdfLibError for a null pixmap. stderr is captured only to keep their
    // messages out of the test log.
    testing::internal::CaptureStderr();
    EXPECT_EQ(kPdfLibError, pdf.write_png(nullptr, dir / "b.png", 1));
    EXPECT_EQ(kPdfLibError, pdf.write_pam(nullptr, dir / "b.pam", 1));
    testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace kavero
