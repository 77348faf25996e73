// SPDX-License-Identifier: AGPL-3.0-or-later
// The rescue on small files as the engines write them: what it mends, how it
// counts the pages, and that a healthy file gets no update at all.

#include "rescue/deflate.h"
#include "rescue/output_index.h"
#include "rescue/rescue.h"
#include "rescue/whole_file.h"
#include "tests/rescue/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include "engine_input/pdf_syntax.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>

namespace kavero::test {
namespace {

using rescue::PageAccount;
using rescue::PlanRescue;
using rescue::RescuePlan;

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kText = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET";

// The value of object `number` as the update defines it ("" when it does not).
std::string Defined(const std::string& update, int number)
{
    const std::string head = std::to_string(number) + " 0 obj\n";
    std::size_t at = update.find(head);
    while (at != std::string::npos && at > 0 && update[at - 1] != '\n') at = update.find(head, at + 1);
    if (at == std::string::npos) return {};
    const std::size_t begin = at + head.size();
    return update.substr(begin, update.find("\nendobj", begin) - begin);
}

// The engine's file as the damaged source it came from: cut before its
// table, so without its end-of-file marker.
std::string CutSource(const std::string& file)
{
    return file.substr(0, file.rfind("xref\n"));
}

// Every reference in the file with its update names an object it defines,
// and no placeholder: what poppler, qpdf and mutool need.
void ExpectNoDanglingReference(const std::string& file)
{
    std::map<std::int64_t, std::string> objects;  // the last definition wins
    for (std::size_t at = 0; (at = file.find(" obj", at)) != std::string::npos; at += 4) {
        std::size_t start = file.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        const auto header = input::ReadObjectHeader(file, start);
        if (!header || header->body != at + 4) continue;
        const std::size_t end = file.find("endobj", at);
        objects[header->number] = file.substr(header->body, end - header->body);
    }
    for (const auto& [number, text] : objects) {
        EXPECT_EQ(text.find("RAW DATA"), std::string::npos) << "object " << number;
        const std::size_t streamAt = text.find("stream");
        rescue::ForEachReference(std::string_view(text).substr(0, streamAt), [&](std::int64_t n, std::int64_t) {
            EXPECT_TRUE(objects.count(n)) << "object " << number << " names the lost object " << n;
        });
    }
}

struct Counts {
    int written, complete, substituteFonts, fromOrphanContent, withoutContent;
};

void ExpectCounts(const PageAccount& account, const Counts& c)
{
    EXPECT_EQ(account.written, c.written);
    EXPECT_EQ(account.complete, c.complete);
    EXPECT_EQ(account.substituteFonts, c.substituteFonts);
    EXPECT_EQ(account.fromOrphanContent, c.fromOrphanContent);
    EXPECT_EQ(account.withoutContent, c.withoutContent);
}

TEST(RescueTest, AHealthyFileGetsNoUpdate)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
        {4, Stream(kText)},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    });
    const RescuePlan plan = PlanRescue(file, file, true);
    EXPECT_TRUE(plan.update.empty());
    ExpectCounts(plan.account, {1, 1, 0, 0, 0});
    EXPECT_STREQ(plan.account.Status(), "recovered");
    // Known without reading the source's page tree: nothing was lost.
    EXPECT_EQ(plan.account.sourcePages, std::nullopt);
    EXPECT_EQ(plan.account.Summary(), "1 page: 1 complete");
}

