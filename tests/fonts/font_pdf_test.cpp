// SPDX-License-Identifier: AGPL-3.0-or-later
// Little PDFs drawn with each kind of font object, read back with pdftotext
// (the words), drawn with pdftoppm and mutool (ink where the text is) and
// checked with qpdf.

#include "tests/fonts/font_test_support.h"

#include "rescue/fonts/font_objects.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace kavero::fonts {
namespace {

using kavero::test::RunCommand;
using kavero::test::TempDir;

// Writes each code as 2 * bytes uppercase hex digits, most significant first, inside angle
// brackets. For example, codes {1, 0x2A} with bytes 2 give <0001002A>. Bits above the width are
// dropped.
std::string HexCodes(const std::vector<std::uint32_t>& codes, int bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (const std::uint32_t c : codes)
        for (int i = 2 * bytes - 1; i >= 0; --i) out.push_back(digits[(c >> (4 * i)) & 0xF]);
    return out + ">";
}

// A one-page file: the font as /F1, and content that shows the codes at
// (20, 60) in 24 points on a 400 x 120 page.
std::string PagePdf(const FontObjects& font, const std::string& shown)
{
    // 24 is the font size in the Tf operator, and Td moves to (20, 60) before the codes are shown.
    const std::string content = "BT /F1 24 Tf 20 60 Td " + shown + " Tj ET\n";
    // Objects 1 to 4 are fixed: catalog, page tree, page and content stream. The page's /F1 refers
    // to object 5, the first font object.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 120] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
    };
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Each offset is recorded before its object is written, so offsets[i] is where object i +
        // 1 starts. The xref table needs these offsets.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // The font's objects from 5 on, one at a time for their offsets.
    const int first = 5;
    std::vector<int> numbers;
    // Every font object's number is fixed before any is written, so ResolveReferences can turn the
    // font's internal links into these numbers.
    for (std::size_t i = 0; i < font.objects.size(); ++i) numbers.push_back(first + static_cast<int>(i));
    for (std::size_t i = 0; i < font.objects.size(); ++i) {
        offsets.push_back(out.size());
        // Each font object is written alone through a one-object FontObjects, so its offset can be
        // recorded between writes.
        FontObjects one;
        one.objects = {font.objects[i]};
        one.objects[0].dictionary = ResolveReferences(font.objects[i].dictionary, numbers);
        out += NumberedObjects(one, numbers[i]);
    }
    const std::size_t xref = out.size();
    // The count is one more than the objects written, because entry 0 is the head of the free
    // list.
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t o : offsets) {
        char line[24];
        // Each entry is exactly 20 bytes: a 10-digit offset, a space, the 5-digit generation, a
        // space, n, a space and LF. The buffer holds these plus the terminating NUL.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        out += line;
    }
    // startxref gives the byte offset of the xref keyword, which was taken before the table was
    // written.
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Pixel counts of a page drawn in grey: dark (text) and light grey (boxes).
struct Ink {
    // dark and grey count pixels in their value bands. any counts every inked pixel.
    long dark = 0, grey = 0, any = 0;
    int right = -1;  // the rightmost column with ink
};

// Reads a binary 8-bit PGM (P5, maxval 255) and counts its ink. Returns nullopt for any other
// format, or when the pixel data is shorter than width * height.
std::optional<Ink> ReadPgm(const std::string& bytes)
{
    std::istringstream in(bytes);
    std::string magic;
    int width = 0, height = 0, max = 0;
    in >> magic >> width >> height >> max;
    if (magic != "P5" || width <= 0 || height <= 0 || max != 255) return std::nullopt;
    // Skips the single whitespace byte after maxval, so tellg lands on the first pixel.
    in.get();
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    if (bytes.size() < start + static_cast<std::size_t>(width) * height) return std::nullopt;
    Ink ink;
    for (std::size_t i = start; i < start + static_cast<std::size_t>(width) * height; ++i) {
        const int v = static_cast<unsigned char>(bytes[i]);
        // Values below 240 count as ink, below 128 as dark, and from 180 up as grey. Mid-greys
        // from 128 to 179 therefore count only in any.
        if (v < 240) {
            ++ink.any;
            // The column is the pixel's index within its row. right keeps the largest such column,
            // and stays -1 when nothing is inked.
            ink.right = std::max(ink.right, static_cast<int>((i - start) % static_cast<std::size_t>(width)));
        }
        if (v < 128) ++ink.dark;
        else if (v >= 180 && v <= 240) ++ink.grey;
    }
    return ink;
}

