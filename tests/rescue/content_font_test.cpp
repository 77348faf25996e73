// SPDX-License-Identifier: AGPL-3.0-or-later
// The content reader and the choice of substitute fonts.

#include "rescue/content_ops.h"
#include "rescue/substitute_font.h"

#include <gtest/gtest.h>

namespace kavero::test {
namespace {

using rescue::ContentFacts;
using rescue::ReadContent;
// Short alias for the table below, where it stands for "the whole content" in wholeEnd.
constexpr std::size_t npos = std::string::npos;

TEST(ContentTest, FontsXObjectsAndTheLastWholeOperator)
{
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> fonts, xobjects;
        // Where the read stops: the end of the last operator it could finish.
        std::size_t wholeEnd;  // npos: the whole content
        bool page;
    } cases[] = {
        {"text", "BT /F1 12 Tf (a) Tj /F2 9 Tf [(b) 3 (c)] TJ ET", {"F1", "F2"}, {}, npos, true},
        {"an image and a repeated font", "q /Im0 Do Q BT /F1 1 Tf /F1 2 Tf ET", {"F1"}, {"Im0"}, npos, true},
        {"cut inside a string", "BT /F1 12 Tf (abc", {"F1"}, {}, 12, false},
        {"cut inside numbers", "0 0 m 10 10 l S 5 5", {}, {}, 15, true},
        {"inline image with binary data", "BI /W 1 /H 1 /BPC 8 ID \x01\x02EI\x03 EI q 0 0 m 1 1 l f Q", {}, {}, npos, true},
        {"marked content properties", "/P << /MCID 0 >> BDC 0 0 m 1 1 l S EMC", {}, {}, npos, true},
        {"a dictionary the cut left open", "0 0 m 1 1 l S /P << /MCID 0", {}, {}, 13, true},
        {"PostScript words", "/a { 1 add } def 0 0 moveto showpage", {}, {}, 0, false},
        {"empty", "", {}, {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument caps the number of names kept per list; the NamesAreBounded test
        // shows the cap taking effect.
        const ContentFacts facts = ReadContent(c.content, 16);
        EXPECT_EQ(facts.fonts, c.fonts);
        EXPECT_EQ(facts.xobjects, c.xobjects);
        // npos in the table is turned into the content's length before comparing.
        EXPECT_EQ(facts.wholeEnd, c.wholeEnd == npos ? c.content.size() : c.wholeEnd);
        EXPECT_EQ(rescue::LooksLikePageContent(facts), c.page);
    }
}

TEST(ContentTest, FontsShowingTwoByteCodesAreTold)
{
    const struct {
        const char* name;
        std::string content;
        std::vector<std::string> twoByte;
    } cases[] = {
        {"glyph numbers in hex", "BT /F1 9 Tf [<0013>-1000<002A004E>]TJ /F2 9 Tf <48656c6c6f> Tj ET", {"F1"}},
        {"hex with white space between digits", "BT /F1 9 Tf <00 2A 00 4E> Tj ET", {"F1"}},
        {"a zero low byte is no sign", "BT /F1 9 Tf <2A00> Tj ET", {}},
        {"octal escapes of zero", R"(BT /F1 9 Tf (\000\023) Tj /F2 9 Tf (\0a) Tj /F3 9 Tf (\003) Tj ET)", {"F1", "F2"}},
        {"a raw zero byte", std::string("BT /F1 9 Tf (") + '\0' + R"(\023) Tj ET)", {"F1"}},
        {"an escaped backslash before a zero digit", R"(BT /F1 9 Tf (a\\0) Tj ET)", {}},
        {"strings before any font", R"((\000) pop <0001> pop)", {}},
        {"plain text", "BT /F1 12 Tf (Hello) Tj [(W) 80 (orld)] TJ ET", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadContent(c.content, 16).twoByteFonts, c.twoByte);
    }
}

TEST(ContentTest, WhereTheContentPaints)
{
    const struct {
        const char* name;
        std::string content;
        bool placed;
        double minX, minY, maxX, maxY;
    } cases[] = {
        {"text moved line by line", "BT /F1 9 Tf 30 -50 TD (a) Tj 0 -12 Td (b) Tj ET", true, 30, -62, 30, -50},
        {"a text matrix, then a move", "BT 1 0 0 1 100 700 Tm (a) Tj 10 -10 Td [(b)] TJ ET", true, 100, 690, 110, 700},
        {"each BT starts at the origin", "BT 5 5 Td (a) Tj ET BT 1 1 Td (b) Tj ET", true, 1, 1, 5, 5},
        {"paths and a rectangle", "0 -100 m 300 -100 l S 10 -20 50 -30 re f", true, 0, -100, 300, -20},
        {"a curve's end point", "0 0 m 1 2 3 4 5 -6 c S", true, 0, -6, 5, 0},
        {"a cm makes it unknown", "1 0 0 1 72 720 cm BT 0 -10 Td (a) Tj ET", false, 0, 0, 0, 0},
        {"a cm outside any q, after a q", "q Q 1 0 0 1 72 720 cm 0 -10 m 5 5 l S", false, 0, 0, 0, 0},
        // dvipdfm's rotated text and images: what a cm moves inside q ... Q
        // is left out, what is painted outside counts.
        {"a cm inside q ... Q", "BT 50 -70 TD (a) Tj ET q 0.8 0.5 -0.5 0.8 -45 -73 cm BT 1000 1000 TD (b) Tj ET Q "
                                 "0 -200 m 10 -210 l S",
         true, 0, -210, 50, -70},
        {"nested q, the cm's level ends last",
         "q 2 0 0 2 0 0 cm q Q 500 500 m 600 600 l S Q 1 -1 m 2 -2 l S", true, 1, -2, 2, -1},
        {"everything moved inside q ... Q", "q 1 0 0 1 0 800 cm BT 0 -700 Td (a) Tj ET Q", false, 0, 0, 0, 0},
        {"nothing painted", "q Q", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ContentFacts facts = ReadContent(c.content, 16);
        EXPECT_EQ(facts.placed, c.placed);
        // The box is compared only when a position was found.
        if (!c.placed) continue;
        EXPECT_DOUBLE_EQ(facts.minX, c.minX);
        EXPECT_DOUBLE_EQ(facts.minY, c.minY);
        EXPECT_DOUBLE_EQ(facts.maxX, c.maxX);
        EXPECT_DOUBLE_EQ(facts.maxY, c.maxY);
    }
}

TEST(ContentTest, NamesAreBounded)
{
    std::string content;
    // A hundred distinct font names with a cap of 10 keep just 10.
    for (int i = 0; i < 100; ++i) content += "/F" + std::to_string(i) + " 1 Tf ";
    EXPECT_EQ(ReadContent(content, 10).fonts.size(), 10u);
}

TEST(SubstituteFontTest, FamilyAndStyleFromTheName)
{
    struct Case {
        const char* name;
        const char* standard;
    } cases[] = {
        {"", "Helvetica"},
        {"ABCDEF+CMR10", "Times-Roman"},
        {"XYZABC+CMBX12", "Times-Bold"},
        {"CMTI10", "Times-Italic"},
        {"QWERTY+CMTT10", "Courier"},
        {"LMMono10-Regular", "Courier"},
        {"DejaVuSans-BoldOblique", "Helvetica-BoldOblique"},
        {"Arial-ItalicMT", "Helvetica-Oblique"},
        {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
        {"CourierNew-Bold", "Courier-Bold"},
        {"NimbusRomNo9L-Regu", "Times-Roman"},
        {"Unknown42", "Helvetica"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rescue::StandardFontFor(c.name), c.standard);
    }
    rescue::LostFont font;
    font.baseFont = "CMR10";
    font.encoding = "7 0 R";
    // The base font goes through StandardFontFor, so CMR10 becomes Times-Roman as in the table.
    // The encoding text is copied verbatim.
    EXPECT_EQ(rescue::SubstituteFontDictionary(font),
              "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding 7 0 R >>");
}

}  // namespace
}  // namespace kavero::test