TEST(RescueTest, OnlyAFileThatLostNothingSkipsTheWholeRescue)
{
    const std::map<int, std::string> objects{
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
        {4, Stream(kText)},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>"},
        {7, Stream("0 0 m 9 9 l S")},
    };
    const std::string file = EngineFile(objects);
    // The same objects behind a cross-reference stream (unfiltered, /W [1 2 1]).
    const auto xrefStreamFile = [&](int shift) {
        std::string text = "%PDF-1.5\n";
        std::string rows = std::string("\x00\x00\x00\xff", 4);
        for (const auto& [number, value] : objects) {
            const std::size_t offset = text.size() + static_cast<std::size_t>(shift);
            text += std::to_string(number) + " 0 obj\n" + value + "\nendobj\n";
            rows += '\x01';
            rows += static_cast<char>(offset >> 8);
            rows += static_cast<char>(offset & 0xff);
            rows += '\x00';
        }
        const std::size_t xref = text.size();
        text += "8 0 obj\n<< /Type /XRef /Size 8 /W [1 2 1] /Root 1 0 R /Length " + std::to_string(rows.size()) +
                " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return text;
    };
    // Object 4's entry points 5 bytes off: bytes were lost in the middle.
    const auto padded = [](std::size_t offset) {
        char text[16];
        std::snprintf(text, sizeof text, "%010zu", offset);
        return std::string(text);
    };
    const std::size_t object4 = file.find("\n4 0 obj") + 1;
    std::string misplaced = file;
    const std::size_t entry = misplaced.find(padded(object4) + " 00000 n");
    ASSERT_NE(entry, std::string::npos);
    misplaced.replace(entry, 10, padded(object4 + 5));
    // The engines' table in two subsections, the catalog in the second.
    std::string split = file;
    const std::size_t table = split.find("xref\n0 8\n");
    ASSERT_NE(table, std::string::npos);
    split.replace(table, 9, "xref\n0 1\n");
    split.insert(table + 9 + 20, "1 7\n");
    std::map<int, std::string> lostFont = objects;
    lostFont.erase(5);
    std::map<int, std::string> quoted = objects;
    quoted[7] = Stream("0 0 m 9 9 l S (see 12 0 R) pop");
    const struct {
        const char* name;
        std::string output, source;
        std::optional<int> pages;
    } cases[] = {
        {"whole, classic table", file, file, 2},
        {"whole, cross-reference stream", file, xrefStreamFile(0), 2},
        {"whole, a table in two subsections", split, file, 2},
        {"a stream entry that points elsewhere", file, xrefStreamFile(3), std::nullopt},
        {"a table entry that points elsewhere", file, misplaced, std::nullopt},
        {"the source was cut", file, CutSource(file), std::nullopt},
        {"the output names a lost object", EngineFile(lostFont), file, std::nullopt},
        // Text that reads as a reference costs the whole rescue, never hides a loss.
        {"a reference-like text in a string", EngineFile(quoted), EngineFile(quoted), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rescue::PagesOfAWholeFile(c.output, c.source), c.pages);
    }

    // A stopped run's look at the source says nothing is known for sure.
    std::atomic<int> stopped{0};
    EXPECT_TRUE(rescue::SourceLostNothing(xrefStreamFile(0)));
    EXPECT_TRUE(rescue::SourceLostNothing(file));
    EXPECT_FALSE(rescue::SourceLostNothing(xrefStreamFile(0), &stopped));
    EXPECT_FALSE(rescue::SourceLostNothing(file, &stopped));

    // With the source's half known, the output is read from its file a
    // window at a time: a reference across a window's seam reads whole, and
    // a lost one is found wherever the seams fall.
    TempDir dir;
    const struct {
        const char* name;
        std::string output;
        std::optional<int> pages;
    } outputs[] = {
        {"whole", file, 2},
        {"a table in two subsections", split, 2},
        {"a lost object", EngineFile(lostFont), std::nullopt},
    };
    for (const auto& c : outputs) {
        const std::filesystem::path path = dir / "output.pdf";
        WriteFile(path, c.output);
        for (std::size_t window = 1; window <= 80; ++window) {
            SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(window));
            EXPECT_EQ(rescue::PagesOfAWholeOutput(path, window), c.pages);
        }
        EXPECT_EQ(rescue::PagesOfAWholeOutput(path), c.pages) << c.name;
        EXPECT_EQ(rescue::PagesOfAWholeFile(c.output, {}, true), c.pages) << c.name;
    }
    EXPECT_EQ(rescue::PagesOfAWholeOutput(dir / "none.pdf"), std::nullopt);
}

TEST(RescueTest, ALostFontBecomesAStandardFontChosenFromWhatTheCutLeft)
{
    struct Case {
        const char* name;
        std::string sourceTail;  // what the cut left of object 5 in the source
        std::string expected;    // in the substitute's dictionary
    } cases[] = {
        {"nothing survives: sans", "", "/BaseFont /Helvetica /Encoding /WinAnsiEncoding"},
        {"a typewriter name", "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+CMTT10 /Fir",
         "/BaseFont /Courier /Encoding /WinAnsiEncoding"},
        {"a bold serif name, its surviving encoding kept",
         "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding 6 0 R /Wid",
         "/BaseFont /Times-Bold /Encoding 6 0 R"},
        {"an encoding that did not survive is not named",
         "5 0 obj\n<< /Type /Font /BaseFont /CMR10 /Encoding 9 0 R", "/BaseFont /Times-Roman /Encoding /WinAnsiEncoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = EngineFile({
            {1, kCatalog},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
            {4, Stream(kText)},
            {6, "<< /Type /Encoding /Differences [32 /space] >>"},
        });
        const std::string source = file + c.sourceTail;
        const RescuePlan plan = PlanRescue(file, source, true);
        EXPECT_NE(Defined(plan.update, 5).find(c.expected), std::string::npos) << Defined(plan.update, 5);
        ExpectCounts(plan.account, {1, 0, 1, 0, 0});
        EXPECT_STREQ(plan.account.Status(), "partial");
        ExpectNoDanglingReference(file + plan.update);
    }
}