struct Readback {
    std::string text;       // pdftotext, words separated by single spaces
    Ink poppler, mupdf;     // pdftoppm and mutool draw
    // Stays at -1 until qpdf has run.
    int qpdfStatus = -1;
    std::string qpdfOutput;
};

// Every file goes into dir under a fixed name, so a second call with the same dir overwrites the
// previous PDF and images.
Readback ReadBack(const TempDir& dir, const std::string& pdf)
{
    Readback r;
    kavero::test::WriteFile(dir / "t.pdf", pdf);
    const std::string file = (dir / "t.pdf").string();
    std::string out;
    EXPECT_EQ(RunCommand("pdftotext -q " + file + " -", out), 0);
    std::istringstream words(out);
    // Joins pdftotext's words with single spaces, dropping line breaks and runs of spaces, so the
    // result compares directly with the source text.
    for (std::string w; words >> w;) r.text += (r.text.empty() ? "" : " ") + w;
    // At -r 72 one pixel is one point, so pixel columns match page coordinates. -singlefile names
    // the image p.pgm, with no page-number suffix.
    EXPECT_EQ(RunCommand("pdftoppm -q -r 72 -gray -singlefile " + file + " " + (dir / "p").string(), out), 0) << out;
    if (const auto ink = ReadPgm(kavero::test::ReadFile(dir / "p.pgm"))) r.poppler = *ink;
    else ADD_FAILURE() << "pdftoppm drew nothing readable";
    // Page 1 is drawn to m.pgm in grey at the same 72 dpi, so both renderers' columns can be
    // compared.
    EXPECT_EQ(RunCommand("mutool draw -q -r 72 -c gray -o " + (dir / "m.pgm").string() + " " + file + " 1", out), 0) << out;
    if (const auto ink = ReadPgm(kavero::test::ReadFile(dir / "m.pgm"))) r.mupdf = *ink;
    else ADD_FAILURE() << "mutool drew nothing readable";
    // The status and output are kept for the caller to check, not asserted here.
    r.qpdfStatus = RunCommand("qpdf --check " + file, r.qpdfOutput);
    return r;
}

// Codes given in order of first use, as LibreOffice and cairo write them.
KnownText FirstUseCodes(const std::u32string& text, int codeBytes, std::vector<std::uint32_t>& shown)
{
    KnownText known;
    known.codeBytes = codeBytes;
    std::map<char32_t, std::uint32_t> codeOf;
    for (const char32_t c : text) {
        // The map's size before emplace gives the next code, so codes run from 1 in order of first
        // appearance. Only a newly added character records its Unicode. For example, "Hello" gives
        // H=1, e=2, l=3, o=4, and shown becomes 1,2,3,3,4.
        auto [it, added] = codeOf.emplace(c, static_cast<std::uint32_t>(codeOf.size() + 1));
        if (added) known.unicode[it->second] = c;
        shown.push_back(it->second);
    }
    return known;
}

