// SPDX-License-Identifier: AGPL-3.0-or-later
// The account never says more than the file holds: a page is complete only
// when its content decodes and everything it uses, at any depth, is there
// and decodes; every other page is of a named kind; a stopped run tells
// what was written; orphan pages come only from content no page of any
// revision used.

#include "rescue/page_verdict.h"
#include "rescue/rescue.h"
#include "tests/rescue/pdf_fixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <string>

namespace kavero::test {
namespace {

using rescue::PageAccount;
using rescue::PageKind;
using rescue::PlanRescue;
using rescue::RescuePlan;

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";

std::string CutSource(const std::string& file)
{
    // Keeps everything up to and including the newline before the last "\nxref\n", so the
    // cross-reference table and trailer are dropped and only the object bodies remain as the
    // source the engine read. If the marker is absent, rfind gives npos, npos + 1 wraps to 0, and
    // the result is empty.
    return file.substr(0, file.rfind("\nxref\n") + 1);
}

std::string Deflated(const std::string& bytes)
{
    // compressBound gives the largest size level 9 can produce; compress2 then lowers size to the
    // bytes it actually wrote, and the resize trims the rest.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), 9);
    packed.resize(size);
    return packed;
}

std::string FlateStream(const std::string& packed, const std::string& extra = "")
{
    // /Length is the packed byte count. The extra text goes inside the same dictionary, so callers
    // can add /Type, /Subtype and image keys after /Filter.
    return "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode" + extra + " >>\nstream\n" + packed +
           "\nendstream";
}

// Each page is complete or of a kind, and the counts are the verdicts'.
void ExpectAddsUp(const PageAccount& a)
{
    // Every written page has exactly one verdict, so the count of verdicts must equal the count
    // written.
    ASSERT_EQ(static_cast<int>(a.pages.size()), a.written);
    int complete = 0;
    for (const rescue::PageVerdict& v : a.pages) {
        // A complete page may carry no kind, but a page that is not complete must have at least
        // one kind bit set.
        EXPECT_TRUE(v.complete || v.kinds != 0) << "page " << v.page;
        // The bool adds as 0 or 1.
        complete += v.complete;
    }
    EXPECT_EQ(complete, a.complete);
}

// One page with its content, resources and further objects (from 5 on).
std::string OnePage(const std::string& resources, const std::string& content,
                    const std::map<int, std::string>& more = {})
{
    // Objects 1 to 4 are fixed: the catalog, a tree of one kid, page 3 with the given resources
    // pasted verbatim, and its content as object 4.
    std::map<int, std::string> objects = {
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources + " /Contents 4 0 R >>"},
        {4, content},
    };
    // map::insert never replaces an existing key, so entries in more numbered 1 to 4 are ignored.
    // Only objects from 5 on add to the file.
    objects.insert(more.begin(), more.end());
    return EngineFile(objects);
}

TEST(RescueAccountTest, APageIsCompleteOnlyWhenEverythingItUsesIsThereAndDecodes)
{
    const std::string text = "BT /F1 12 Tf 72 700 Td (Hello) Tj ET";
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string packed = Deflated(text + " 0 0 m 100 100 l S");
    // The second-to-last byte lies in the zlib trailer's Adler-32. The deflate data before it
    // stays intact, so only the checksum test can catch this change.
    std::string flipped = packed;
    flipped[flipped.size() - 2] ^= 0x55;  // the checksum no longer holds
    // Starts with the JPEG start-of-image and APP0 markers, then filler bytes. No end-of-image
    // marker follows.
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(40, 'x');
    struct Case {
        const char* name;
        std::string file;
        PageKind kind;  // what the page is said to be; complete when none of it
        bool complete;
    } cases[] = {
        {"whole", OnePage("<< /Font << /F1 5 0 R >> >>", FlateStream(packed), {{5, font}}), PageKind::Unchecked, true},
        {"Flate content whose checksum fails", OnePage("<< /Font << /F1 5 0 R >> >>", FlateStream(flipped), {{5, font}}),
         PageKind::DamagedContent, false},
        {"Flate content cut short",
         OnePage("<< /Font << /F1 5 0 R >> >>", FlateStream(packed.substr(0, packed.size() / 2)), {{5, font}}),
         PageKind::DamagedContent, false},
        {"one of two content streams lost",
         EngineFile({{1, kCatalog},
                     {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                     {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 9 0 R] >>"},
                     {4, Stream("0 0 m 100 100 l S")}}),
         PageKind::DamagedContent, false},
        {"a lost graphics state", OnePage("<< /ExtGState << /G1 7 0 R >> >>", Stream("/G1 gs 0 0 m 9 9 l S")),
         PageKind::LostResources, false},
        {"a lost graphics-state dictionary", OnePage("<< /ExtGState 7 0 R >>", Stream("/G1 gs 0 0 m 9 9 l S")),
         PageKind::LostResources, false},
        {"a lost colour space", OnePage("<< /ColorSpace << /C1 7 0 R >> >>", Stream("/C1 cs 0 0 m 9 9 l f")),
         PageKind::LostResources, false},
        {"a lost pattern and shading",
         OnePage("<< /Pattern << /P1 7 0 R >> /Shading << /S1 8 0 R >> >>", Stream("/S1 sh 0 0 m 9 9 l f")),
         PageKind::LostResources, false},
        {"a font's lost /Widths",
         OnePage("<< /Font << /F1 5 0 R >> >>", Stream(text),
                 {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths 7 0 R >>"}}),
         PageKind::LostResources, false},
        {"a font's lost /ToUnicode",
         OnePage("<< /Font << /F1 5 0 R >> >>", Stream(text),
                 {{5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R >>"}}),
         PageKind::LostResources, false},
        {"a Type 3 font's lost glyph",
         OnePage("<< /Font << /F1 5 0 R >> >>", Stream(text),
                 {{5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs "
                      "<< /a 7 0 R >> /Encoding << /Differences [72 /a] >> /FirstChar 72 /LastChar 72 /Widths [1] >>"}}),
         PageKind::LostResources, false},
        {"the font of a form with resources of its own",
         OnePage("<< /XObject << /X1 5 0 R >> >>", Stream("/X1 Do"),
                 {{5, Stream(text, " /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 7 0 R >> >>")}}),
         PageKind::LostResources, false},
        {"an image whose Flate data does not decode",
         OnePage("<< /XObject << /Im1 5 0 R >> >>", Stream("q 9 0 0 9 0 0 cm /Im1 Do Q"),
                 {{5, FlateStream(flipped, " /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                           "/BitsPerComponent 8")}}),
         PageKind::LostResources, false},
        {"a JPEG without its end marker",
         OnePage("<< /XObject << /Im1 5 0 R >> >>", Stream("q 9 0 0 9 0 0 cm /Im1 Do Q"),
                 {{5, "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                      "/Filter /DCTDecode /Length " + std::to_string(jpeg.size()) + " >>\nstream\n" + jpeg + "\nendstream"}}),
         PageKind::LostResources, false},
    };
    // Objects 7, 8 and 9 are never defined in any case. Each lost case names one of them, or
    // breaks a stream that is present.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source is the file minus its xref, so nothing lost in the file can be found there.
        const RescuePlan plan = PlanRescue(c.file, CutSource(c.file), true);
        ExpectAddsUp(plan.account);
        ASSERT_EQ(plan.account.written, 1);
        EXPECT_EQ(plan.account.complete, c.complete ? 1 : 0) << plan.account.Summary();
        if (!c.complete) {
            // Only the expected kind is checked; a page may carry other kinds besides it.
            EXPECT_TRUE(plan.account.pages[0].Has(c.kind)) << plan.account.Summary();
        }
    }
}

TEST(RescueAccountTest, EveryReportAddsUp)
{
    // A page with cut content, one whose content is lost, one with a
    // substitute font, and a page made of orphan content.
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 20 0 R >>"},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>"},
        {7, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 9 0 R >> >> "
            "/Contents 8 0 R >>"},
        {8, Stream("BT /F1 12 Tf 72 700 Td (Hello) Tj ET")},
        {10, Stream("0 0 m 100 100 l S 1 0 0 RG 10 10 50 50 re f")},
    });
    // Object 20 exists only in the source: its /Length of 999 is far past the data, which stops in
    // the middle of "20 2". So page 3's content can be taken only in part. Object 6 is in neither
    // file, font 9 is missing, and object 10 is used by no page.
    const std::string source =
        CutSource(file) + "20 0 obj\n<< /Length 999 >>\nstream\n0 0 m 100 100 l S 10 10 50 50 re f 1 0 0 RG 20 2";
    // With mending, page 7 gets a substitute font, page 3 gets the cut content, and object 10
    // becomes a fourth page at the end.
    const RescuePlan plan = PlanRescue(file, source, true);
    ExpectAddsUp(plan.account);
    EXPECT_EQ(plan.account.Summary(),
              "4 pages: 0 complete, 1 with substitute fonts, 1 from orphan content, 1 without content, "
              "1 with damaged content (the source had 3)");
    EXPECT_TRUE(plan.account.pages[0].Has(PageKind::DamagedContent));
    EXPECT_TRUE(plan.account.pages[1].Has(PageKind::WithoutContent));
    EXPECT_TRUE(plan.account.pages[2].Has(PageKind::SubstituteFonts));
    EXPECT_TRUE(plan.account.pages[3].Has(PageKind::FromOrphanContent));
    // Page numbers run 1 to 4 in the order written, with the orphan page last.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(plan.account.pages[static_cast<std::size_t>(i)].page, i + 1);

    // Counting only, the account is of the file as the engine wrote it: the
    // lost font and the cut content are not mended, no page is added.
    const RescuePlan counted = PlanRescue(file, source, false);
    ExpectAddsUp(counted.account);
    // Pages 3 and 5 both count as without content here, because object 20 is not taken from the
    // source. Page 7 counts under lost images or fonts instead of substitute fonts.
    EXPECT_EQ(counted.account.Summary(), "3 pages: 0 complete, 2 without content, 1 with lost images or fonts (the source had 3)");
}

TEST(RescueAccountTest, AStoppedRunTellsWhatWasWritten)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 9 0 R >> >> "
            "/Contents 4 0 R >>"},
        {4, Stream("BT /F1 12 Tf 72 700 Td (Hello) Tj ET")},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
    });
    // The flag is zero from the start, and the test name treats that as a stopped run.
    std::atomic<int> running{0};
    const RescuePlan plan = PlanRescue(file, CutSource(file), true, {}, &running);
    // The stopped plan carries no update. Both pages are counted but left unchecked, so page 3's
    // missing font 9 is not turned into a substitute.
    EXPECT_TRUE(plan.update.empty());
    ExpectAddsUp(plan.account);
    EXPECT_EQ(plan.account.written, 2);
    EXPECT_EQ(plan.account.substituteFonts, 0);
    EXPECT_EQ(plan.account.unchecked, 2);
}

TEST(RescueAccountTest, ContentAnEarlierRevisionsPageUsedBecomesNoPage)
{
    // A healthy-looking file with one dangling /Annots entry: page 3's
    // first revision drew content 4, its update draws 5.
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [9 0 R] /Contents 5 0 R >>"},
        {4, Stream("0 0 m 100 100 l S 10 10 50 50 re f")},
        {5, Stream("1 0 0 rg 0 0 m 150 150 l S 20 20 80 80 re f")},
    });
    // Page 3's first revision, drawing content 4, is placed before the engine's objects in the
    // source.
    const std::string first =
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>\nendobj\n";
    // substr(9) drops the nine characters of "%PDF-1.4\n" so the source has one header, with the
    // old page 3 ahead of the newer one.
    const std::string source = "%PDF-1.4\n" + first + CutSource(file).substr(9);
    const RescuePlan plan = PlanRescue(file, source, true);
    ExpectAddsUp(plan.account);
    // Object 4 is used by no page in the file, but an earlier revision's page drew it, so no
    // orphan page is made. The dangling /Annots entry does not stop page 3 from being complete.
    EXPECT_EQ(plan.account.Summary(), "1 page: 1 complete (the source had 1)");
}

TEST(RescueAccountTest, TheSourcePagesAreThoseOfTheLatestRootWhateverItsSize)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
    });
    std::string kids;
    // Kids 100 to 799 are defined nowhere, and there are 700 of them. Neither the count of kids
    // nor whether they exist decides the result.
    for (int i = 0; i < 700; ++i) kids += std::to_string(100 + i) + " 0 R ";
    const std::string older = "%PDF-1.4\n20 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count 900 >>\nendobj\n";
    const std::string newer = "20 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count 700 >>\nendobj\n";
    // Alone, the older tree's /Count of 900 is taken over its 700 kids. Once the newer definition
    // of object 20 follows, its /Count of 700 wins.
    EXPECT_EQ(PlanRescue(file, older, true).account.sourcePages, 900);
    EXPECT_EQ(PlanRescue(file, older + newer, true).account.sourcePages, 700);
}

TEST(RescueAccountTest, TheVerdictIsAPureFunctionOfThePagesFacts)
{
    rescue::PageFacts blank;  // no /Contents at all: blank as it should be
    // Default facts name no content, and that alone still makes a complete page, though it is also
    // marked WithoutContent.
    EXPECT_TRUE(rescue::JudgePage(1, blank).complete);
    EXPECT_TRUE(rescue::JudgePage(1, blank).Has(PageKind::WithoutContent));
    rescue::PageFacts lost;
    lost.namesContent = true;
    // The page names one stream, but contentPresent is left at its default, so the content counts
    // as lost.
    lost.contentStreams = 1;
    EXPECT_FALSE(rescue::JudgePage(1, lost).complete);
    rescue::PageFacts both;
    both.namesContent = true;
    // The chained assignment sets both counts to 1: the named stream is there.
    both.contentStreams = both.contentPresent = 1;
    both.substituteFonts = both.lostResources = true;
    const rescue::PageVerdict v = rescue::JudgePage(7, both);
    EXPECT_EQ(v.page, 7);
    EXPECT_FALSE(v.complete);
    EXPECT_TRUE(v.Has(PageKind::SubstituteFonts) && v.Has(PageKind::LostResources));
    // A page with two kinds adds to both counters, so withoutContent, lostResources and
    // substituteFonts each reach 1, while complete counts only the blank page.
    const PageAccount account = rescue::AccountOf({rescue::JudgePage(1, blank), v});
    EXPECT_EQ(account.written, 2);
    EXPECT_EQ(account.complete, 1);
    EXPECT_EQ(account.withoutContent, 1);
    EXPECT_EQ(account.lostResources, 1);
    EXPECT_EQ(account.substituteFonts, 1);
}

}  // namespace
}  // namespace kavero::test