TEST(RescueTest, FontsSelectedWithoutAFontResourceGetSubstitutes)
{
    // Where the page's resources are decides which object the update rewrites.
    struct Case {
        const char* name;
        std::map<int, std::string> extra;  // objects besides catalog, tree and content
        std::string resources;             // the page's /Resources entry
        int rewritten;                     // the object that gains the /Font entry
    } cases[] = {
        {"inline resources without /Font", {}, "/Resources << /ProcSet [/PDF /Text] >>", 3},
        {"no resources at all", {}, "", 3},
        {"a resources object without /Font", {{6, "<< /ProcSet [/PDF] >>"}}, "/Resources 6 0 R", 6},
        // (Its content is read because another of its fonts is lost: a page whose
        // fonts all survive is taken as it is.)
        {"a font dictionary object without the name", {{6, "<< /Font 7 0 R >>"}, {7, "<< /F9 8 0 R /F3 10 0 R >>"},
                                                         {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}},
         "/Resources 6 0 R", 7},
        {"a lost resources object", {}, "/Resources 6 0 R", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objects = {
            {1, kCatalog},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + c.resources + " /Contents 4 0 R >>"},
            {4, Stream(kText)},
        };
        objects.insert(c.extra.begin(), c.extra.end());
        const std::string file = EngineFile(objects);
        const RescuePlan plan = PlanRescue(file, CutSource(file), true);
        const std::string rewritten = Defined(plan.update, c.rewritten);
        EXPECT_NE(rewritten.find("/F1 "), std::string::npos) << plan.update;
        ExpectCounts(plan.account, {1, 0, 1, 0, 0});
        ExpectNoDanglingReference(file + plan.update);
        if (c.rewritten == 7) {
            EXPECT_NE(rewritten.find("/F9 8 0 R"), std::string::npos) << "the kept entry";
        }
    }
}

TEST(RescueTest, FormsPaintedByANameTheirDictionaryCarriesAreFound)
{
    // groff writes each slide as a form with /Name, painted by that name
    // from resources that sit at the end of the file and are lost. The
    // form's own fonts come from the page's resources.
    const std::string form = Stream("BT /F7 20 Tf 72 500 Td (Slide) Tj ET", " /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Name /XO18");
    const std::string content = "0 0 m 10 10 l S /XO18 Do";
    struct Case {
        const char* name;
        std::map<int, std::string> objects;  // besides catalog and tree
        int rewritten;                       // the object naming the form in the update
        Counts counts;
    } cases[] = {
        {"resources inherited from a lost node",
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"}, {4, Stream(content)}, {5, form}},
         3, {1, 0, 1, 0, 0}},
        {"a surviving /XObject dictionary naming a lost object",
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F7 8 0 R >> /XObject 6 0 R >> /Contents 4 0 R >>"},
          {4, Stream(content)}, {5, form}, {6, "<< /XO18 7 0 R >>"}, {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"}},
         6, {1, 1, 0, 0, 0}},
        {"a lost /XObject dictionary",
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject 6 0 R >> /Contents 4 0 R >>"},
          {4, Stream(content)}, {5, form}},
         6, {1, 0, 1, 0, 0}},
        {"orphan content",
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 8 0 R >> >> /Contents 4 0 R >>"},
          {4, Stream(kText)}, {5, form}, {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>"},
          {9, Stream("0 0 m 10 10 l S 1 1 m 5 5 l S /XO18 Do")}},
         11, {2, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objects = {{1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 10 0 R >>"}};
        objects.insert(c.objects.begin(), c.objects.end());
        const std::string file = EngineFile(objects);
        const RescuePlan plan = PlanRescue(file, CutSource(file), true);
        ExpectCounts(plan.account, c.counts);
        EXPECT_NE(Defined(plan.update, c.rewritten).find("/XO18 5 0 R"), std::string::npos) << plan.update;
        // The form's font gets a substitute where the page had none for it.
        if (c.counts.substituteFonts > 0) {
            EXPECT_NE(plan.update.find("/F7 "), std::string::npos) << plan.update;
        }
        ExpectNoDanglingReference(file + plan.update);
    }

    // A name two forms carry says neither: the page counts it lost.
    std::map<int, std::string> twice = {
        {1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 10 0 R >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {4, Stream(content)}, {5, form}, {6, form}};
    const std::string file = EngineFile(twice);
    const RescuePlan plan = PlanRescue(file, CutSource(file), true);
    EXPECT_EQ(plan.update.find("/XO18"), std::string::npos) << plan.update;
    EXPECT_EQ(plan.account.lostResources, 1);
    EXPECT_EQ(plan.account.complete, 0);
}

TEST(RescueTest, OtherLostObjectsBecomeNullAndPlaceholdersCountAsLost)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [9 0 R] /Resources << /Font << /F1 5 0 R >> "
            "/XObject << /Im1 7 0 R >> >> /Contents 4 0 R >>"},
        {4, Stream(kText + " q 10 0 0 10 0 0 cm /Im1 Do Q")},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {7, "<<RAW DATA>>"},
    });
    const RescuePlan plan = PlanRescue(file, file, true);
    EXPECT_EQ(Defined(plan.update, 9), "null");
    EXPECT_EQ(Defined(plan.update, 7), "null");
    // The page lacks an image it paints: not complete, no substitute font.
    ExpectCounts(plan.account, {1, 0, 0, 0, 0});
    ExpectNoDanglingReference(file + plan.update);
}

TEST(RescueTest, APageWhoseContentIsLostCountsWithoutContent)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},  // never had content: blank as it should be
    });
    const RescuePlan plan = PlanRescue(file, file, true);
    EXPECT_EQ(Defined(plan.update, 4), "null");
    ExpectCounts(plan.account, {2, 1, 0, 0, 2});
    EXPECT_EQ(plan.account.Summary(), "2 pages: 1 complete, 2 without content (the source had 2)");
}

