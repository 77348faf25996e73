// SPDX-License-Identifier: AGPL-3.0-or-later
// The PNG and PAM writers on plain sample buffers.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "pdf_builder.h"
#include "pdflib/image_writers.h"
#include "png_chunks.h"
#include "temp_dir.h"

namespace kavero {
namespace {

using testpdf::DecodePng;
using testpdf::ParsePng;
using testpdf::PixelAt;
using testpdf::ReadBytes;
using testpdf::Rgba;
using testpdf::TempDir;

// Each int is narrowed to a char, so literals from 0 to 255 give exactly those bytes, which makes
// expected file contents easy to write.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out += static_cast<char>(v);
    return out;
}

// Deterministic, varied samples (a small linear congruential sequence).
std::vector<unsigned char> Pattern(std::size_t count, unsigned seed) {
    std::vector<unsigned char> out(count);
    for (auto& byte : out) {
        // Unsigned arithmetic wraps modulo 2^32, so the same seed always gives the same sequence.
        seed = seed * 1103515245u + 12345u;
        // Keeps bits 16 to 23 of the state as the sample.
        byte = static_cast<unsigned char>(seed >> 16);
    }
    return out;
}

// Expected straight RGBA of a source pixel as a PNG reader should see it.
Rgba SourcePixel(const std::vector<unsigned char>& s, int w, int n, int savealpha, int x, int y) {
    // Assumes tightly packed rows of w·n bytes, which matches the stride the parameterised test
    // passes.
    const unsigned char* p = s.data() + static_cast<std::size_t>((y * w + x) * n);
    // Only 2- and 4-component sources carry alpha; a 1-component mask is read as opaque grey even
    // when savealpha is set.
    const bool alpha = savealpha != 0 && (n == 2 || n == 4);
    const int a = alpha ? p[n - 1] : 255;
    // A grey source is spread to equal R, G and B, as a PNG reader shows greyscale.
    if (n <= 2) return {p[0], p[0], p[0], a};
    return {p[0], p[1], p[2], a};
}

struct PngCase {
    const char* name;
    int w, h, n, savealpha;
    // The IHDR colour type the file must declare.
    int colorType;
    std::vector<unsigned char> samples;  // empty: a generated pattern
    std::string filtered;                // empty: compare with the reference filter
};

class PngWriterTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngWriterTest, WritesOneIdatOfSubFilteredRowsThatReadersDecode) {
    const PngCase& c = GetParam();
    std::vector<unsigned char> samples =
        c.samples.empty() ? Pattern(static_cast<std::size_t>(c.w * c.h * c.n), 7u + static_cast<unsigned>(c.n)) : c.samples;
    TempDir dir;
    const auto path = dir / "out.png";
    // A stride of exactly w·n means the rows have no padding.
    ASSERT_EQ(0, WritePngRaw(samples.data(), c.w, c.h, c.n, c.w * c.n, path, c.savealpha));
    const std::string bytes = ReadBytes(path);
    const testpdf::PngFile png = ParsePng(bytes);

    ASSERT_TRUE(png.bSignature);
    // Exactly IHDR, one IDAT and IEND: all pixel data in a single IDAT and no extra chunks.
    ASSERT_EQ(3u, png.vecChunks.size());
    EXPECT_EQ(0u, png.nTrailing);
    EXPECT_EQ("IHDR", png.vecChunks[0].strType);
    EXPECT_EQ(13u, png.vecChunks[0].strData.size());
    EXPECT_EQ("IDAT", png.vecChunks[1].strType);
    EXPECT_EQ("IEND", png.vecChunks[2].strType);
    // 8 signature bytes plus IHDR (12 + 13 = 25) plus the empty IEND's 12 bytes plus the IDAT's
    // own 12 bytes of length, type and CRC make 57, so the file has nothing beyond its data.
    EXPECT_EQ(57u + png.vecChunks[1].strData.size(), bytes.size());
    for (const auto& chunk : png.vecChunks) EXPECT_EQ(chunk.nComputedCrc, chunk.nStoredCrc) << chunk.strType;
    // The CRC of an empty IEND chunk is fixed by the PNG specification.
    EXPECT_EQ(0xAE426082u, png.vecChunks[2].nStoredCrc);

