// SPDX-License-Identifier: AGPL-3.0-or-later
// What a lost font's codes mean: the gatherer of shown text, each
// hypothesis on text written the way real writers write it, and the
// refusals (random codes, too little text).

#include "rescue/codes/codes.h"
#include "rescue/codes/installed_fonts.h"
#include "rescue/codes/language_tables.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

namespace kavero::codes {
namespace {

// Tests reading the codes of fonts whose encoding is lost. GatherShownText collects one font's
// shown codes from content streams, and DecideCodes picks a hypothesis and a code-to-character
// map, helped by glyph names and the cmaps of installed fonts. FromUtf8 decodes the literals, and
// English, kGerman and kFrench give paragraphs. Write turns a paragraph into codes the way a given
// writer would and records the true character of each code, against which WrongShare measures a
// decision. The DejaVu test reads a system font and skips when it is absent.
std::u32string FromUtf8(std::string_view s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        // Sequence length comes from the lead byte: below 0x80 one byte, 110xxxxx two, 1110xxxx
        // three, anything else four.
        const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        // 0x7F >> n keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        char32_t v = n == 1 ? c : c & (0x7F >> n);
        // Each continuation byte adds six bits, and a sequence cut by the end of the string stops
        // there. Continuation bytes are not checked, so the input must be well-formed UTF-8.
        for (int k = 1; k < n && i + k < s.size(); ++k) v = v << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(v);
        i += n;
    }
    return out;
}

// Paragraphs of real text: the GPL as Debian installs it, else our own.
std::u32string English()
{
    // Falls back to the fixed paragraph when the file is missing or no longer than 6000 bytes.
    std::ifstream in("/usr/share/common-licenses/GPL-3");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // Takes 3000 bytes starting at byte 2000.
    if (text.size() > 6000) return FromUtf8(text.substr(2000, 3000));
    return FromUtf8(
        "The licenses for most software and other practical works are designed to take away your freedom to share "
        "and change the works. By contrast, the General Public License is intended to guarantee your freedom to share "
        "and change all versions of a program, to make sure it remains free software for all its users. When we speak "
        "of free software, we are referring to freedom, not price. Our General Public Licenses are designed to make "
        "sure that you have the freedom to distribute copies of free software, that you receive source code or can "
        "get it if you want it, that you can change the software or use pieces of it in new free programs, and that "
        "you know you can do these things.");
}

// Line ends in these paragraphs become breaks in the shown codes, as a Td would.
const std::u32string kGerman = FromUtf8(
    "Die Datei war am Ende abgeschnitten, aber die Seiten sind noch lesbar. Wer einen Brief schreibt, der möchte,\n"
    "dass er auch nach vielen Jahren gelesen werden kann. Deshalb haben wir die Schriften neu gesetzt und die Wörter\n"
    "wieder hergestellt, so gut es eben ging. Die meisten Menschen merken gar nicht, wie viel Arbeit in einem\n"
    "einzigen Dokument steckt, bis es plötzlich nicht mehr geöffnet werden kann. Dann ist die Freude groß, wenn\n"
    "der Text wieder da ist und man weiterarbeiten kann, als wäre nichts geschehen.");

const std::u32string kFrench = FromUtf8(
    "Le fichier a été coupé à la fin, mais les pages sont encore lisibles. Celui qui écrit une lettre souhaite\n"
    "qu'elle puisse être lue après de nombreuses années. C'est pourquoi nous avons remis les polices en place et\n"
    "rendu les mots aussi bien que possible. La plupart des gens ne savent pas combien de travail se cache dans un\n"
    "seul document, jusqu'au jour où il ne s'ouvre plus. Alors la joie est grande quand le texte revient et que\n"
    "l'on peut continuer à travailler comme si rien ne s'était passé.");

// How writers turn characters into codes. A line end is a new line (Td).
enum class Writer { WinAnsi, MacGlyphOrder, FirstUse };

// truth collects each code's real character for WrongShare. codeBytes is only recorded, because
// the code values come from the writer.
ShownText Write(std::u32string_view text, Writer writer, int codeBytes, std::map<std::uint32_t, char32_t>& truth)
{
    ShownText out;
    out.codeBytes = codeBytes;
    std::map<char32_t, std::uint32_t> assigned;
    for (const char32_t c : text) {
        if (c == U'\n') {
            out.codes.push_back(kBreak);
            continue;
        }
        std::uint32_t code = 0;
        switch (writer) {
        case Writer::WinAnsi:
            // The loop runs to the end, so a character found at several codes gets the highest
            // one; a character the table lacks keeps 0.
            for (std::uint32_t b = 0x20; b < 256; ++b)
                if (tables::kWinAnsi[b] == c) code = b;
            break;
        case Writer::MacGlyphOrder:
            // Searches glyph numbers 3 to 257.
            for (std::uint32_t g = 3; g < 258; ++g)
                if (tables::kMacGlyphOrder[g] == c) code = g;
            // For example, U+0100 is given 600, since its low byte is 0.
            if (code == 0) code = 600 + (c & 0xFF);  // a glyph past the standard order
            break;
        case Writer::FirstUse:
            // emplace leaves a seen character's code alone. A new one gets the count before
            // insertion plus one, so the first character is 1 and the second 2.
            code = assigned.emplace(c, static_cast<std::uint32_t>(assigned.size() + 1)).first->second;
            break;
        }
        // Characters without a code are left out of the shown text.
        if (code == 0) continue;
        truth[code] = c;
        out.codes.push_back(code);
    }
    return out;
}

// Share of shown codes the decision gives a wrong character (codes left
// out count as none).
double WrongShare(const ShownText& shown, const Decision& d, const std::map<std::uint32_t, char32_t>& truth)
{
    std::size_t codes = 0, wrong = 0;
    for (const std::uint32_t code : shown.codes) {
        if (code == kBreak) continue;
        ++codes;
        const auto it = d.unicode.find(code);
        // A code the decision leaves out counts among the codes but not as wrong, so refusing
        // every code scores 0.
        if (it != d.unicode.end() && it->second != truth.at(code)) ++wrong;
    }
    // Empty text gives 0 instead of dividing by zero.
    return codes ? static_cast<double>(wrong) / codes : 0;
}

// GatherShownText appends the codes shown in font F1 to shown, with kBreak wherever that text is
// interrupted.
TEST(CodesGather, ShownStringsOfOneFontWithTheirBreaks)
{
    struct Case {
        const char* name;
        std::string content;
        int codeBytes;
        std::vector<std::uint32_t> codes;
    };
    constexpr std::uint32_t B = kBreak;
    // In these cases a TJ adjustment of -30 or 120 joins and -400 breaks, Q restores the font set
    // before q, and ' and " move to a new line. The bytes of an inline image and a cut string give
    // nothing.
    const std::vector<Case> cases = {
        {"Tj and a new line", "BT /F1 12 Tf (ab) Tj 0 -14 Td (c) Tj ET", 1, {'a', 'b', B, 'c'}},
        {"TJ: kerning joins, a wide gap breaks", "BT /F1 12 Tf [(a) -30 (b) -400 (c) 120 (d)] TJ ET", 1,
         {'a', 'b', B, 'c', 'd'}},
        {"another font's text is left out and breaks", "BT /F1 9 Tf (a) Tj /F2 9 Tf (x) Tj /F1 9 Tf (b) Tj ET", 1,
         {'a', B, 'b'}},
        {"Q restores the font of q", "BT /F1 9 Tf (a) Tj q /F2 9 Tf (x) Tj Q (b) Tj ET", 1, {'a', B, 'b'}},
        {"' and \" start new lines", "BT /F1 9 Tf (a) Tj (b) ' 1 2 (c) \" ET", 1, {'a', B, 'b', B, 'c'}},
        {"escapes in literal strings", "BT /F1 9 Tf (\\(\\101\\)\\\\) Tj ET", 1, {'(', 'A', ')', '\\'}},
        {"two-byte hex codes", "BT /F1 9 Tf <002a004b 0052> Tj ET", 2, {0x2a, 0x4b, 0x52}},
        {"an inline image's bytes show nothing", "BT /F1 9 Tf (a) Tj ET BI /W 1 ID (zz) Tj EI BT (b) Tj ET", 1,
         {'a', B, 'b'}},
        {"a string cut by the end of the stream", "BT /F1 9 Tf (a) Tj (bc", 1, {'a'}},
        {"text before any Tf belongs to no font", "BT (a) Tj /F1 9 Tf (b) Tj ET", 1, {'b'}},
    };
    for (const Case& c : cases) {
        ShownText shown;
        shown.codeBytes = c.codeBytes;
        // Relies on the codeBytes set beforehand to split strings into codes.
        GatherShownText(c.content, "F1", shown);
        EXPECT_EQ(shown.codes, c.codes) << c.name;
    }
}

TEST(CodesGather, TextPerFontIsBounded)
{
    std::string content = "BT /F1 9 Tf ";
    // 1000 strings of eight codes, 8000 in all, against a limit of 100.
    for (int i = 0; i < 1000; ++i) content += "(abcdefgh) Tj ";
    CodesLimits limits;
    limits.maxCodesPerFont = 100;
    ShownText shown;
    GatherShownText(content, "F1", shown, limits);
    // Exactly the limit is kept, and the rest is counted as dropped.
    EXPECT_EQ(shown.codes.size(), 100u);
    EXPECT_GT(shown.dropped, 0u);

    // Operands pile up without an operator: only the last few are kept.
    std::string pile = "BT /F1 9 Tf ";
    // 100000 number operands come before the string, which must still be read.
    for (int i = 0; i < 100000; ++i) pile += "1 ";
    pile += "(a) Tj ET";
    ShownText piled;
    GatherShownText(pile, "F1", piled);
    EXPECT_EQ(piled.codes, (std::vector<std::uint32_t>{'a'}));
}

TEST(CodesDecide, FixedTablesOfRealWriters)
{
    // Word's WinAnsi simple fonts, and Skia's and WeasyPrint's Identity-H
    // glyph numbers of fonts in the Macintosh order.
    struct Case {
        const char* name;
        std::u32string text;
        Writer writer;
        int codeBytes;
        const char* hypothesis;
    };
    const std::vector<Case> cases = {
        {"WinAnsi, English", English(), Writer::WinAnsi, 1, "WinAnsiEncoding"},
        {"WinAnsi, German", kGerman, Writer::WinAnsi, 1, "WinAnsiEncoding"},
        {"Mac glyph order, English", English(), Writer::MacGlyphOrder, 2, "MacGlyphOrder"},
        {"Mac glyph order, French", kFrench, Writer::MacGlyphOrder, 2, "MacGlyphOrder"},
    };
    for (const Case& c : cases) {
        std::map<std::uint32_t, char32_t> truth;
        const ShownText shown = Write(c.text, c.writer, c.codeBytes, truth);
        // No hints, so the decision must come from the codes alone.
        const Decision d = DecideCodes(shown, {});
        EXPECT_TRUE(d.accepted) << c.name << ": " << d.why << " score " << d.score;
        EXPECT_EQ(d.hypothesis, c.hypothesis) << c.name;
        // Accepted, and wrong on no shown code.
        EXPECT_EQ(WrongShare(shown, d, truth), 0.0) << c.name;
    }
}

TEST(CodesDecide, SurvivingDifferencesAreRead)
{
    // A TeX-like font: codes 1.. name the letters in /Differences.
    FontHints hints;
    // Type1, with differences naming a to z at codes 1 to 26 and space at 27.
    hints.subtype = "Type1";
    std::map<char32_t, std::uint32_t> codeOf;
    std::uint32_t next = 1;
    for (char32_t c = 'a'; c <= 'z'; ++c) {
        hints.differences[next] = std::string(1, static_cast<char>(c));
        codeOf[c] = next++;
    }
    hints.differences[next] = "space";
    codeOf[U' '] = next++;
    ShownText shown;
    for (const char32_t c : English()) {
        // Capitals are folded to lower case, characters without a code such as digits and
        // punctuation are dropped, and line ends become breaks.
        const char32_t lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
        if (const auto it = codeOf.find(lower); it != codeOf.end()) shown.codes.push_back(it->second);
        if (c == U'\n') shown.codes.push_back(kBreak);
    }
    const Decision d = DecideCodes(shown, hints);
    EXPECT_TRUE(d.accepted) << d.why;
    EXPECT_EQ(d.hypothesis, "Encoding");
    // The code for e must read as e through its glyph name.
    EXPECT_EQ(d.unicode.at(codeOf[U'e']), U'e');
}

TEST(CodesDecide, GlyphNumbersOfAnInstalledFont)
{
    // A document made with DejaVu Sans: its codes are DejaVu's glyph numbers.
    const std::filesystem::path file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    // Every font in the system folders is loaded and passed to the decision, so it has to pick
    // DejaVuSans among them.
    const std::vector<GlyphOrder> fonts = LoadGlyphOrders(ListFontFiles(SystemFontFolders()));
    const GlyphOrder* dejavu = nullptr;
    for (const GlyphOrder& g : fonts)
        if (g.name == "DejaVuSans") dejavu = &g;
    ASSERT_NE(dejavu, nullptr);
    std::map<char32_t, std::uint32_t> glyphOf;
    // Turns the glyph-to-character map around; emplace keeps the first glyph met for each
    // character.
    for (const auto& [glyph, c] : dejavu->unicode) glyphOf.emplace(c, glyph);

    for (const std::u32string& text : {English(), kGerman}) {
        ShownText shown;
        shown.codeBytes = 2;
        std::map<std::uint32_t, char32_t> truth;
        for (const char32_t c : text) {
            if (c == U'\n') {
                shown.codes.push_back(kBreak);
                continue;
            }
            const auto it = glyphOf.find(c);
            // Every character of the texts must have a glyph in the font.
            ASSERT_NE(it, glyphOf.end());
            shown.codes.push_back(it->second);
            truth[it->second] = c;
        }
        FontHints hints;
        hints.subtype = "Type0";
        // The hypothesis must name the font without the subset tag before the plus sign.
        hints.baseFont = "AAAAAA+DejaVuSans";
        const Decision d = DecideCodes(shown, hints, fonts);
        EXPECT_TRUE(d.accepted) << d.why;
        EXPECT_EQ(d.hypothesis, "Font DejaVuSans");
        EXPECT_EQ(WrongShare(shown, d, truth), 0.0);
    }
}

TEST(CodesDecide, CodesInOrderOfFirstUseNeverGiveWrongLetters)
{
    // LibreOffice's simple subsets and cairo's Type0 fonts number glyphs in
    // order of first use: a substitution the solver learns from the text,
    // or leaves alone. Accepted, its letters must be right.
    struct Case {
        const char* name;
        std::u32string text;
        int codeBytes;
    };
    const std::vector<Case> cases = {
        {"LibreOffice, English", English(), 1},
        {"LibreOffice, German", kGerman, 1},
        {"LibreOffice, French", kFrench, 1},
        {"cairo, English", English(), 2},
    };
    for (const Case& c : cases) {
        std::map<std::uint32_t, char32_t> truth;
        const ShownText shown = Write(c.text, Writer::FirstUse, c.codeBytes, truth);
        const Decision d = DecideCodes(shown, {});
        if (d.accepted) {
            // When a decision is accepted, at most 2% of shown codes may be wrong.
            EXPECT_LE(WrongShare(shown, d, truth), 0.02) << c.name << " as " << d.hypothesis;
        }
        // No fixed table reads codes 1, 2, 3... as language.
        EXPECT_TRUE(!d.accepted || d.hypothesis == "Solved") << c.name << " as " << d.hypothesis;
    }
}

TEST(CodesDecide, RandomCodesAndShortTextAreRejected)
{
    // Fixed seed, so every run draws the same codes.
    std::mt19937 random(7);
    for (const int codeBytes : {1, 2}) {
        for (const std::size_t length : {300u, 2000u}) {
            for (int round = 0; round < 2; ++round) {
                ShownText shown;
                shown.codeBytes = codeBytes;
                // Alphabets of 25 and then 65 codes, with about one break in six draws.
                const int alphabet = 25 + 40 * round;
                for (std::size_t i = 0; i < length; ++i) {
                    if (random() % 6 == 0) {
                        shown.codes.push_back(kBreak);
                    } else {
                        // Codes start at 3 for two-byte text and at 0x21 for one-byte text.
                        shown.codes.push_back((codeBytes == 2 ? 3 : 0x21) + random() % alphabet);
                    }
                }
                // Each of the eight combinations of width, length and alphabet must be refused.
                const Decision d = DecideCodes(shown, {});
                EXPECT_FALSE(d.accepted) << codeBytes << "-byte, " << length << " codes: " << d.hypothesis << " "
                                         << d.score;
            }
        }
    }
    // A few words of real text read as anything: too short to decide.
    std::map<std::uint32_t, char32_t> truth;
    // Only eight codes of real text.
    const ShownText shown = Write(U"The end.", Writer::WinAnsi, 1, truth);
    const Decision d = DecideCodes(shown, {});
    EXPECT_FALSE(d.accepted);
    // A refused decision gives no characters at all.
    EXPECT_TRUE(d.unicode.empty());
}

TEST(CodesNames, GlyphNamesGiveTheirCharacters)
{
    // A suffix after a dot is dropped (a.sc), uniXXXX and uXXXXX give their code point, and
    // unknown, malformed or empty names give 0.
    const std::vector<std::pair<const char*, char32_t>> cases = {
        {"a", U'a'},       {"eacute", U'é'},      {"germandbls", U'ß'}, {"Lslash", U'Ł'},  {"uni00E9", U'é'},
        {"u1F600", 0x1F600}, {"a.sc", U'a'},      {"quoteright", 0x2019}, {"zcaron", U'ž'}, {"space", U' '},
        {"nosuchglyph", 0}, {"uniZZZZ", 0},       {"", 0},
    };
    for (const auto& [name, c] : cases) EXPECT_EQ(GlyphNameToUnicode(name), c) << name;
}

// A TrueType file holding only a cmap of format 4: 'A'..'C' to glyphs 36..38.
std::string TinyFont()
{
    // Big-endian, as TrueType stores numbers.
    auto u16 = [](std::string& s, unsigned v) {
        s.push_back(static_cast<char>(v >> 8));
        s.push_back(static_cast<char>(v & 0xFF));
    };
    auto u32 = [&](std::string& s, unsigned v) {
        u16(s, v >> 16);
        u16(s, v & 0xFFFF);
    };
    std::string sub;
    // Format 4 header: format 4, length 32, language 0, segCountX2 4 for two segments, searchRange
    // 4, entrySelector 1, rangeShift 0. The length is 14 header bytes plus 18 bytes of arrays.
    u16(sub, 4), u16(sub, 32), u16(sub, 0), u16(sub, 4), u16(sub, 4), u16(sub, 1), u16(sub, 0);
    u16(sub, 'C'), u16(sub, 0xFFFF), u16(sub, 0);         // ends, pad
    u16(sub, 'A'), u16(sub, 0xFFFF);                      // starts
    // The first delta is 36 - 65 modulo 65536, so 'A' plus the delta wraps to 36 and 'C' to 38.
    // The closing 0xFFFF segment with delta 1 maps to glyph 0.
    u16(sub, (36 - 'A') & 0xFFFF), u16(sub, 1);           // deltas
    u16(sub, 0), u16(sub, 0);                             // range offsets
    std::string cmap;
    // cmap header: version 0, one table, platform 3 encoding 1, at offset 12, which is 4 header
    // bytes plus one 8-byte record.
    u16(cmap, 0), u16(cmap, 1), u16(cmap, 3), u16(cmap, 1), u32(cmap, 12);
    cmap += sub;
    std::string font;
    // sfnt header: version 1.0, one table, searchRange 16, entrySelector 0, rangeShift 0.
    u32(font, 0x00010000), u16(font, 1), u16(font, 16), u16(font, 0), u16(font, 0);
    font += "cmap";
    // Checksum 0, and offset 28, which is the 12-byte header plus one 16-byte table record.
    u32(font, 0), u32(font, 28), u32(font, static_cast<unsigned>(cmap.size()));
    font += cmap;
    return font;
}

TEST(CodesFonts, CmapTurnedAroundAndDamagedFontsRefused)
{
    const std::string font = TinyFont();
    const std::vector<GlyphOrder> orders = ReadGlyphOrders(font, "Tiny");
    ASSERT_EQ(orders.size(), 1u);
    // Only the three mapped glyphs come back; the closing segment adds none.
    EXPECT_EQ(orders[0].unicode.size(), 3u);
    EXPECT_EQ(orders[0].unicode.at(36), U'A');
    EXPECT_EQ(orders[0].unicode.at(38), U'C');
    // Cut anywhere, the font gives nothing or what it holds, never a read past its end.
    for (std::size_t cut = 0; cut < font.size(); ++cut) {
        for (const GlyphOrder& g : ReadGlyphOrders(std::string_view(font).substr(0, cut), "Cut"))
            for (const auto& [glyph, c] : g.unicode) EXPECT_TRUE(c >= 'A' && c <= 'C');
    }
    // Text that is not a font gives no orders.
    EXPECT_TRUE(ReadGlyphOrders("not a font at all", "x").empty());
}

}  // namespace
}  // namespace kavero::codes