// Encodes by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, above that four.
// For example, ö (0xF6) becomes C3 B6.
std::string Utf8(const std::u32string& text)
{
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

TEST(FontObjects, LearntTextIsDrawnAndSearchable)
{
    struct Case {
        const char* name;
        std::u32string text;
        int codeBytes;
        const char* baseFont;  // the lost font's name
        FontKind kind;
        const char* family;    // the free family embedded ("" for none)
    };
    // The first three cases are two-byte Type0 fonts; the third falls back to DejaVu for a
    // character Liberation lacks. The last three use one-byte codes: two are drawn with a standard
    // font and none missing, and Greek needs an embedded simple TrueType.
    const Case cases[] = {
        {"Chromium-like 2-byte codes, Arial", U"Hello Wörld Ω", 2, "AAAAAA+ArialMT", FontKind::Type0, "Liberation Sans"},
        {"2-byte codes, Times, Cyrillic", U"Привет мир", 2, "TimesNewRomanPSMT", FontKind::Type0, "Liberation Serif"},
        {"2-byte codes, a symbol Liberation lacks", U"King ♔", 2, "Arial", FontKind::Type0, "DejaVu Sans"},
        {"LibreOffice-like 1-byte codes, standard letters", U"Grüße, Œuvre – fin", 1, "BAAAAA+LiberationSerif",
         FontKind::Standard14, ""},
        {"1-byte codes, Central European", U"Łódź Žluťoučký", 1, "Calibri", FontKind::Standard14, ""},
        {"1-byte codes, Greek: embedded simple TrueType", U"Ωμέγα beta", 1, "CourierNewPSMT",
         FontKind::TrueTypeSimple, "Liberation Mono"},
    };
    FontLibrary library;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> shown;
        const KnownText known = FirstUseCodes(c.text, c.codeBytes, shown);
        const FontObjects font = DrawKnownText(known, StyleFromName(c.baseFont), library);
        ASSERT_EQ(font.kind, c.kind) << font.reason;
        EXPECT_EQ(font.family, c.family);
        EXPECT_EQ(font.missing, 0u);
        TempDir dir;
        // The page shows only hex codes in the font's code width, so the readers can recover text
        // only through the font's own code-to-character mapping.
        const Readback r = ReadBack(dir, PagePdf(font, HexCodes(shown, c.codeBytes)));
        EXPECT_EQ(r.text, Utf8(c.text));
        // More than 100 dark pixels in each renderer means glyphs were really drawn, not only made
        // searchable.
        EXPECT_GT(r.poppler.dark, 100) << "pdftoppm drew no text";
        EXPECT_GT(r.mupdf.dark, 100) << "mutool drew no text";
        EXPECT_EQ(r.qpdfStatus, 0) << r.qpdfOutput;
        // qpdf must exit with 0 and print no warning.
        EXPECT_EQ(r.qpdfOutput.find("WARNING"), std::string::npos) << r.qpdfOutput;
        if (c.kind == FontKind::Type0 || c.kind == FontKind::TrueTypeSimple) {
            // Only embedded kinds carry font bytes, so only they are held to the size bound.
            EXPECT_LT(font.EmbeddedBytes(), 30000u) << "the subset should be small";
        }
    }
}

TEST(FontObjects, SurvivingWidthsKeepTheTextWhereItStood)
{
    FontLibrary library;
    for (const int codeBytes : {1, 2}) {
        SCOPED_TRACE(codeBytes);
        std::vector<std::uint32_t> shown;
        // "illicit" is made of narrow letters, so wide widths move its end a long way.
        KnownText known = FirstUseCodes(U"illicit", codeBytes, shown);
        TempDir dir;
        const FontObjects own = DrawKnownText(known, StyleFromName("Arial"), library);
        // The first draw uses the free font's own advances.
        const Readback narrow = ReadBack(dir, PagePdf(own, HexCodes(shown, codeBytes)));
        // Every code's width becomes 1000 units, as if widths from the lost font had survived.
        // These must replace the free font's own advances.
        for (const auto& [code, c] : known.unicode) known.widths[code] = 1000;
        const FontObjects lost = DrawKnownText(known, StyleFromName("Arial"), library);
        const Readback wide = ReadBack(dir, PagePdf(lost, HexCodes(shown, codeBytes)));
        EXPECT_EQ(wide.text, "illicit");
        // 7 letters of 1000 units at 24 points: about 6 * 24 points from
        // the first letter to the last, against about 1.5 * 24 for "illicit".
        EXPECT_GT(wide.poppler.right, 20 + 6 * 24 - 5);
        // Text starts at column 20. With the font's own narrow advances, the rightmost ink stays
        // within 3 ems (72 pixels) of that start.
        EXPECT_LT(narrow.poppler.right, 20 + 3 * 24);
        EXPECT_GT(wide.mupdf.right, 20 + 6 * 24 - 5);
    }
}