    EXPECT_EQ(static_cast<std::uint32_t>(c.w), png.nWidth);
    EXPECT_EQ(static_cast<std::uint32_t>(c.h), png.nHeight);
    // 8 bits per sample, deflate compression, filter method 0 and no interlacing.
    EXPECT_EQ(8, png.nBitDepth);
    EXPECT_EQ(c.colorType, png.nColorType);
    EXPECT_EQ(0, png.nCompression);
    EXPECT_EQ(0, png.nFilter);
    EXPECT_EQ(0, png.nInterlace);

    // The number of components per pixel actually stored, which can be fewer than n when alpha is
    // dropped.
    const int dn = WrittenComponents(c.n, c.savealpha);
    ASSERT_TRUE(png.bInflateOk);
    const std::string expected =
        c.filtered.empty() ? testpdf::ReferenceSubFilter(samples, c.w, c.h, c.n, dn) : c.filtered;
    EXPECT_EQ(expected, png.strInflated);

    // One-shot zlib compression at level 6 of exactly those rows.
    uLongf size = compressBound(static_cast<uLong>(expected.size()));
    std::string recompressed(size, '\0');
    ASSERT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(recompressed.data()), &size,
                              reinterpret_cast<const Bytef*>(expected.data()), static_cast<uLong>(expected.size()), 6));
    recompressed.resize(size);
    EXPECT_EQ(recompressed, png.vecChunks[1].strData);

    // An independent PNG decoder must return the source pixels as straight RGBA.
    const QImage image = DecodePng(bytes);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(c.w, image.width());
    ASSERT_EQ(c.h, image.height());
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x)
            ASSERT_EQ(SourcePixel(samples, c.w, c.n, c.savealpha, x, y), PixelAt(image, x, y)) << x << "," << y;
}

