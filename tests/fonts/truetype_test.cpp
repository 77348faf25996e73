// SPDX-License-Identifier: AGPL-3.0-or-later
// The TrueType reader and subsetter, against FreeType on the installed free
// fonts, and on damaged font files.

#include "tests/fonts/font_test_support.h"

#include "rescue/fonts/font_finder.h"
#include "rescue/fonts/truetype.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

namespace kavero::fonts {
namespace {

using test::FreeTypeFace;
using test::InstalledFont;

// Reads four bytes starting at at as a big-endian number, the way sfnt stores its fields. at + 3
// must lie inside b.
std::uint32_t BigEndian32(const std::string& b, std::size_t at)
{
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
           static_cast<unsigned char>(b[at + 3]);
}

void SetBigEndian(std::string& b, std::size_t at, std::uint32_t value, int bytes)
{
    // Overwrites bytes bytes at at with the low part of value, big-endian. For example, 0x1234
    // with bytes 2 writes 12 34.
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(value >> (8 * (bytes - 1 - i)));
}

// Where a table's directory record is (offset of the record), npos if absent.
std::size_t TableRecord(const std::string& font, const std::string& tag)
{
    // The table count is the big-endian 16-bit field at offset 4. The records follow from offset
    // 12, 16 bytes each, with the 4-byte tag first.
    const int n = (static_cast<unsigned char>(font[4]) << 8) | static_cast<unsigned char>(font[5]);
    for (int i = 0; i < n; ++i)
        if (font.compare(12 + 16 * i, 4, tag) == 0) return 12 + 16 * static_cast<std::size_t>(i);
    return std::string::npos;
}

TEST(TrueTypeReader, AgreesWithFreeTypeOnTheInstalledFonts)
{
    // Liberation and DejaVu are dependencies; the others are checked when present.
    const std::vector<std::pair<std::string, bool>> families = {
        {"Liberation Sans", true}, {"Liberation Serif", true}, {"Liberation Mono", true},
        {"DejaVu Sans", true},     {"Carlito", false},         {"Caladea", false},
    };
    // A fixed sample across scripts, plus every code point from 0x20 to 0x5FF, some of which each
    // font will lack.
    std::u32string sample = U" AZaz09.,;?!ÄÖÜßéèçñøåłŒœ€–—“”ΩΣдЖ♔♥漢𝐀";
    for (char32_t c = 0x20; c < 0x600; ++c) sample.push_back(c);
    for (const auto& [family, required] : families) {
        SCOPED_TRACE(family);
        const std::string bytes = InstalledFont(family);
        if (bytes.empty()) {
            // A missing required family fails the test; a missing optional family is skipped.
            EXPECT_FALSE(required) << family << " is not installed";
            continue;
        }
        std::string reason;
        const auto font = TrueTypeFont::Parse(bytes, reason);
        ASSERT_TRUE(font) << reason;
        FreeTypeFace face(bytes);
        ASSERT_TRUE(face.Ok());
        EXPECT_EQ(font->GlyphCount(), face.Face()->num_glyphs);
        EXPECT_EQ(font->Metrics().unitsPerEm, face.Face()->units_per_EM);
        EXPECT_FALSE(font->PostScriptName().empty());
        int mapped = 0;
        for (const char32_t c : sample) {
            const std::uint16_t g = font->GlyphFor(c);
            // Every character must give the glyph FreeType's cmap gives, including 0 when the
            // character is absent.
            ASSERT_EQ(g, FT_Get_Char_Index(face.Face(), c)) << "U+" << std::hex << static_cast<unsigned>(c);
            mapped += g != 0;
            // value_or(-1) turns a FreeType load failure into a mismatch. Advances are compared in
            // unscaled font units.
            ASSERT_EQ(font->Advance(g), face.Advance(g).value_or(-1)) << "glyph " << g;
        }
        // More than 200 mapped characters makes sure the comparison covered real glyphs, not
        // mostly absent ones.
        EXPECT_GT(mapped, 200);
    }
}

TEST(TrueTypeReader, MetricsForTheFontDescriptor)
{
    const std::string sans = InstalledFont("Liberation Sans"), serifItalic = InstalledFont("Liberation Serif", false, true),
                      mono = InstalledFont("Liberation Mono");
    ASSERT_FALSE(sans.empty());
    ASSERT_FALSE(serifItalic.empty());
    ASSERT_FALSE(mono.empty());
    std::string reason;
    const auto s = TrueTypeFont::Parse(sans, reason), si = TrueTypeFont::Parse(serifItalic, reason),
               m = TrueTypeFont::Parse(mono, reason);
    ASSERT_TRUE(s && si && m) << reason;
    // Arial's widths: A is 667/1000, i is 222/1000.
    EXPECT_EQ(std::lround(s->Advance(s->GlyphFor(U'A')) * 1000.0 / s->Metrics().unitsPerEm), 667);
    // Advances are scaled to thousandths of an em. For example, 455 units at 2048 units per em
    // gives lround(222.2) = 222.
    EXPECT_EQ(std::lround(s->Advance(s->GlyphFor(U'i')) * 1000.0 / s->Metrics().unitsPerEm), 222);
    EXPECT_GT(s->Metrics().ascent, 0);
    // Descent lies below the baseline, so it is negative.
    EXPECT_LT(s->Metrics().descent, 0);
    EXPECT_GT(s->Metrics().capHeight, 0);
    EXPECT_LT(s->Metrics().capHeight, s->Metrics().ascent);
    EXPECT_FALSE(s->Metrics().fixedPitch);
    EXPECT_TRUE(m->Metrics().fixedPitch);
    EXPECT_TRUE(si->Metrics().italic);
    // The italic face must report a negative angle.
    EXPECT_LT(si->Metrics().italicAngle, 0);
    EXPECT_EQ(s->PostScriptName(), "LiberationSans");
}

// The first glyph of the font that is composite (an accented letter).
std::optional<std::pair<char32_t, std::uint16_t>> CompositeLetter(const TrueTypeFont& font)
{
    // Tries the accented letters in order and returns the first one whose glyph has at least one
    // component. Returns nullopt when none is composite or present.
    for (char32_t c : std::u32string(U"ÄÖÜäöüÅåÉéÈèÇçÑñĀāŁł")) {
        const std::uint16_t g = font.GlyphFor(c);
        const auto parts = font.Components(g);
        // Glyph 0 is excluded, so a letter missing from the font is never chosen.
        if (g && parts && !parts->empty()) return std::make_pair(c, g);
    }
    return std::nullopt;
}

TEST(TrueTypeSubset, HoldsTheGlyphsUsedAndTheComponentsOfComposites)
{
    const std::string bytes = InstalledFont("DejaVu Sans");
    ASSERT_FALSE(bytes.empty());
    std::string reason;
    const auto font = TrueTypeFont::Parse(bytes, reason);
    ASSERT_TRUE(font) << reason;
    const auto composite = CompositeLetter(*font);
    ASSERT_TRUE(composite) << "no composite accented letter in the font";
    // The dereference holds because CompositeLetter only returns a letter whose Components result
    // is present and non-empty.
    const auto parts = *font->Components(composite->second);

    std::u32string text = U"Hello Wrd";
    text.push_back(composite->first);
    std::vector<std::uint16_t> glyphs;
    SubsetCmap cmap;
    for (const char32_t c : text) {
        glyphs.push_back(font->GlyphFor(c));
        // cmap.unicode maps characters to glyph numbers of the original font. MakeSubset gives
        // them new numbers.
        cmap.unicode[c] = font->GlyphFor(c);
    }
    const auto subset = MakeSubset(*font, glyphs, cmap, reason);
    ASSERT_TRUE(subset) << reason;
    EXPECT_LT(subset->bytes.size(), bytes.size() / 20) << "a subset of 10 letters should be small";

    // The subset must hold the used glyphs, glyph 0 and the composite's components. The repeated l
    // and the space collapse in the set.
    std::set<std::uint16_t> expected(glyphs.begin(), glyphs.end());
    expected.insert(0);
    expected.insert(parts.begin(), parts.end());
    FreeTypeFace original(bytes), face(subset->bytes);
    ASSERT_TRUE(face.Ok()) << "FreeType refuses the subset";
    EXPECT_EQ(face.Face()->num_glyphs, static_cast<long>(expected.size()));
    for (const std::uint16_t g : expected) {
        // subset->GlyphFor maps an original glyph number to its number in the subset. Each glyph
        // must keep its point count and advance.
        const std::uint16_t n = subset->GlyphFor(g);
        EXPECT_EQ(face.Points(n), original.Points(g)) << "glyph " << g;
        EXPECT_EQ(face.Advance(n), original.Advance(g)) << "glyph " << g;
    }
    // The subset's own cmap leads to the same glyphs, and its composite
    // names the renumbered components.
    for (const char32_t c : text) EXPECT_EQ(FT_Get_Char_Index(face.Face(), c), subset->GlyphFor(font->GlyphFor(c)));
    // The subset is read back with the project's own reader, so its composite can be inspected
    // there.
    const auto reread = TrueTypeFont::Parse(subset->bytes, reason);
    ASSERT_TRUE(reread) << reason;
    std::vector<std::uint16_t> renumbered;
    for (const std::uint16_t p : parts) renumbered.push_back(subset->GlyphFor(p));
    EXPECT_EQ(reread->Components(subset->GlyphFor(composite->second)), renumbered);

    // Checksums: every table's, and the whole file's through head.
    EXPECT_EQ(SfntChecksum(subset->bytes), 0xB1B0AFBAu);
    // The table count again comes from offset 4. In each record the checksum is at +4, the offset
    // at +8 and the length at +12.
    const int tables = (static_cast<unsigned char>(subset->bytes[4]) << 8) | static_cast<unsigned char>(subset->bytes[5]);
    for (int i = 0; i < tables; ++i) {
        const std::size_t rec = 12 + 16 * static_cast<std::size_t>(i);
        std::string table = subset->bytes.substr(BigEndian32(subset->bytes, rec + 8), BigEndian32(subset->bytes, rec + 12));
        // head's checkSumAdjustment, at offset 8 of the table, counts as zero in head's own
        // checksum, so it is zeroed in the copy before summing.
        if (subset->bytes.compare(rec, 4, "head") == 0) SetBigEndian(table, 8, 0, 4);
        EXPECT_EQ(SfntChecksum(table), BigEndian32(subset->bytes, rec + 4)) << subset->bytes.substr(rec, 4);
    }
}

TEST(TrueTypeSubset, SymbolicCmapForSingleByteCodes)
{
    const std::string bytes = InstalledFont("Liberation Serif");
    ASSERT_FALSE(bytes.empty());
    std::string reason;
    const auto font = TrueTypeFont::Parse(bytes, reason);
    ASSERT_TRUE(font) << reason;
    SubsetCmap cmap;
    // Codes 1 and 3 share Ω's glyph, so one glyph is reached by two codes.
    cmap.byteCodes = {{1, font->GlyphFor(U'Ω')}, {2, font->GlyphFor(U'x')}, {3, font->GlyphFor(U'Ω')}};
    const auto subset = MakeSubset(*font, {font->GlyphFor(U'Ω'), font->GlyphFor(U'x')}, cmap, reason);
    ASSERT_TRUE(subset) << reason;
    FreeTypeFace face(subset->bytes);
    ASSERT_TRUE(face.Ok());
    // The symbol cmap places single-byte code c at 0xF000 + c, so codes 1 to 3 appear as 0xF001 to
    // 0xF003.
    ASSERT_EQ(FT_Select_Charmap(face.Face(), FT_ENCODING_MS_SYMBOL), 0);
    EXPECT_EQ(FT_Get_Char_Index(face.Face(), 0xF001), subset->GlyphFor(font->GlyphFor(U'Ω')));
    EXPECT_EQ(FT_Get_Char_Index(face.Face(), 0xF002), subset->GlyphFor(font->GlyphFor(U'x')));
    EXPECT_EQ(FT_Get_Char_Index(face.Face(), 0xF003), subset->GlyphFor(font->GlyphFor(U'Ω')));
    // The Mac Roman cmap maps the same bytes directly, so code 2 is found without the 0xF000
    // offset.
    ASSERT_EQ(FT_Select_Charmap(face.Face(), FT_ENCODING_APPLE_ROMAN), 0);
    EXPECT_EQ(FT_Get_Char_Index(face.Face(), 2), subset->GlyphFor(font->GlyphFor(U'x')));
    // The reader takes a symbolic-only cmap's codes as single bytes.
    const auto reread = TrueTypeFont::Parse(subset->bytes, reason);
    ASSERT_TRUE(reread) << reason;
    EXPECT_EQ(reread->GlyphFor(2), subset->GlyphFor(font->GlyphFor(U'x')));
    EXPECT_EQ(reread->GlyphFor(3), subset->GlyphFor(font->GlyphFor(U'Ω')));
    // 0x102 is not a single-byte code, so it finds no glyph.
    EXPECT_EQ(reread->GlyphFor(0x102), 0);
}

TEST(TrueTypeReader, DamagedFontsAreRefusedWithAReason)
{
    const std::string good = InstalledFont("Liberation Sans");
    ASSERT_FALSE(good.empty());
    std::string reason;
    const auto parsed = TrueTypeFont::Parse(good, reason);
    ASSERT_TRUE(parsed) << reason;
    // Copies the font and writes value into the named table. field counts from the table's start,
    // found through the offset in its record. npos writes at the record itself.
    const auto patched = [&](const std::string& tag, std::size_t field, std::uint32_t value, int bytes) {
        std::string copy = good;
        const std::size_t rec = TableRecord(copy, tag);
        const std::size_t at = field == std::string::npos ? rec : BigEndian32(copy, rec + 8) + field;
        SetBigEndian(copy, at, value, bytes);
        return copy;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;  // part of the reason expected
    };
    const std::size_t glyfRec = TableRecord(good, "glyf");
    std::string offsetPastEnd = good;
    // The glyf offset points 10 bytes before the end of the file, so the table's length runs past
    // it.
    SetBigEndian(offsetPastEnd, glyfRec + 8, static_cast<std::uint32_t>(good.size() - 10), 4);
    std::string lengthPastEnd = good;
    SetBigEndian(lengthPastEnd, glyfRec + 12, 0xFFFFFFF0u, 4);
    std::string tooManyTables = good;
    // The table count claims 65535 tables, far more than the directory holds.
    SetBigEndian(tooManyTables, 4, 0xFFFF, 2);
    std::string otto = good;
    // Replaces the version tag, so the file claims CFF outlines.
    SetBigEndian(otto, 0, 0x4F54544F, 4);
    std::string shortHmtx = good;
    // hmtx is cut to 8 bytes, fewer than the metrics hhea announces.
    SetBigEndian(shortHmtx, TableRecord(good, "hmtx") + 12, 8, 4);
    std::string noCmap = good;
    // Renaming the tag hides cmap from the table lookup.
    noCmap.replace(TableRecord(good, "cmap"), 4, "xmap");
    // The patched offsets follow the table layouts: head 18 is unitsPerEm, head 50 the loca
    // format, and maxp 4 the glyph count.
    const Case cases[] = {
        {"empty file", "", "too short"},
        {"the header only", good.substr(0, 12), "past the end"},
        {"cut in the table directory", good.substr(0, 40), "past the end"},
        {"cut in the middle", good.substr(0, good.size() / 2), "past the end"},
        {"table offset past the end", offsetPastEnd, "past the end"},
        {"table length past the end", lengthPastEnd, "past the end"},
        {"65535 tables", tooManyTables, "table count"},
        {"CFF outlines", otto, "CFF"},
        {"no cmap", noCmap, "cmap"},
        {"unitsPerEm zero", patched("head", 18, 0, 2), "unitsPerEm"},
        {"loca format 7", patched("head", 50, 7, 2), "loca format"},
        {"no glyphs", patched("maxp", 4, 0, 2), "maxp"},
        {"hmtx shorter than hhea says", shortHmtx, "hmtx"},
        {"more glyphs than loca holds", patched("maxp", 4, 0xFFFF, 2), "loca"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // Each damaged font must be refused, with a reason containing the expected fragment.
        EXPECT_FALSE(TrueTypeFont::Parse(c.bytes, why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST(TrueTypeSubset, MalformedGlyphsAreRefusedNotCopied)
{
    const std::string good = InstalledFont("DejaVu Sans");
    ASSERT_FALSE(good.empty());
    std::string reason;
    const auto font = TrueTypeFont::Parse(good, reason);
    ASSERT_TRUE(font) << reason;
    const auto composite = CompositeLetter(*font);
    ASSERT_TRUE(composite);
    const std::uint16_t a = font->GlyphFor(U'a');
    const std::size_t glyf = BigEndian32(good, TableRecord(good, "glyf") + 8);
    const std::size_t loca = BigEndian32(good, TableRecord(good, "loca") + 8);
    // Byte 51 of head is the low byte of the loca format. 1 means 32-bit loca entries; otherwise
    // entries are 16-bit and hold half the offset, hence the doubling in glyphAt.
    const bool longLoca = good[BigEndian32(good, TableRecord(good, "head") + 8) + 51] == 1;
    const auto glyphAt = [&](std::uint16_t g) {
        return glyf + (longLoca ? BigEndian32(good, loca + 4 * g)
                                : 2 * ((static_cast<unsigned char>(good[loca + 2 * g]) << 8) |
                                       static_cast<unsigned char>(good[loca + 2 * g + 1])));
    };
    // Returns "made" when the subset succeeds, otherwise the reason, prefixed with "parse: " when
    // the font itself is refused.
    const auto subsetOf = [&](const std::string& bytes, std::uint16_t glyph) {
        std::string why;
        const auto f = TrueTypeFont::Parse(bytes, why);
        if (!f) return "parse: " + why;
        const auto s = MakeSubset(*f, {glyph}, {}, why);
        return s ? std::string("made") : why;
    };
    // loca of 'a' pointing past glyf's end.
    std::string pastEnd = good;
    // The loca entry after 'a' marks where 'a' ends, so raising it makes the glyph run past glyf.
    if (longLoca) SetBigEndian(pastEnd, loca + 4 * (a + 1), 0x7FFFFFF0u, 4);
    else SetBigEndian(pastEnd, loca + 2 * (a + 1), 0xFFF0, 2);
    EXPECT_NE(subsetOf(pastEnd, a).find("malformed"), std::string::npos);
    // A composite whose component is itself: nesting without end.
    std::string cycle = good;
    // A composite glyph has a 10-byte header, then a 2-byte flags field and a 2-byte glyph index.
    // Offset 12 is the first component's index, and pointing it at the glyph itself makes a cycle.
    SetBigEndian(cycle, glyphAt(composite->second) + 12, composite->second, 2);
    EXPECT_NE(subsetOf(cycle, composite->second).find("nested deeper"), std::string::npos);
    // A component past the last glyph.
    std::string pastLast = good;
    // 0xFFFE lies past the last glyph, so the component names a glyph that does not exist.
    SetBigEndian(pastLast, glyphAt(composite->second) + 12, 0xFFFE, 2);
    EXPECT_NE(subsetOf(pastLast, composite->second).find("past the end"), std::string::npos);
    // A chain of components that never ends (the more-components flag on every one).
    std::string endless = good;
    // Writes the more-components flag every 6 bytes up to the next glyph. 6 is the size of a
    // component with byte arguments, so every entry claims another one follows.
    for (std::size_t at = glyphAt(composite->second) + 10; at + 8 < glyphAt(composite->second + 1); at += 6)
        SetBigEndian(endless, at, 0x0020, 2);
    // Any result other than "made" passes, since the exact reason depends on where the reader
    // stops.
    EXPECT_NE(subsetOf(endless, composite->second), "made");
}

TEST(TrueTypeReader, EveryCutOfAFontIsReadOrRefusedWithoutHarm)
{
    const std::string good = InstalledFont("Liberation Mono");
    ASSERT_FALSE(good.empty());
    std::string reason;
    // Roughly 97 evenly spaced cut lengths, starting from the empty file. The step is at least 1.
    for (std::size_t cut = 0; cut < good.size(); cut += good.size() / 97 + 1) {
        std::string bytes = good.substr(0, cut);
        const auto font = TrueTypeFont::Parse(bytes, reason);
        if (!font) {
            // A refusal must always come with a reason.
            EXPECT_FALSE(reason.empty());
            continue;
        }
        // What parses (a cut past the tables the reader needs) still subsets soundly.
        const auto subset = MakeSubset(*font, {font->GlyphFor(U'A'), font->GlyphFor(U'é')}, {}, reason);
        if (subset) {
            EXPECT_TRUE(TrueTypeFont::Parse(subset->bytes, reason)) << reason;
        }
    }
    // Bytes flipped all over a small font: read or refused, never a crash.
    std::string flipped = good;
    // Inverts every 997th byte, starting at offset 7.
    for (std::size_t i = 7; i < flipped.size(); i += 997) flipped[i] = static_cast<char>(~flipped[i]);
    if (const auto font = TrueTypeFont::Parse(flipped, reason)) {
        // The results are ignored: these calls must only finish without a crash.
        for (char32_t c = 0x20; c < 0x250; ++c) font->Advance(font->GlyphFor(c));
        MakeSubset(*font, {1, 2, 3, font->GlyphFor(U'é')}, {}, reason);
    }
}

TEST(FontLookup, StyleAndFreeFamilyFromTheLostFontsName)
{
    struct Case {
        const char* baseFont;
        FontRole role;
        bool bold, italic;
        const char* first;  // the first family tried
    };
    const Case cases[] = {
        {"ABCDEF+ArialMT", FontRole::Sans, false, false, "Liberation Sans"},
        {"Arial-BoldItalicMT", FontRole::Sans, true, true, "Liberation Sans"},
        {"Helvetica-Oblique", FontRole::Sans, false, true, "Liberation Sans"},
        {"QWERTY+TimesNewRomanPS-BoldMT", FontRole::Serif, true, false, "Liberation Serif"},
        {"CourierNewPSMT", FontRole::Mono, false, false, "Liberation Mono"},
        {"Calibri-Bold", FontRole::Sans, true, false, "Carlito"},
        {"Cambria", FontRole::Serif, false, false, "Caladea"},
        {"DejaVuSansMono-Bold", FontRole::Mono, true, false, "DejaVu Sans Mono"},
        {"NotoSerif-Italic", FontRole::Serif, false, true, "Noto Serif"},
        {"UnknownFont", FontRole::Sans, false, false, "Liberation Sans"},
        {"", FontRole::Sans, false, false, "Liberation Sans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baseFont);
        const FontStyle style = StyleFromName(c.baseFont);
        EXPECT_EQ(style.role, c.role);
        EXPECT_EQ(style.bold, c.bold);
        EXPECT_EQ(style.italic, c.italic);
        const auto families = CandidateFamilies(style);
        ASSERT_FALSE(families.empty());
        EXPECT_EQ(families.front(), c.first);
        // DejaVu Sans must appear exactly once in every candidate list, whatever the style.
        EXPECT_EQ(std::count(families.begin(), families.end(), "DejaVu Sans"), 1);
    }
    // The prefix before the plus sign is dropped from the name hint.
    EXPECT_EQ(StyleFromName("ABCDEF+Calibri").nameHint, "Calibri");
}

TEST(FontLookup, SystemFontsByFamilyNeverALookAlike)
{
    const auto regular = FindSystemFont("Liberation Sans", false, false);
    const auto bold = FindSystemFont("Liberation Sans", true, false);
    ASSERT_TRUE(regular && bold);
    EXPECT_NE(regular->filename().string().find("Regular"), std::string::npos) << *regular;
    EXPECT_NE(bold->filename().string().find("Bold"), std::string::npos) << *bold;
    EXPECT_FALSE(FindSystemFont("No Such Family Kavero", false, false));
    // Without fontconfig, the scan of the font folders finds the same files.
    for (const char* family : {"Liberation Sans", "Liberation Mono", "DejaVu Sans"})
        for (const bool b : {false, true}) {
            SCOPED_TRACE(std::string(family) + (b ? " bold" : ""));
            const auto asked = FindSystemFont(family, b, false);
            // The folder scan must reach the same file as the system lookup. canonical resolves
            // symlinks and relative parts before the paths are compared.
            const auto scanned = FindFontFileByName(SystemFontFolders(), family, b, false);
            ASSERT_TRUE(asked && scanned);
            EXPECT_EQ(std::filesystem::canonical(*asked), std::filesystem::canonical(*scanned));
        }
}

TEST(FontLookup, FolderScanByFileName)
{
    kavero::test::TempDir dir;
    std::filesystem::create_directories(dir / "truetype" / "liberation");
    // The files contain only "x", since only their names and folders matter to the scan.
    for (const char* name : {"truetype/liberation/LiberationSans-Regular.ttf", "truetype/liberation/LiberationSans-Bold.ttf",
                             "truetype/liberation/LiberationSansNarrow-Regular.ttf", "DejaVuSans.ttf",
                             "DejaVuSans-BoldOblique.ttf", "LiberationSerif-Regular.otf"})
        kavero::test::WriteFile(dir / name, "x");
    const std::vector<std::filesystem::path> folders = {dir.Path()};
    const auto name = [&](const char* family, bool bold, bool italic) {
        const auto found = FindFontFileByName(folders, family, bold, italic);
        return found ? found->filename().string() : std::string("none");
    };
    EXPECT_EQ(name("Liberation Sans", false, false), "LiberationSans-Regular.ttf");
    EXPECT_EQ(name("Liberation Sans", true, false), "LiberationSans-Bold.ttf");
    EXPECT_EQ(name("Liberation Sans", false, true), "none");  // no italic face: not the regular one either
    EXPECT_EQ(name("DejaVu Sans", false, false), "DejaVuSans.ttf");
    EXPECT_EQ(name("DejaVu Sans", true, true), "DejaVuSans-BoldOblique.ttf");
    EXPECT_EQ(name("Liberation Serif", false, false), "none");  // only TrueType files count
    EXPECT_EQ(name("Liberation Sans Narrow", false, false), "LiberationSansNarrow-Regular.ttf");
    EXPECT_EQ(FindFontFileByName(folders, "Liberation Sans", false, false, 2), std::nullopt);
}

TEST(FontLookup, ChoosesAFamilyThatHoldsTheCharacters)
{
    FontLibrary library;
    const FontStyle sans = StyleFromName("ArialMT");
    // The chosen family must hold every character asked for, with none missing.
    const ChosenFont latin = library.Choose(sans, {U'H', U'é', U'Ж'});
    ASSERT_TRUE(latin.font);
    EXPECT_EQ(latin.family, "Liberation Sans");
    EXPECT_EQ(latin.missing, 0u);
    // A chess king: not in Liberation, in DejaVu.
    const ChosenFont symbols = library.Choose(sans, {U'H', U'♔'});
    ASSERT_TRUE(symbols.font);
    EXPECT_EQ(symbols.family, "DejaVu Sans");
    EXPECT_EQ(symbols.missing, 0u);

    FontLibrary none([](const std::string&, bool, bool) { return std::optional<std::filesystem::path>(); });
    EXPECT_FALSE(none.Choose(sans, {U'H'}).font);

    kavero::test::TempDir dir;
    kavero::test::WriteFile(dir / "broken.ttf", "not a font at all");
    // Every lookup returns the broken file, so Choose finds no usable font and records the parse
    // failure in Problems.
    FontLibrary broken([&](const std::string&, bool, bool) { return std::optional(dir / "broken.ttf"); });
    EXPECT_FALSE(broken.Choose(sans, {U'H'}).font);
    ASSERT_FALSE(broken.Problems().empty());
    EXPECT_NE(broken.Problems().front().find("not a TrueType font"), std::string::npos);
}

}  // namespace
}  // namespace kavero::fonts