TEST(FontObjects, WithoutFreeFontsOneByteCodesStillDrawTwoByteCodesSaySo)
{
    // This lookup never finds a file, so no free font can be embedded.
    FontLibrary none([](const std::string&, bool, bool) { return std::optional<std::filesystem::path>(); });
    std::vector<std::uint32_t> shown;
    // Greek: no standard glyph names, so the standard font draws nothing for
    // them, but the text stays searchable.
    const KnownText oneByte = FirstUseCodes(U"Alpha Ωμ", 1, shown);
    // With no free font, Arial falls to Helvetica among the standard fonts. missing counts the two
    // characters it cannot draw, Ω and μ.
    const FontObjects simple = DrawKnownText(oneByte, StyleFromName("Arial"), none);
    ASSERT_EQ(simple.kind, FontKind::Standard14) << simple.reason;
    EXPECT_EQ(simple.baseFont, "Helvetica");
    EXPECT_EQ(simple.missing, 2u);
    TempDir dir;
    // 0x41 and 0xE9 are not in the map: WinAnsi's "A" and "é" must not show.
    shown.insert(shown.begin() + 2, {0x41, 0xE9});
    const Readback r = ReadBack(dir, PagePdf(simple, HexCodes(shown, 1)));
    // Each code outside the map comes out as the same three-byte mark instead of a letter.
    EXPECT_EQ(r.text, "Al\xEF\xBF\xBD\xEF\xBF\xBDpha Ωμ");
    // The Latin letters still draw in Helvetica, so some dark ink must appear.
    EXPECT_GT(r.poppler.dark, 50);
    EXPECT_EQ(r.qpdfStatus, 0) << r.qpdfOutput;

    shown.clear();
    // Two-byte codes have no standard-font fallback, so without a free font nothing is made.
    const FontObjects composite = DrawKnownText(FirstUseCodes(U"Alpha", 2, shown), StyleFromName("Arial"), none);
    EXPECT_EQ(composite.kind, FontKind::None);
    EXPECT_TRUE(composite.objects.empty());
    EXPECT_NE(composite.reason.find("no free font"), std::string::npos) << composite.reason;

    // Malformed requests are refused, not drawn.
    KnownText tooWide;
    tooWide.codeBytes = 1;
    // 0x141 does not fit in one byte, so this request is refused.
    tooWide.unicode[0x141] = U'A';
    EXPECT_EQ(DrawKnownText(tooWide, {}, none).kind, FontKind::None);
    // An empty request with default fields is refused as well.
    EXPECT_EQ(DrawKnownText(KnownText{}, {}, none).kind, FontKind::None);
    KnownText threeBytes;
    // Three bytes per code is neither of the widths the other cases use, and it is refused.
    threeBytes.codeBytes = 3;
    threeBytes.unicode[1] = U'A';
    EXPECT_EQ(DrawKnownText(threeBytes, {}, none).kind, FontKind::None);
}