TEST(RescueTest, OnlyTheRootOfTheSourcesTreeSaysHowManyPagesItHad)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {4, Stream("0 0 m 9 9 l S")},
    });
    // The source's root (object 20) is lost; a node below it survives.
    const std::string node = "%PDF-1.4\n21 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 12 /Parent 20 0 R >>\nendobj\n";
    EXPECT_EQ(PlanRescue(file, node, true).account.sourcePages, std::nullopt);
    const std::string root = node + "20 0 obj\n<< /Type /Pages /Kids [21 0 R 22 0 R] /Count 48 >>\nendobj\n";
    EXPECT_EQ(PlanRescue(file, root, true).account.sourcePages, 48);
}

TEST(RescueTest, OrphanContentBecomesPagesInFileOrder)
{
    // Content 4 (page 3), orphan 6, content 8 (page 7), orphan 10: the new
    // pages go after the page whose content precedes them.
    const std::string letter = "/MediaBox [0 0 612 792]";
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
        {4, Stream(kText)},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {6, Stream("BT /F2 10 Tf 72 600 Td (Orphan one) Tj ET")},
        {7, "<< /Type /Page /Parent 2 0 R " + letter + " /Resources << /Font << /F1 5 0 R >> >> /Contents 8 0 R >>"},
        {8, Stream(kText)},
        {10, Stream("0 0 m 100 100 l S 1 0 0 RG 10 10 50 50 re f")},
        // Not page content: an image, a font program, PostScript, a glyph, a CMap.
        {11, Stream("0 0 m 1 1 l S f f", " /Subtype /Image")},
        {12, Stream("0 0 m 1 1 l S f f", " /Length1 5")},
        {13, Stream("%!PS 0 0 m 1 1 l S f f")},
        {14, Stream("500 0 d0 0 0 m 1 1 l f")},
        {15, Stream("/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 beginbfchar <01> <0041> "
                    "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end")},
    });
    const RescuePlan plan = PlanRescue(file, CutSource(file), true);
    ExpectCounts(plan.account, {4, 2, 1, 2, 0});
    ASSERT_FALSE(plan.update.empty());
    // New pages take numbers from the table's size on (16, 17, and the
    // substitute for /F2 between them).
    const std::string root = Defined(plan.update, 2);
    const std::size_t kids = root.find("/Kids [");
    ASSERT_NE(kids, std::string::npos) << root;
    const std::string order = root.substr(kids, root.find(']', kids) - kids + 1);
    EXPECT_EQ(order, "/Kids [3 0 R 16 0 R 7 0 R 18 0 R]");
    EXPECT_NE(root.find("/Count 4"), std::string::npos);
    // The MediaBox of the page before; the orphan's fonts substituted.
    EXPECT_NE(Defined(plan.update, 16).find("/MediaBox [0 0 300 300]"), std::string::npos);
    EXPECT_NE(Defined(plan.update, 16).find("/F2 17 0 R"), std::string::npos);
    EXPECT_NE(Defined(plan.update, 18).find(letter), std::string::npos);
    EXPECT_NE(Defined(plan.update, 18).find("/Contents 10 0 R"), std::string::npos);
    ExpectNoDanglingReference(file + plan.update);
}

TEST(RescueTest, OrphanContentThatMayDrawBlankIsCountedWithLostImagesOrFonts)
{
    // A page made of orphan content that shows two-byte codes (its composite
    // font is lost and gets no substitute: too little text to learn, it
    // draws boxes), or paints a form nothing names, may draw blank: the
    // account says so.
    const struct {
        const char* name;
        std::string content;
        int lostResources, textLost;
    } cases[] = {
        {"simple text", "BT /F2 10 Tf 72 600 Td (Orphan) Tj ET 0 0 m 1 1 l S", 0, 0},
        {"two-byte codes", "BT /F2 10 Tf 72 600 Td <00410042> Tj ET 0 0 m 1 1 l S", 0, 1},
        {"a form nothing names", "0 0 m 10 10 l S 1 1 m 5 5 l S /Fm9 Do", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = EngineFile({
            {1, kCatalog},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
            {4, Stream(kText)},
            {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
            {6, Stream(c.content)},
        });
        const RescuePlan plan = PlanRescue(file, CutSource(file), true);
        EXPECT_EQ(plan.account.fromOrphanContent, 1);
        EXPECT_EQ(plan.account.lostResources, c.lostResources);
        EXPECT_EQ(plan.account.textLost, c.textLost);
        EXPECT_EQ(plan.account.complete, 1);
    }
}

TEST(RescueTest, OrphanContentBelowThePageMovesToTeXsOrigin)
{
    // dvipdfm writes the move to the origin one inch from the top-left into a
    // stream all pages share; the cut lost it with the pages. Content that
    // paints below the page gets that move back, one stream for all; content
    // on the page, or off it elsewhere, stays as it is.
    const std::string below = "BT /F1 10 Tf 30 -50 TD (Below) Tj ET 0 -100 m 300 -100 l S";
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [] /Count 0 /MediaBox [0 0 612 792] >>"},
        {3, Stream(below)},
        {4, Stream(below)},
        {5, Stream("0 0 m 100 100 l S 1 0 0 RG 10 10 50 50 re f")},
        {6, Stream("2000 2000 m 2100 2100 l S 2000 2000 10 10 re f")},
    });
    const RescuePlan plan = PlanRescue(file, CutSource(file), true);
    ExpectCounts(plan.account, {4, 0, 2, 4, 0});
    // The move's stream, the first new object: 7.
    EXPECT_NE(Defined(plan.update, 7).find("<< /Length 17 >>\nstream\n1 0 0 1 72 720 cm\nendstream"), std::string::npos)
        << plan.update;
    for (const char* contents : {"/Contents [7 0 R 3 0 R]", "/Contents [7 0 R 4 0 R]", "/Contents 5 0 R", "/Contents 6 0 R"})
        EXPECT_NE(plan.update.find(contents), std::string::npos) << contents << "\n" << plan.update;
    ExpectNoDanglingReference(file + plan.update);
}