// Each hand-written `filtered` is one filter-type byte 1 (Sub) per row, then each byte minus the
// byte one pixel to its left, modulo 256: "differences_wrap_modulo_256" gives 200, then 10 − 200 =
// −190 ≡ 66; "rgba_without_alpha_is_truecolour" drops alpha, so its first row is 1, 2, 3 then 5−1,
// 7−2, 9−3 = 4, 5, 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngWriterTest,
    ::testing::Values(
        PngCase{"rgba_1x1", 1, 1, 4, 1, 6, {10, 20, 30, 40}, Bytes({1, 10, 20, 30, 40})},
        PngCase{"row_of_equal_pixels", 3, 1, 4, 1, 6, {9, 8, 7, 255, 9, 8, 7, 255, 9, 8, 7, 255},
                Bytes({1, 9, 8, 7, 255, 0, 0, 0, 0, 0, 0, 0, 0})},
        PngCase{"differences_wrap_modulo_256", 2, 1, 1, 1, 0, {200, 10}, Bytes({1, 200, 66})},
        PngCase{"rgba_without_alpha_is_truecolour", 2, 2, 4, 0, 2, {1, 2, 3, 4, 5, 7, 9, 11, 0, 0, 0, 0, 255, 255, 255, 9},
                Bytes({1, 1, 2, 3, 4, 5, 6, 1, 0, 0, 0, 255, 255, 255})},
        PngCase{"grey_alpha_without_alpha_is_greyscale", 2, 1, 2, 0, 0, {50, 1, 60, 2}, Bytes({1, 50, 10})},
        PngCase{"grey_alpha_saved", 17, 5, 2, 1, 4, {}, ""},
        PngCase{"alpha_only_mask", 9, 4, 1, 1, 0, {}, ""},
        PngCase{"mask_with_save_alpha_zero_keeps_its_one_component", 3, 2, 1, 0, 0, {}, ""},
        PngCase{"rgba_larger", 61, 13, 4, 1, 6, {}, ""},
        PngCase{"rgba_larger_alpha_dropped", 33, 7, 4, 0, 2, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngWriter, SkipsPaddingBetweenRowsWhenStrideIsWider) {
    // 2 x 2 grey with 3 padding bytes per row that must not reach the file.
    const std::vector<unsigned char> samples = {10, 30, 99, 99, 99, 50, 40, 99, 99, 99};
    TempDir dir;
    ASSERT_EQ(0, WritePngRaw(samples.data(), 2, 2, 1, 5, dir / "a.png", 1));
    const auto png = ParsePng(ReadBytes(dir / "a.png"));
    ASSERT_TRUE(png.bInflateOk);
    // Row 0 keeps 10 and 30 − 10 = 20; row 1 keeps 50 and 40 − 50 = −10 ≡ 246; the 99s never
    // appear.
    EXPECT_EQ(Bytes({1, 10, 20, 1, 50, 246}), png.strInflated);
}

TEST(PngWriter, StraightensPremultipliedColourWhenAlphaIsSaved) {
    // Row 0: half-transparent red, then a fully transparent pixel. Row 1:
    // only opaque and transparent pixels, whose values stay as they are.
    const std::vector<unsigned char> samples = {128, 0, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255, 0, 0, 0, 0};
    TempDir dir;
    // The trailing `true` marks the colours as premultiplied: 128 red at alpha 128 becomes
    // 128·255/128 = 255, and the transparent pixel stays 0, filtered as 0 − 255 ≡ 1 and 0 − 128 ≡
    // 128.
    ASSERT_EQ(0, WritePngRaw(samples.data(), 2, 2, 4, 8, dir / "a.png", 1, true));
    const auto png = ParsePng(ReadBytes(dir / "a.png"));
    ASSERT_TRUE(png.bInflateOk);
    EXPECT_EQ(Bytes({1, 255, 0, 0, 128, 1, 0, 0, 128, 1, 10, 20, 30, 255, 246, 236, 226, 1}), png.strInflated);
    const QImage image = DecodePng(ReadBytes(dir / "a.png"));
    EXPECT_EQ((Rgba{255, 0, 0, 128}), PixelAt(image, 0, 0));
    EXPECT_EQ(0, PixelAt(image, 1, 0).a);
    EXPECT_EQ((Rgba{10, 20, 30, 255}), PixelAt(image, 0, 1));
    // Without the alpha there is nothing to straighten.
    ASSERT_EQ(0, WritePngRaw(samples.data(), 2, 2, 4, 8, dir / "b.png", 0, true));
    // The colours stay premultiplied, so 128 is written as is, and only three components per pixel
    // remain.
    EXPECT_EQ(Bytes({1, 128, 0, 0, 128, 0, 0, 1, 10, 20, 30, 246, 236, 226}), ParsePng(ReadBytes(dir / "b.png")).strInflated);
}

// Writing with retained buffers must give the same bytes as writing without them, whether the
// buffers are larger or smaller from an earlier image.
TEST(PngWriter, RetainedBuffersGiveTheSameFilesWhateverTheSizeBefore) {
    PngBuffers buffers;
    TempDir dir;
    struct Image {
        int w, h, n;
    };
    // Growing, shrinking and growing again through the same buffers.
    for (const Image& image : {Image{40, 30, 4}, Image{3, 2, 1}, Image{64, 64, 2}, Image{7, 5, 4}}) {
        const auto samples = Pattern(static_cast<std::size_t>(image.w * image.h * image.n), 99u);
        ASSERT_EQ(0, WritePngRaw(samples.data(), image.w, image.h, image.n, image.w * image.n, dir / "plain.png", 1));
        ASSERT_EQ(0, WritePngRaw(samples.data(), image.w, image.h, image.n, image.w * image.n, dir / "kept.png", 1,
                                 false, &buffers));
        EXPECT_EQ(ReadBytes(dir / "plain.png"), ReadBytes(dir / "kept.png")) << image.w << "x" << image.h;
    }
    // The largest image, 64×64 grey-alpha, needs (64·2 + 1)·64 = 8256 filtered bytes, one filter
    // byte per row plus 128 samples, so the capacity grew to at least that.
    EXPECT_GE(buffers.m_nFilteredCapacity, static_cast<std::size_t>((64 * 2 + 1) * 64));
}

TEST(PngWriter, RefusesThreeComponentsWithTheLibraryErrorLine) {
    const std::vector<unsigned char> samples = {1, 2, 3};
    TempDir dir;
    testing::internal::CaptureStderr();
    // A 3-component source is refused with kPdfLibError before any file is created.
    EXPECT_EQ(kPdfLibError, WritePngRaw(samples.data(), 1, 1, 3, 3, dir / "a.png", 1));
    EXPECT_EQ("+ PDFMgmtcls:149: CPDFMgmtcls::write_png(): pixmap must be grayscale or rgb to write as png\n",
              testing::internal::GetCapturedStderr());
    EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
}

TEST(PngWriter, FileThatCannotBeCreatedFailsWithoutAMessage) {
    const std::vector<unsigned char> samples = {1, 2, 3, 4};
    TempDir dir;
    testing::internal::CaptureStderr();
    // A file that cannot be created also returns kPdfLibError, but unlike the refusals here it
    // writes nothing to standard error.
    EXPECT_EQ(kPdfLibError, WritePngRaw(samples.data(), 1, 1, 4, 4, dir / "missing" / "a.png", 1));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

TEST(PngWriter, RejectsEmptyOrInconsistentRasters) {
    const std::vector<unsigned char> samples(16, 0);
    TempDir dir;
    struct Bad {
        int w, h;
        std::ptrdiff_t stride;
    };
    // Zero width, zero height, negative width, and a stride of 7 that is narrower than the 2·4 = 8
    // bytes a row needs.
    for (const Bad& bad : {Bad{0, 1, 4}, Bad{1, 0, 4}, Bad{-3, 1, 4}, Bad{2, 1, 7}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(kPdfLibError, WritePngRaw(samples.data(), bad.w, bad.h, 4, bad.stride, dir / "a.png", 1));
        EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("CPDFMgmtcls::write_png(): "));
        EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
    }
}

TEST(PngWriter, ErrorOutputCanBeSilenced) {
    const std::vector<unsigned char> samples = {1, 2, 3};
    TempDir dir;
    // The setting is global; it is turned back on before the check, so a failed expectation does
    // not leave other tests silenced.
    SetPdfLibErrorOutput(false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(kPdfLibError, WritePngRaw(samples.data(), 1, 1, 3, 3, dir / "a.png", 1));
    const std::string captured = testing::internal::GetCapturedStderr();
    SetPdfLibErrorOutput(true);
    EXPECT_EQ("", captured);
}

TEST(PngWriter, ColourTypeFollowsWrittenComponents) {
    // Written components 1, 2, 3 and 4 map to PNG colour types 0, 4, 2 and 6; any other count
    // gives −1.
    EXPECT_EQ(0, PngColorType(1));
    EXPECT_EQ(4, PngColorType(2));
    EXPECT_EQ(2, PngColorType(3));
    EXPECT_EQ(6, PngColorType(4));
    EXPECT_EQ(-1, PngColorType(5));
    // WrittenComponents drops a component only for 2 or 4 sources with savealpha 0, so 2 → 1 and 4
    // → 3.
    EXPECT_EQ(1, WrittenComponents(1, 0));  // an alpha-only raster keeps its one component
    EXPECT_EQ(1, WrittenComponents(2, 0));
    EXPECT_EQ(2, WrittenComponents(2, 1));
    EXPECT_EQ(3, WrittenComponents(4, 0));
}

struct PamCase {
    const char* name;
    int w, h, n, savealpha;
    const char* colorspace;
    std::string header;
    // The exact header text, including the line order.
    std::vector<unsigned char> samples;
    std::string body;
};

class PamWriterTest : public ::testing::TestWithParam<PamCase> {};

TEST_P(PamWriterTest, WritesHeaderLinesInOrderThenTheKeptComponents) {
    const PamCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(0, WritePamRaw(c.samples.data(), c.w, c.h, c.n, c.w * c.n, c.colorspace, dir / "a.pam", c.savealpha));
    EXPECT_EQ(c.header + c.body, ReadBytes(dir / "a.pam"));
}

// DEPTH counts the components kept, a "# COLORSPACE" line appears only when a colour space is
// given, and TUPLTYPE depends on the source: none for five components or for a 3-component source,
// even though dropping alpha from four also leaves three and writes RGB.
INSTANTIATE_TEST_SUITE_P(
    Cases, PamWriterTest,
    ::testing::Values(
        PamCase{"rgb_alpha", 2, 1, 4, 1, "DeviceRGB",
                "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\n# COLORSPACE DeviceRGB\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                {1, 2, 3, 4, 5, 6, 7, 8}, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        PamCase{"rgb_alpha_dropped", 2, 1, 4, 0, "DeviceRGB",
                "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\n# COLORSPACE DeviceRGB\nTUPLTYPE RGB\nENDHDR\n",
                {1, 2, 3, 4, 5, 6, 7, 8}, Bytes({1, 2, 3, 5, 6, 7})},
        PamCase{"grey_alpha", 1, 2, 2, 1, "DeviceGray",
                "P7\nWIDTH 1\nHEIGHT 2\nDEPTH 2\nMAXVAL 255\n# COLORSPACE DeviceGray\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n",
                {9, 8, 7, 6}, Bytes({9, 8, 7, 6})},
        PamCase{"grey_alpha_dropped", 1, 2, 2, 0, "DeviceGray",
                "P7\nWIDTH 1\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\n# COLORSPACE DeviceGray\nTUPLTYPE GRAYSCALE\nENDHDR\n",
                {9, 8, 7, 6}, Bytes({9, 7})},
        PamCase{"mask_without_colour_space", 3, 1, 1, 0, nullptr,
                "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", {0, 128, 255},
                Bytes({0, 128, 255})},
        PamCase{"six_components_without_colour_space", 1, 1, 6, 0, nullptr,
                "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n", {1, 2, 3, 4, 5, 6}, Bytes({1, 2, 3, 4, 5})},
        PamCase{"cmyk_alpha_has_no_tuple_type", 1, 1, 5, 1, "DeviceCMYK",
                "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\n# COLORSPACE DeviceCMYK\nENDHDR\n", {1, 2, 3, 4, 5},
                Bytes({1, 2, 3, 4, 5})},
        PamCase{"three_components_are_not_rgb_without_alpha_source", 1, 1, 3, 1, nullptr,
                "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nENDHDR\n", {7, 8, 9}, Bytes({7, 8, 9})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PamWriter, FileThatCannotBeOpenedGivesTheLibraryErrorLine) {
    const std::vector<unsigned char> samples = {1};
    TempDir dir;
    const auto path = dir / "missing" / "a.pam";
    testing::internal::CaptureStderr();
    // Opening the file fails because its folder is missing; the line ends with the system's error
    // text for that failure.
    EXPECT_EQ(kPdfLibError, WritePamRaw(samples.data(), 1, 1, 1, 1, nullptr, path, 0));
    EXPECT_EQ("+ PDFMgmtcls:240: CPDFMgmtcls::write_pam(): cannot open file '" + path.string() +
                  "': No such file or directory\n",
              testing::internal::GetCapturedStderr());
}

}  // namespace
}  // namespace kavero