TEST(FontObjects, UnknownTextShowsBoxesAndNoLetters)
{
    struct Case {
        const char* name;
        int codeBytes;
        std::vector<std::uint32_t> shown;
        std::map<std::uint32_t, double> widths;
        FontKind kind;
    };
    const Case cases[] = {
        {"1-byte codes with surviving widths", 1, {1, 2, 3, 3, 4, 5, 1}, {{1, 611}, {2, 556}, {3, 222}, {4, 278}, {5, 833}},
         FontKind::UnknownType3},
        {"1-byte codes that look like ASCII, no widths", 1, {0x48, 0x65, 0x6C, 0x6C, 0x6F}, {}, FontKind::UnknownType3},
        {"2-byte glyph numbers, no widths", 2, {0x2A, 0x4B, 0x52, 0x03, 0x2A}, {}, FontKind::UnknownType0},
        {"2-byte codes with widths", 2, {0x0101, 0x0102, 0x0101}, {{0x0101, 1000}, {0x0102, 500}}, FontKind::UnknownType0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UnknownText unknown;
        unknown.codeBytes = c.codeBytes;
        // The set holds the distinct codes, while c.shown keeps their order and repeats for the
        // page.
        unknown.codes.insert(c.shown.begin(), c.shown.end());
        unknown.widths = c.widths;
        const FontObjects font = MakeUnknownTextFont(unknown);
        ASSERT_EQ(font.kind, c.kind) << font.reason;
        TempDir dir;
        const Readback r = ReadBack(dir, PagePdf(font, HexCodes(c.shown, c.codeBytes)));
        // No letters come out, whatever the codes would mean in a standard encoding.
        EXPECT_EQ(std::count_if(r.text.begin(), r.text.end(), [](unsigned char ch) { return std::isalnum(ch); }), 0)
            << r.text;
        EXPECT_NE(r.text.find("\xEF\xBF\xBD"), std::string::npos) << "the text should read as unknown: " << r.text;
        // Type3 boxes are filled light grey, so they give grey pixels and no dark ones. The Type0
        // boxes are outlines only.
        if (c.kind == FontKind::UnknownType3) {
            EXPECT_GT(r.poppler.grey, 300) << "no grey boxes (pdftoppm)";
            EXPECT_GT(r.mupdf.grey, 300) << "no grey boxes (mutool)";
            EXPECT_EQ(r.poppler.dark, 0);
        } else {
            // Thin frames: at 72 dpi mostly anti-aliased grey.
            EXPECT_GT(r.poppler.any, 150) << "no box frames (pdftoppm)";
            EXPECT_GT(r.mupdf.any, 150) << "no box frames (mutool)";
        }
        EXPECT_EQ(r.qpdfStatus, 0) << r.qpdfOutput;
        EXPECT_EQ(r.qpdfOutput.find("WARNING"), std::string::npos) << r.qpdfOutput;
    }
}

TEST(FontObjects, BoxFontProgramIsAValidFont)
{
    // Widths 500, 1000 and 0 make glyphs 1 to 3 after glyph 0, hence four glyphs in total. Glyph 2
    // advances by its width of 1000.
    const std::string program = MakeBoxFontProgram({500, 1000, 0});
    test::FreeTypeFace face(program);
    ASSERT_TRUE(face.Ok());
    EXPECT_EQ(face.Face()->num_glyphs, 4);
    EXPECT_EQ(face.Points(1), 8);
    EXPECT_EQ(face.Advance(2), 1000);
    EXPECT_EQ(face.Points(3), 0);  // zero width: nothing drawn
    // The whole-font sum equals this fixed sfnt constant only when head's checkSumAdjustment is
    // set correctly.
    EXPECT_EQ(SfntChecksum(program), 0xB1B0AFBAu);
    std::string reason;
    // The program must also pass the project's own TrueType reader.
    EXPECT_TRUE(TrueTypeFont::Parse(program, reason)) << reason;
}

TEST(FontObjects, ToUnicodeRangesStayWithinOneLastByte)
{
    std::map<std::uint32_t, char32_t> map;
    // Codes 0xFD to 0x102 map to consecutive letters but cross a last-byte boundary. The range
    // must split into <00FD> <00FF> A and <0100> <0102> D, since 0x100 - 0xFD = 3 gives 'A' + 3.
    for (std::uint32_t code = 0xFD; code <= 0x102; ++code) map[code] = U'A' + (code - 0xFD);
    // A character beyond the Basic Multilingual Plane is written as its UTF-16 surrogate pair.
    map[0x200] = U'𝐀';
    // 0x201 maps to x, which does not follow 𝐀, so it stays a single entry.
    map[0x201] = U'x';
    const std::string cmap = ToUnicodeCMap(map, 2);
    EXPECT_NE(cmap.find("<00FD> <00FF> <0041>"), std::string::npos) << cmap;
    EXPECT_NE(cmap.find("<0100> <0102> <0044>"), std::string::npos) << cmap;
    EXPECT_NE(cmap.find("<0200> <D835DC00>"), std::string::npos) << cmap;
    EXPECT_NE(cmap.find("<0201> <0078>"), std::string::npos) << cmap;
    // More than 100 entries split into blocks of 100.
    std::map<std::uint32_t, char32_t> many;
    // Letters step by 7 modulo 26, so no two neighbouring codes have consecutive letters, and all
    // 250 become single entries: blocks of 100, 100 and 50.
    for (std::uint32_t code = 0; code < 250; ++code) many[code] = U'a' + (code * 7) % 26;
    const std::string big = ToUnicodeCMap(many, 1);
    EXPECT_NE(big.find("100 beginbfchar"), std::string::npos);
    EXPECT_NE(big.find("50 beginbfchar"), std::string::npos);
}

}  // namespace
}  // namespace kavero::fonts