TEST(RescueTest, ContentAnUpdateLeftBehindIsNoPageOfAFileThatLostNothing)
{
    // Page 3's content was replaced by 5 in an update; 4 stays in the file.
    // Only when the source is cut, or the output lost objects, may such
    // content be a lost page.
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>"},
        {4, Stream("0 0 m 100 100 l S 10 10 50 50 re f")},
        {5, Stream("1 0 0 rg 0 0 m 150 150 l S 20 20 80 80 re f")},
    });
    const RescuePlan healthy = PlanRescue(file, file, true);
    EXPECT_TRUE(healthy.update.empty()) << healthy.update;
    ExpectCounts(healthy.account, {1, 1, 0, 0, 0});
    const RescuePlan cut = PlanRescue(file, CutSource(file), true);
    ExpectCounts(cut.account, {2, 1, 0, 1, 0});
}

TEST(RescueTest, OrphanContentBeforeEveryPageGoesFirst)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>"},
        {3, Stream("0 0 m 100 100 l S")},
        {4, Stream("0 0 m 100 100 l S")},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
    });
    const RescuePlan plan = PlanRescue(file, CutSource(file), true);
    EXPECT_NE(Defined(plan.update, 2).find("/Kids [6 0 R 5 0 R]"), std::string::npos) << plan.update;
}

TEST(RescueTest, ContentCutByTheEndOfTheSourceKeepsItsWholeOperators)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
    });
    const std::string source = file + "4 0 obj\n<< /Length 200 >>\nstream\nBT /F1 12 Tf 72 700 Td (Hello) Tj ET 0 0 m 100 10";
    const RescuePlan plan = PlanRescue(file, source, true);
    const std::string kept = Defined(plan.update, 4);
    EXPECT_NE(kept.find("stream\nBT /F1 12 Tf 72 700 Td (Hello) Tj ET 0 0 m\nendstream"), std::string::npos) << kept;
    // Drawn, but not whole.
    ExpectCounts(plan.account, {1, 0, 0, 0, 0});
    ExpectNoDanglingReference(file + plan.update);
}

// Bytes that do not compress: a cut in their compressed form cuts them
// about as far in.
std::string Noise(std::size_t n, unsigned seed)
{
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes += static_cast<char>((seed >> 16) & 0xFF);
    }
    return bytes;
}

std::string Deflated(const std::string& bytes)
{
    return rescue::Deflate(bytes).value();
}

TEST(RescueTest, AnImageCutByTheEndOfTheSourceKeepsTheRowsThatDecode)
{
    const std::string gray = Noise(100, 1);          // 10 x 10, 8 bits
    const std::string cmyk = Noise(4 * 4 * 40, 2);   // 4 x 40, 4 components
    std::string predicted;                           // cmyk's rows, each behind a PNG "None" tag
    for (std::size_t row = 0; row < 40; ++row) predicted += '\0' + cmyk.substr(row * 16, 16);
    const std::string packed = Deflated(predicted);
    struct Case {
        const char* name;
        std::string dict;  // the image's dictionary in the source, without /Length
        std::string data;  // what the cut left of its data
        std::string pixels;    // the first rows of what it should decode to ("": null)
        std::size_t rowBytes, height;
        std::size_t rows;      // how many of them (0: as far as the cut compressed data went)
        char pad;              // the rest
    } cases[] = {
        {"unfiltered gray: whole rows kept, the rest white",
         "/Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8", gray.substr(0, 45), gray, 10, 10, 4, '\xFF'},
        {"predicted Flate in an ICC CMYK space: unpredicted, the rest without ink",
         "/Width 4 /Height 40 /ColorSpace [/ICCBased 6 0 R] /BitsPerComponent 8 /Filter /FlateDecode "
         "/DecodeParms << /Predictor 15 /Colors 4 /Columns 4 >>",
         packed.substr(0, packed.size() / 2), cmyk, 16, 40, 0, '\0'},
        {"run-length RGB: a run cut short is cut with it",
         "/Width 2 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /RunLengthDecode",
         std::string("\xFB\x40\x05\x01\x02\x03\x04\x05\x06\x03\x07\x08", 12), std::string(6, '\x40') + "\x01\x02\x03\x04\x05\x06",
         6, 3, 2, '\xFF'},
        {"a mask whose /Decode inverts it: the rest paints nothing",
         "/Width 16 /Height 4 /ImageMask true /Decode [1 0]", std::string("\x0F\xF0\x0F", 3), "\x0F\xF0", 2, 4, 1, '\0'},
        {"no whole row", "/Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8", gray.substr(0, 9), "", 0, 0, 0, 0},
        {"a filter that is not padded", "/Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /LZWDecode",
         gray, "", 0, 0, 0, 0},
        {"a colour space that is not padded", "/Width 10 /Height 10 /ColorSpace [/Lab << >>] /BitsPerComponent 8",
         gray, "", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = EngineFile({
            {1, kCatalog},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> "
                "/Contents 4 0 R >>"},
            {4, Stream("q 100 0 0 100 0 0 cm /Im1 Do Q")},
            {6, Stream("", " /N 4")},
        });
        const std::string source =
            file + "5 0 obj\n<< /Type /XObject /Subtype /Image " + c.dict + " /Length 9999 >>\nstream\n" + c.data;
        const RescuePlan plan = PlanRescue(file, source, true);
        const std::string kept = Defined(plan.update, 5);
        // Drawn, but not whole.
        ExpectCounts(plan.account, {1, 0, 0, 0, 0});
        ExpectNoDanglingReference(file + plan.update);
        if (c.pixels.empty()) {
            EXPECT_EQ(kept, "null");
            continue;
        }
        const auto dict = input::ParseDictionary(kept, 0);
        ASSERT_TRUE(dict) << kept;
        EXPECT_TRUE(input::IsName(dict->Find("Filter"), "FlateDecode"));
        EXPECT_FALSE(dict->Find("DecodeParms"));
        EXPECT_EQ(dict->Find("Width"), input::ParseDictionary("<< " + c.dict + " >>", 0)->Find("Width"));
        const std::size_t begin = kept.find("stream\n") + 7;
        const std::string data = kept.substr(begin, kept.rfind("\nendstream") - begin);
        EXPECT_EQ(input::ReadInteger(*dict->Find("Length")), static_cast<std::int64_t>(data.size()));
        std::string pixels(1 << 16, '\0');
        uLongf size = pixels.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(pixels.data()), &size,
                             reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
                  Z_OK);
        pixels.resize(size);
        // How many rows came back, as the note says.
        std::size_t rows = c.rows;
        const std::size_t height = c.height, rowBytes = c.rowBytes;
        ASSERT_EQ(pixels.size(), height * rowBytes);
        if (rows == 0) {
            while (rows < height && pixels.compare(rows * rowBytes, rowBytes, c.pixels, rows * rowBytes, rowBytes) == 0)
                ++rows;
            EXPECT_GT(rows, 5u);
            EXPECT_LT(rows, 35u);
        }
        EXPECT_EQ(pixels.substr(0, rows * rowBytes), c.pixels.substr(0, rows * rowBytes));
        EXPECT_EQ(pixels.substr(rows * rowBytes), std::string((height - rows) * rowBytes, c.pad));
        ASSERT_FALSE(plan.account.notes.empty());
        EXPECT_NE(plan.account.notes.back().find("keeps " + std::to_string(rows) + " of its " + std::to_string(height) +
                                                 " rows"),
                  std::string::npos)
            << plan.account.notes.back();
    }
}

TEST(RescueTest, AJpegCutByTheEndOfTheSourceKeepsItsBytesAndAFontProgramIsLeftOut)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> "
            "/Contents 4 0 R >>"},
        {4, Stream("q 100 0 0 100 0 0 cm /Im1 Do Q")},
    });
    const std::string jpeg = "\xFF\xD8\xFF\xE0" + Noise(40, 3) + "\xFF\xDA" + Noise(100, 4);
    const std::string dict = "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8 /Filter /DCTDecode";
    RescuePlan plan = PlanRescue(file, file + "5 0 obj\n<< " + dict + " /Length 9999 >>\nstream\n" + jpeg, true);
    EXPECT_EQ(Defined(plan.update, 5), "<< " + dict + " /Length " + std::to_string(jpeg.size() + 2) + " >>\nstream\n" +
                                           jpeg + "\xFF\xD9\nendstream");
    ExpectCounts(plan.account, {1, 0, 0, 0, 0});

    // Readers draw a cut font program no better than their own substitute.
    plan = PlanRescue(file, file + "5 0 obj\n<< /Length1 900 /Length2 4000 /Length3 0 /Length 4900 >>\nstream\n" +
                                Noise(300, 5),
                      true);
    EXPECT_EQ(Defined(plan.update, 5), "null");
    ASSERT_FALSE(plan.account.notes.empty());
    EXPECT_NE(plan.account.notes.front().find("font program"), std::string::npos);
}

// A TrueType font of the given tables (tag, length), laid out in that
// order after the directory, each table's bytes its tag's first letter.
std::string TrueType(const std::vector<std::pair<std::string, std::uint32_t>>& tables)
{
    const auto put = [](std::string& out, std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    std::string font("\0\1\0\0", 4);
    put(font, static_cast<std::uint32_t>(tables.size()), 2);
    put(font, 0, 6);
    std::string data;
    std::uint32_t offset = 12 + 16 * static_cast<std::uint32_t>(tables.size());
    for (const auto& [tag, length] : tables) {
        font += tag;
        put(font, 0, 4);
        put(font, offset + static_cast<std::uint32_t>(data.size()), 4);
        put(font, length, 4);
        data += std::string(length, tag[0]) + std::string((4 - length % 4) % 4, '\0');
    }
    return font + data;
}

TEST(RescueTest, ATrueTypeProgramCutAfterItsGlyphsKeepsItsWholeTables)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
            "/Contents 4 0 R >>"},
        {4, Stream(kText)},
        {5, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor 6 0 R >>"},
        {6, "<< /Type /FontDescriptor /FontName /Arial /FontFile2 7 0 R >>"},
    });
    const std::string font = TrueType({{"cmap", 20}, {"glyf", 40}, {"head", 54}, {"hhea", 36}, {"hmtx", 8},
                                       {"loca", 8}, {"maxp", 32}, {"name", 30}, {"post", 32}});
    const std::size_t nameAt = font.find(std::string(30, 'n'));
    const std::size_t glyfAt = font.find(std::string(40, 'g'));
    const auto planFor = [&](const std::string& data, const std::string& filter = "") {
        return PlanRescue(file, file + "7 0 obj\n<< /Length 9999" + filter + " >>\nstream\n" + data, true);
    };
    {
        SCOPED_TRACE("cut inside name: name and post go, the rest keeps its bytes");
        const RescuePlan plan = planFor(font.substr(0, nameAt + 10));
        const std::string kept = Defined(plan.update, 7);
        const auto dict = input::ParseDictionary(kept, 0);
        ASSERT_TRUE(dict) << kept;
        const std::size_t begin = kept.find("stream\n") + 7;
        const std::string data = kept.substr(begin, kept.rfind("\nendstream") - begin);
        EXPECT_EQ(input::ReadInteger(*dict->Find("Length")), static_cast<std::int64_t>(data.size()));
        std::string bytes(4096, '\0');
        uLongf size = bytes.size();
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(bytes.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                             static_cast<uLong>(data.size())),
                  Z_OK);
        bytes.resize(size);
        EXPECT_EQ(input::ReadInteger(*dict->Find("Length1")), static_cast<std::int64_t>(bytes.size()));
        const auto u32 = [&](std::size_t at) {
            return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) << 24 |
                   static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
                   static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
                   static_cast<unsigned char>(bytes[at + 3]);
        };
        ASSERT_GE(bytes.size(), 12u);
        ASSERT_EQ(u32(4) >> 16, 7u);  // tables listed
        EXPECT_EQ(u32(6) >> 16, 64u);  // searchRange: 16 times the largest power of two not above 7
        std::string tags;
        for (std::size_t i = 0; i < 7; ++i) {
            const std::string tag = bytes.substr(12 + 16 * i, 4);
            const std::size_t offset = u32(12 + 16 * i + 8), length = u32(12 + 16 * i + 12);
            ASSERT_LE(offset + length, bytes.size()) << tag;
            EXPECT_EQ(bytes.substr(offset, length), std::string(length, tag[0])) << tag;
            tags += tag + " ";
        }
        EXPECT_EQ(tags, "cmap glyf head hhea hmtx loca maxp ");
        EXPECT_NE(plan.account.notes.back().find("TrueType"), std::string::npos);
        ExpectCounts(plan.account, {1, 1, 0, 0, 0});
    }
    for (const std::string& cut : {font.substr(0, glyfAt + 20), font.substr(0, 20), Noise(200, 9)}) {
        SCOPED_TRACE("cut inside the glyphs, inside the directory, or no font at all: left out");
        const RescuePlan plan = planFor(Deflated(cut), " /Filter /FlateDecode");
        EXPECT_EQ(Defined(plan.update, 7), "null");
        ExpectNoDanglingReference(file + plan.update);
    }
}

TEST(RescueTest, ACompositeFontIsNotSubstitutedButNoted)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
        {4, Stream(kText)},
    });
    // Too little text to learn its codes from: no letters are drawn, grey
    // boxes (a font whose every glyph is a box) mark where the text stood.
    const RescuePlan plan = PlanRescue(file, file + "5 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /Noto", true);
    EXPECT_EQ(Defined(plan.update, 5).rfind("<< /Type /Font /Subtype /Type0 /BaseFont /KaveroTextBoxes", 0), 0u)
        << plan.update;
    ExpectCounts(plan.account, {1, 0, 0, 0, 0});
    EXPECT_EQ(plan.account.textLost, 1);
    EXPECT_EQ(plan.account.lostResources, 0);
    ASSERT_FALSE(plan.account.notes.empty());
    EXPECT_NE(plan.account.notes.back().find("could not be read"), std::string::npos);
}

TEST(RescueTest, AFontThatLostItsProgramDrawsWithTheReadersOwnFont)
{
    // Font 5 survives but its descriptor's font file, or its descriptor, or
    // a composite font's descendant, is lost: readers draw it with a font
    // of their own, so the page is not complete. A font the page does not
    // use changes nothing.
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R "
                             "/F9 9 0 R >> >> /Contents 4 0 R >>";
    const std::string unused = "<< /Type /Font /Subtype /Type1 /BaseFont /X /FontDescriptor 10 0 R >>";
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> objects;
        int complete, substitute;
    } cases[] = {
        {"font file lost",
         {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FontDescriptor 6 0 R >>"},
          {6, "<< /Type /FontDescriptor /FontName /Times-Roman /FontFile 7 0 R >>"}},
         0, 1},
        {"descriptor lost", {{5, "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FontDescriptor 6 0 R >>"}}, 0, 1},
        {"descendant lost", {{5, "<< /Type /Font /Subtype /Type0 /BaseFont /Noto /DescendantFonts [8 0 R] >>"}}, 0, 1},
        {"all there",
         {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FontDescriptor 6 0 R >>"},
          {6, "<< /Type /FontDescriptor /FontName /Times-Roman /FontFile 7 0 R >>"},
          {7, Stream("not really a font program", " /Length1 25")}},
         1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::string> objects{
            {1, kCatalog}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}, {3, page}, {4, Stream(kText)}, {9, unused}};
        objects.insert(c.objects.begin(), c.objects.end());
        const std::string file = EngineFile(objects);
        const RescuePlan plan = PlanRescue(file, CutSource(file), true);
        ExpectCounts(plan.account, {1, c.complete, c.substitute, 0, 0});
    }
}

TEST(RescueTest, AFontShowingTwoByteCodesIsTakenForCompositeWhateverTheCutLeft)
{
    // Nothing of font 5 survives; the page shows glyph numbers with it. A
    // simple substitute would draw them as rubbish: too few to learn, they
    // are boxes. A name the page selects with no font entry and shows
    // two-byte codes with gets no substitute either.
    const std::string content = "BT /F1 9 Tf [<0013>-1000<002A004E>]TJ /F2 9 Tf <0021> Tj ET";
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
        {4, Stream(content)},
    });
    const RescuePlan plan = PlanRescue(file, file, true);
    EXPECT_EQ(Defined(plan.update, 5).rfind("<< /Type /Font /Subtype /Type0 /BaseFont /KaveroTextBoxes", 0), 0u)
        << plan.update;
    EXPECT_EQ(plan.update.find("/Helvetica"), std::string::npos) << plan.update;
    ExpectCounts(plan.account, {1, 0, 0, 0, 0});
    EXPECT_EQ(plan.account.lostResources, 1);
    EXPECT_EQ(plan.account.textLost, 1);
    EXPECT_EQ(plan.account.Summary(),
              "1 page: 0 complete, 1 with unreadable text, 1 with lost images or fonts (the source had 1)");
    ASSERT_FALSE(plan.account.notes.empty());
    EXPECT_NE(plan.account.notes.back().find("could not be read"), std::string::npos);
}

TEST(RescueTest, CountingOnlyWritesNothingAndClaimsNoSubstitutes)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
        {4, Stream(kText)},
        {6, Stream("0 0 m 100 100 l S")},
    });
    const RescuePlan plan = PlanRescue(file, CutSource(file), false);
    EXPECT_TRUE(plan.update.empty());
    ExpectCounts(plan.account, {1, 0, 0, 0, 0});
    EXPECT_STREQ(plan.account.Status(), "partial");
    EXPECT_EQ(plan.account.notes.size(), 2u);  // the orphan and the font that could come back
}

TEST(RescueTest, BoundsStopAndDamagedOutputsGiveNoUpdate)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {4, Stream("0 0 m 100 100 l S")},
        {6, Stream("0 0 m 100 100 l S")},
    });
    {
        SCOPED_TRACE("no orphan candidates allowed");
        rescue::RescueLimits limits;
        limits.maxOrphanCandidates = 0;
        EXPECT_TRUE(PlanRescue(file, file, true, limits).update.empty());
    }
    {
        SCOPED_TRACE("stopped");
        std::atomic<int> running{0};
        const RescuePlan plan = PlanRescue(file, file, true, {}, &running);
        EXPECT_TRUE(plan.update.empty());
    }
    for (const std::string& damaged : {file.substr(0, file.size() / 2), std::string("%PDF-1.4\nstartxref\n999999\n"),
                                       std::string()}) {
        SCOPED_TRACE(damaged.substr(0, 40));
        const RescuePlan plan = PlanRescue(damaged, file, true);
        EXPECT_TRUE(plan.update.empty());
        EXPECT_STREQ(plan.account.Status(), "failed");
    }
}

TEST(RescueTest, TheUpdateIsAnIncrementalUpdateOfTheOutput)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
    });
    const RescuePlan plan = PlanRescue(file, file, true);
    const std::string whole = file + plan.update;
    rescue::OutputIndex index;
    std::string problem;
    ASSERT_TRUE(index.Load(whole, {}, problem)) << problem;
    ASSERT_TRUE(index.Find(4));
    EXPECT_EQ(index.Find(4)->value, "null");
    EXPECT_EQ(input::ReadReference(*index.Trailer().Find("Root")), 1);
    EXPECT_EQ(input::ReadInteger(*index.Trailer().Find("Prev")), static_cast<std::int64_t>(file.find("xref\n0 ")));
}

}  // namespace
}  // namespace kavero::test
