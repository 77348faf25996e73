// SPDX-License-Identifier: AGPL-3.0-or-later
// The page-tree flattening, the repaired file and the salvage file.

#include "engine_scan/scan_text.h"
#include "platform/file.h"
#include "tests/engine_scan/scan_fixture.h"

namespace kavero::test {
namespace {

// The source objects end their lines in bare LF, so each expected output tells an object the
// repair copied (LF) from one it wrote itself (CR LF).
const std::string kCatalog1 = "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
const std::string kNode2 = "2 0 obj\n<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>\nendobj\n";
const std::string kPage3 = "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>\nendobj\n";
const std::string kPage4 = "4 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>\nendobj\n";
// Its startxref value matches no table, yet the repair tests expect this trailer copied unchanged
// into the body ahead of the new cross-reference table.
const std::string kOldTrailer = "trailer\n<</Size 5/Root 1 0 R>>\nstartxref\n9999\n%%EOF\n";

// The xref section is broken on its second line; the expected outputs below hold the old trailer
// but none of the xref lines, so the section is dropped while the trailer is kept.
std::string ClassicFile()
{
    return "%PDF-1.4\n" + kCatalog1 + kNode2 + kPage3 + kPage4 + "xref\n0 5\n0000000000 65535 f \ngarbage\n" +
           kOldTrailer;
}

TEST_F(ScanEngineTest, RepairOfAClassicFileGivesTheExactBytes)
{
    // Fixed 17-byte header, then a new catalog and a rewritten node 2 in CR LF form (/Count before
    // /Kids, blanks inside the brackets), then the copies: catalog 1 again, pages 3 and 4, the old
    // trailer, and a closing CR LF. The source's own node 2 is not copied.
    const std::string expected = kHeader +
                                 "1 0 obj\r\n<</Type/Catalog/Pages 2 0 R>>\r\nendobj\r\n"
                                 "2 0 obj\r\n<</Type/Pages/Count 2/Kids[ 3 0 R 4 0 R ] >>\r\nendobj\r\n" +
                                 kCatalog1 + kPage3 + kPage4 + kOldTrailer + "\r\n";
    // BodyBeforeTable also checks the table and trailer against /Root 1, so this one comparison
    // ties down the whole output.
    EXPECT_EQ(BodyBeforeTable(ScanAndRepair(ClassicFile()), "1"), expected);
}

// Nodes 3, 10 and 20 all survive; the smallest, 3, becomes the root and the intermediate nodes 10
// and 20 disappear from the output.
TEST_F(ScanEngineTest, DeepTreeIsFlattenedUnderTheSmallestNode)
{
    const std::string file =
        "1 0 obj\n<</Type/Catalog/Pages 3 0 R>>\nendobj\n"
        "3 0 obj\n<</Type/Pages/Kids[10 0 R 20 0 R]/Count 3>>\nendobj\n"
        "10 0 obj\n<</Type/Pages/Kids[4 0 R 5 0 R]/Parent 3 0 R/Count 2>>\nendobj\n"
        "4 0 obj\n<</Type/Page/Parent 10 0 R/Rotate 0>>\nendobj\n"
        "5 0 obj\n<</Type/Page/Parent 10 0 R/Rotate 0>>\nendobj\n"
        "20 0 obj\n<</Type /Pages/Kids[6 0 R]/Parent 3 0 R/Count 1>>\nendobj\n"
        "6 0 obj\n<</Type /Page/Parent 20 0 R/Rotate 0>>\nendobj\n";
    // Pages 4, 5 and 6 are gathered into one /Kids array in file order with /Count 3. Each
    // "/Parent 10 0 R" or "/Parent 20 0 R" becomes "/Parent 3 0 R ", the same six bytes with a
    // trailing blank, so the copied text keeps its length.
    const std::string expected = kHeader +
                                 "1 0 obj\r\n<</Type/Catalog/Pages 3 0 R>>\r\nendobj\r\n"
                                 "3 0 obj\r\n<</Type/Pages/Count 3/Kids[ 4 0 R 5 0 R 6 0 R ] >>\r\nendobj\r\n"
                                 "1 0 obj\n<</Type/Catalog/Pages 3 0 R>>\nendobj\n"
                                 "4 0 obj\n<</Type/Page/Parent 3 0 R /Rotate 0>>\nendobj\n"
                                 "5 0 obj\n<</Type/Page/Parent 3 0 R /Rotate 0>>\nendobj\n"
                                 "6 0 obj\n<</Type /Page/Parent 3 0 R /Rotate 0>>\nendobj\n"
                                 "\r\n";
    EXPECT_EQ(BodyBeforeTable(ScanAndRepair(file), "1"), expected);
}

// Each case names the root node by a number shorter, equal or longer than the one the catalog and
// the page hold, and checks the patched text of both copies.
TEST_F(ScanEngineTest, ReferencesArePatchedInPlaceOrGrownWhenTheNumberIsLonger)
{
    struct Case {
        const char* name;
        std::string node;         // the page-tree node object
        std::string catalogRef;   // catalog text after "/Type/Catalog/"
        std::string parentRef;    // page text after "/Type/Page"
        std::string patchedCatalog;
        std::string patchedParent;
    } cases[] = {
        // Same byte length: a shorter number leaves blanks behind.
        {"shorter number", "3 0 obj\n<</Type/Pages/Count 1>>\nendobj\n", "Pages 12 0 R>>", "/Parent 12 0 R/X 1>>",
         "Pages 3 0 R >>", "/Parent 3 0 R /X 1>>"},
        {"same length", "7 0 obj\n<</Type/Pages/Count 1>>\nendobj\n", "Pages 9 0 R>>", "/Parent 9 0 R/X 1>>",
         "Pages 7 0 R>>", "/Parent 7 0 R/X 1>>"},
        // A longer root number grows the entry: the reference stays whole.
        {"longer number", "123 0 obj\n<</Type/Pages/Count 1>>\nendobj\n", "Pages 2 0 R>>", "/Parent 2 0 R/X 1>>",
         "Pages 123 0 R>>", "/Parent 123 0 R/X 1>>"},
        // No next key after /Parent: the reference itself is replaced.
        {"parent without a following key", "3 0 obj\n<</Type/Pages/Count 1>>\nendobj\n", "Pages 3 0 R>>",
         "/Parent 12 0 R>>", "Pages 3 0 R>>", "/Parent 3 0 R >>"},
        {"parent without a following key, a longer number", "123 0 obj\n<</Type/Pages/Count 1>>\nendobj\n",
         "Pages 2 0 R>>", "/Parent 2 0 R>>", "Pages 123 0 R>>", "/Parent 123 0 R>>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The catalog reference is the last key, so whatever the patch leaves before ">>" is
        // visible in the expected text.
        const std::string catalog = "1 0 obj\n<</Type/Catalog/" + c.catalogRef + "\nendobj\n";
        // Page number 200 stays clear of every node number the cases use, so the page is never
        // mistaken for the root.
        const std::string page = "200 0 obj\n<</Type/Page" + c.parentRef + "\nendobj\n";
        const std::string out = ScanAndRepair(catalog + c.node + page);
        ASSERT_FALSE(out.empty());
        // The search is for the LF form, so it finds the patched copy of the source object rather
        // than the catalog the repair writes in CR LF form.
        EXPECT_NE(out.find("1 0 obj\n<</Type/Catalog/" + c.patchedCatalog + "\nendobj\n"), std::string::npos) << out;
        EXPECT_NE(out.find("200 0 obj\n<</Type/Page" + c.patchedParent + "\nendobj\n"), std::string::npos) << out;
    }
}

// Objects 7 and 12 do not exist in the source, yet each is still written as an empty dictionary
// after the copied objects.
TEST_F(ScanEngineTest, GraphicsStatesAreReplacedByEmptyObjectsInTextOrder)
{
    const std::string page =
        "3 0 obj\n<</Type/Page/Parent 2 0 R/Resources<</ExtGState<</GS0 7 0 R/GS1 12 0 R>> >> >>\nendobj\n";
    const std::string out = ScanAndRepair(kCatalog1 + kNode2 + page);
    const std::string body = BodyBeforeTable(out, "1");
    // Written after the CR LF that closes the copied block, in the spaced CR LF form; 12 comes out
    // before 7 here.
    const std::string tail = "\r\n12 0 obj \r\n << >> \r\n endobj\r\n7 0 obj \r\n << >> \r\n endobj\r\n";
    ASSERT_GE(body.size(), tail.size());
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
}

// Each case checks exactly which empty objects follow the copied block, including the case where
// there are none.
TEST_F(ScanEngineTest, GraphicsStateScanEdgeCases)
{
    struct Case {
        const char* name;
        std::string dict;
        std::string gsObjects;  // what follows the copied objects' CR LF
        // Appended after the page so that the names in the dictionary can point at real objects.
        std::string extra = "";  // objects after the page
    } cases[] = {
        // The whole name is skipped: a second digit is no part of the number.
        {"two-digit name", "/ExtGState<</GS10 5 0 R>>", "5 0 obj \r\n << >> \r\n endobj\r\n"},
        // A dictionary whose rest ends in "GS" ends its own scan only.
        {"ends in GS", "/ExtGState<</GS0 8 0 R/GS>>", "8 0 obj \r\n << >> \r\n endobj\r\n"},
        {"GS at the very start", "/ExtGState<<GS0 8 0 R>>", ""},
        {"no closing brackets", "/ExtGState<</GS1 4 0 R/GS2 6 0 R", "4 0 obj \r\n << >> \r\n endobj\r\n"
                                                                   "6 0 obj \r\n << >> \r\n endobj\r\n"},
        // Only dictionaries are emptied: a number (a stream's length) or a
        // stream that a damaged name points at is kept as it was copied.
        {"a number is kept", "/ExtGState<</GS1 9 0 R/GS2 10 0 R>>", "",
         "9 0 obj\n239258\nendobj\n10 0 obj\n<</Length 1>>\nstream\nx\nendstream\nendobj\n"},
        {"a dictionary is emptied", "/ExtGState<</GS1 9 0 R>>", "9 0 obj \r\n << >> \r\n endobj\r\n",
         "9 0 obj\n<</CA 0.5>>\nendobj\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dictionary is deliberately left unclosed, so each case's own bracket text decides
        // where the scan of the names stops.
        const std::string page = "3 0 obj\n<</Type/Page/Parent 2 0 R/Resources<<" + c.dict + "\nendobj\n";
        const std::string out = ScanAndRepair(kCatalog1 + kNode2 + page + c.extra);
        // Damaged or odd graphics-state text must still give a complete repair.
        ASSERT_FALSE(out.empty()) << "the repair must not fail";
        const std::string body = BodyBeforeTable(out, "1");
        // With no graphics-state objects expected, the body must end right at the CR LF after the
        // copies.
        const std::string tail = "\r\n" + c.gsObjects;
        ASSERT_GE(body.size(), tail.size());
        EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
    }
}

TEST_F(ScanEngineTest, StreamCutShortIsClosedAndCompleteStreamIsCopiedAsIs)
{
    // Declares /Length 100 but holds only "abc" before endobj.
    const std::string cut = "5 0 obj\n<</Length 100>>\nstream\nabc\nendobj\n";
    // The stream holds NUL bytes, so sizeof minus one sets the length; building from the pointer
    // alone would stop at the first NUL.
    static const char kWhole[] = "6 0 obj\n<</Length 4>>\nstream\n\0\1\0\2\nendstream\nendobj\n";
    const std::string whole(kWhole, sizeof kWhole - 1);
    const std::string out = ScanAndRepair(kCatalog1 + kNode2 + kPage3 + cut + whole);
    // The expected text is "\r\nendstream\r\n" added after the short object, while the whole
    // stream object is copied byte for byte.
    EXPECT_NE(out.find(cut + "\r\nendstream\r\n" + whole + "\r\n"), std::string::npos);
}

// A second repair without a fresh scan reuses the same scan state and must still produce a
// well-formed file.
TEST_F(ScanEngineTest, SecondRepairOnOneEngineTakesAFreshCatalogNumber)
{
    const auto in = Source(ClassicFile());
    COrvelAdvanceModeRecCls engine;
    ASSERT_TRUE(engine.ScanPdfFile(in));
    ASSERT_TRUE(engine.RepairPdfFile(dir / "first.pdf", in));
    ASSERT_TRUE(engine.RepairPdfFile(dir / "second.pdf", in));
    const std::string first = ReadFile(dir / "first.pdf");
    const std::string second = ReadFile(dir / "second.pdf");
    // Highest number 4, plus 2: the catalog was already patched.
    const std::string expected = kHeader +
                                 "6 0 obj\r\n<</Type/Catalog/Pages 2 0 R>>\r\nendobj\r\n"
                                 "2 0 obj\r\n<</Type/Pages/Count 2/Kids[ 3 0 R 4 0 R ] >>\r\nendobj\r\n" +
                                 kCatalog1 + kPage3 + kPage4 + kOldTrailer + "\r\n";
    // The copies still show catalog 1 with "Pages 2 0 R", unchanged by either repair.
    EXPECT_EQ(BodyBeforeTable(second, "6"), expected);
    EXPECT_NE(first, second);
}

TEST_F(ScanEngineTest, RootFromParentReferencesWhenNoNodeSurvives)
{
    // Page 3 is "Type/Page" and counts as a kid; page 4 uses a tab and does not, but its parent
    // reference still counts toward the root choice.
    const std::string file =
        "3 0 obj\n<</Type/Page/Parent 9 0 R/A 1>>\nendobj\n"
        "4 0 obj\n<</Type\t/Page/Parent 7 0 R/A 1>>\nendobj\n";
    // Highest number 4, +1 on entry: catalog 5; root 7 from the smallest
    // parent (the tab form counts here); the tab-form page is not a kid.
    const std::string expected = kHeader +
                                 "5 0 obj\r\n<</Type/Catalog/Pages 7 0 R>>\r\nendobj\r\n"
                                 "7 0 obj\r\n<</Type/Pages/Count 1/Kids[ 3 0 R ] >>\r\nendobj\r\n"
                                 "3 0 obj\n<</Type/Page/Parent 7 0 R/A 1>>\nendobj\n"
                                 "4 0 obj\n<</Type\t/Page/Parent 7 0 R/A 1>>\nendobj\n"
                                 "\r\n";
    // Page 3's "/Parent 9 0 R" becomes "/Parent 7 0 R", the same length, so no blank is left.
    EXPECT_EQ(BodyBeforeTable(ScanAndRepair(file), "5"), expected);
}

TEST_F(ScanEngineTest, NoNodeAndNoParentStillGivesAWellFormedCatalogAndNode)
{
    // The catalog names node 2, which does not exist, and the page has no /Parent.
    const std::string file =
        "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n"
        "3 0 obj\n<</Type/Page/MediaBox[0 0 10 10]>>\nendobj\n";
    // Highest 3: catalog found (1); the node takes a fresh number, 5.
    const std::string expected = kHeader +
                                 "1 0 obj\r\n<</Type/Catalog/Pages 5 0 R>>\r\nendobj\r\n"
                                 "5 0 obj\r\n<</Type/Pages/Count 1/Kids[ 3 0 R ] >>\r\nendobj\r\n"
                                 "1 0 obj\n<</Type/Catalog/Pages 5 0 R>>\nendobj\n"
                                 "3 0 obj\n<</Type/Page/MediaBox[0 0 10 10]>>\nendobj\n"
                                 "\r\n";
    // Both the written catalog and the copy of catalog 1 now point at node 5.
    EXPECT_EQ(BodyBeforeTable(ScanAndRepair(file), "1"), expected);
}

// Covers three failure causes: an output that cannot be created, a stopped run, and a source that
// vanished after the scan.
TEST_F(ScanEngineTest, RepairFailuresLeaveNoTrailer)
{
    const auto in = Source(ClassicFile());
    {
        COrvelAdvanceModeRecCls engine;
        ASSERT_TRUE(engine.ScanPdfFile(in));
        // The parent folder does not exist, so creating the output fails and LastError gives the
        // reason.
        EXPECT_FALSE(engine.RepairPdfFile(dir / "no-such-folder" / "out.pdf", in));
        EXPECT_NE(engine.LastError().find("cannot create output"), std::string::npos);
    }
    {
        COrvelAdvanceModeRecCls engine;
        ASSERT_TRUE(engine.ScanPdfFile(in));
        // Clearing the run flag after the scan makes the repair stop before it creates anything.
        RunState().m_nProcessRunning = 0;
        EXPECT_FALSE(engine.RepairPdfFile(dir / "stopped.pdf", in));
        EXPECT_FALSE(std::filesystem::exists(dir / "stopped.pdf")) << "no file is touched after a stop";
        // Restored so that the next block, and TearDown, start from a running job.
        RunState().m_nProcessRunning = 1;
    }
    {
        COrvelAdvanceModeRecCls engine;
        ASSERT_TRUE(engine.ScanPdfFile(in));
        const auto gone = dir / "gone.pdf";
        // A second engine scans a copy, so the copy can be removed without touching the source the
        // first engine used.
        std::filesystem::copy_file(in, gone);
        COrvelAdvanceModeRecCls other;
        ASSERT_TRUE(other.ScanPdfFile(gone));
        std::filesystem::remove(gone);
        // Windows keeps a removed file that is still open until its last
        // handle closes, so there it has not gone yet.
        CFile still;
        // If the removed file can still be opened, the system keeps it alive and the failure
        // cannot be produced, so the test is skipped.
        if (still.Open(gone, CFile::Mode::Read)) GTEST_SKIP() << "the system keeps a removed file while it is open";
        EXPECT_FALSE(other.RepairPdfFile(dir / "out.pdf", gone)) << "the source has gone";
    }
}

// Salvage runs after two repairs on the same engine, each of which changes the engine's numbering
// state.
TEST_F(ScanEngineTest, SalvageAfterTwoRepairsKeepsOnlyNonPageObjects)
{
    const std::string font = "5 0 obj\n<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>\nendobj\n";
    const std::string image = "6 0 obj\n<</Subtype/Image/Width 1/Height 1>>\nendobj\n";
    const auto in = Source(kCatalog1 + kNode2 + kPage3 + kPage4 + font + image + kOldTrailer);
    COrvelAdvanceModeRecCls engine;
    ASSERT_TRUE(engine.ScanPdfFile(in));
    ASSERT_TRUE(engine.RepairPdfFile(dir / "r1.pdf", in));
    ASSERT_TRUE(engine.RepairPdfFile(dir / "r2.pdf", in));
    ASSERT_TRUE(engine.SalvagePdfFile(dir / "salvage.pdf", in));
    // Pages 3 and 4, node 2 and the source catalog copy are all left out; only the font, the image
    // and the old trailer are copied after the new catalog and node.
    const std::string expected = kHeader +
                                 "1 0 obj\r\n<</Type/Catalog/Pages 10 0 R>>\r\nendobj\r\n"
                                 "10 0 obj\r\n<</Type/Pages/Count 4/Kids[ 1 0 R] >>\r\nendobj\r\n" +
                                 font + image + kOldTrailer;
    EXPECT_EQ(BodyBeforeTable(ReadFile(dir / "salvage.pdf"), "1"), expected);
}

// Salvage must number a catalog and a node even when the source has neither.
TEST_F(ScanEngineTest, SalvageNumbersWithoutACatalog)
{
    {
        SCOPED_TRACE("no catalog, no trailer root: C is P + 1");
        const std::string page = "3 0 obj\n<</Type /Page/X 1>>\nendobj\n";  // blank form: copied
        // Object 8 is the highest number and the page uses the blank "Type /Page" form.
        const auto in = Source("8 0 obj\n<<>>\nendobj\n" + page);
        COrvelAdvanceModeRecCls engine;
        ASSERT_TRUE(engine.ScanPdfFile(in));
        ASSERT_TRUE(engine.SalvagePdfFile(dir / "s.pdf", in));
        // The node takes 10 and the catalog 11, one above it, as the trace names.
        const std::string expected = kHeader +
                                     "11 0 obj\r\n<</Type/Catalog/Pages 10 0 R>>\r\nendobj\r\n"
                                     "10 0 obj\r\n<</Type/Pages/Count 3/Kids[ 1 0 R] >>\r\nendobj\r\n"
                                     "8 0 obj\n<<>>\nendobj\n" +
                                     page;
        EXPECT_EQ(BodyBeforeTable(ReadFile(dir / "s.pdf"), "11"), expected);
    }
    {
        SCOPED_TRACE("after a scan that found nothing");
        // Fifty line feeds give no marks at all, so the scan fails.
        const auto in = Source(std::string(50, '\n'));
        COrvelAdvanceModeRecCls engine;
        ASSERT_FALSE(engine.ScanPdfFile(in));
        ASSERT_TRUE(engine.SalvagePdfFile(dir / "s.pdf", in));
        // Even after a failed scan, salvage writes a catalog 3 and a node 2, with no copied
        // objects behind them.
        const std::string expected = kHeader +
                                     "3 0 obj\r\n<</Type/Catalog/Pages 2 0 R>>\r\nendobj\r\n"
                                     "2 0 obj\r\n<</Type/Pages/Count 1/Kids[ 1 0 R] >>\r\nendobj\r\n";
        EXPECT_EQ(BodyBeforeTable(ReadFile(dir / "s.pdf"), "3"), expected);
    }
}

}  // namespace
}  // namespace kavero::test

namespace kavero::test {
namespace {

// /Info is kept only when the object it names was written, and /ID comes from the last trailer in
// the file.
TEST_F(ScanEngineTest, TrailerNamesTheSourcesInfoAndIdOnlyWhenWritten)
{
    const std::string info = "7 0 obj\n<</Title(t)>>\nendobj\n";
    struct Case {
        const char* name;
        std::string trailer;
        // Compared as text that ends right before the CR LF and startxref.
        std::string expected;  // the trailer dictionary after /Root
    } cases[] = {
        {"info written, id copied", "trailer\n<</Size 8/Root 1 0 R/Info 7 0 R/ID [<AB><CD>]>>\n%%EOF\n",
         "/Root 1 0 R/Info 7 0 R/ID[<AB><CD>] >>"},
        {"info names a missing object", "trailer\n<</Root 1 0 R/Info 9 0 R>>\n%%EOF\n", "/Root 1 0 R >>"},
        {"newest trailer first", "trailer\n<</Root 1 0 R/ID[<01><01>]>>\n%%EOF\ntrailer\n<</Root 1 0 R/ID[<02><02>]>>\n%%EOF\n",
         "/Root 1 0 R/ID[<02><02>] >>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Object 7 is the info dictionary, so only the first case's /Info 7 finds a written
        // object.
        const std::string out = ScanAndRepair(kCatalog1 + kNode2 + kPage3 + info + c.trailer);
        ASSERT_FALSE(BodyBeforeTable(out, "1").empty());
        // The ID is written without the source's blank, as "/ID[<AB><CD>]", and the dictionary
        // closes with " >>".
        EXPECT_NE(out.find(c.expected + "\r\nstartxref"), std::string::npos) << out.substr(out.rfind("trailer"));
    }
}

TEST_F(ScanEngineTest, CrossReferenceTableListsLowAndVeryHighNumbers)
{
    // Numbers past the dense range (a damaged or odd header) are kept apart
    // from the usual ones but listed in order after them, each once; the
    // new catalog and root node take their numbers' entries over copies.
    const std::string file = "%PDF-1.4\n" + kCatalog1 + kNode2 + kPage3 +
                             "5000000 0 obj\n<</Far true>>\nendobj\n" +
                             "7 0 obj\n<</First true>>\nendobj\n7 0 obj\n<</Second true>>\nendobj\n" + kOldTrailer;
    // The file holds object 5000000 and two copies of object 7.
    const std::string out = ScanAndRepair(file);
    ASSERT_FALSE(out.empty());
    const std::string body = BodyBeforeTable(out, "1");
    ASSERT_FALSE(body.empty());
    EXPECT_NE(body.find("5000000 0 obj\n<</Far true>>"), std::string::npos);
    EXPECT_NE(body.find("<</First true>>"), std::string::npos);
    // Only the first object of a given number is kept.
    EXPECT_EQ(body.find("<</Second true>>"), std::string::npos) << "the first of a number is kept";
    const std::string table = out.substr(out.rfind("\r\nxref\r"));
    // The far number gets its own one-entry subsection header, "5000000 1", instead of stretching
    // the first subsection up to it.
    EXPECT_NE(table.find("\r5000000 1 \r"), std::string::npos) << "a subsection of its own:\n" << table;
    // Object 1 is listed once, at the catalog the repair wrote.
    const std::size_t catalog = out.find("1 0 obj\r\n<</Type/Catalog/Pages ");
    ASSERT_NE(catalog, std::string::npos);
    char entry[32];
    // Builds the 20-byte in-use entry: a 10-digit zero-padded offset, a zero generation and "n".
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \r", catalog);
    // The table opens with subsection "0 8" (numbers 0 to 7) and a free entry for object 0,
    // followed at once by object 1's entry pointing at the written catalog, not at its copy.
    EXPECT_NE(table.find(std::string("0 8 \r0000000000 65535 f \r") + entry), std::string::npos) << table;
}

// Checks the flag set from ClassifyText against separate Found and Present searches for each
// pattern.
TEST(ClassifyTextTest, OneWalkAnswersAsTheSeparateSearches)
{
    // The repair asks each entry's text for "found" (a first occurrence at
    // an index above 0) or "present" for a handful of patterns; the one walk
    // over "Type" must answer exactly as those searches do.
    using Engine = COrvelAdvanceModeRecCls;
    const std::string texts[] = {
        "3 0 obj\n<</Type/Page/Parent 2 0 R>>",
        "3 0 obj\n<</Type /Page /Parent 2 0 R>>",
        "3 0 obj\n<</Type\t/Page>>",
        "2 0 obj\n<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "2 0 obj\n<</Type /Pages /Kids[3 0 R]>>",
        "Type/Pages at the start only",
        "Type/Page at the start, Type/Page again",
        "Type /Catalog at the start, then Type/Catalog",
        "1 0 obj <</Type /Catalog /Pages 2 0 R>>",
        "TypeType/PageType /Pages",
        "Typ/Page Type/Pag Type",
        "4 0 obj <</ExtGState<</GS1 5 0 R>>>>",
        "ExtGState<< at the start",
        "",
        "Type",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // kKnown is always set, so an empty text gives kKnown alone.
        std::uint8_t expected = Engine::kKnown;
        // Found needs an index above 0, so "Type/Pages at the start only" sets kNodeNamed through
        // Present but not kNode.
        if (Found(text, "Type /Pages") || Found(text, "Type/Pages")) expected |= Engine::kNode;
        if (Present(text, "Type /Pages") || Present(text, "Type/Pages")) expected |= Engine::kNodeNamed;
        // "Type/Page" is a prefix of "Type/Pages", so a node's text also sets kPage and kPageTab.
        if (Found(text, "Type/Page") || Found(text, "Type /Page")) expected |= Engine::kPage;
        // Unlike kPage, kPageTab takes the tab form and not the blank form "Type /Page".
        if (Found(text, "Type/Page") || Found(text, "Type\t/Page")) expected |= Engine::kPageTab;
        if (Found(text, "Type /Catalog") || Found(text, "Type/Catalog")) expected |= Engine::kCatalog;
        if (Found(text, "ExtGState<<")) expected |= Engine::kGraphicsStates;
        // The casts to int make a failure print numbers rather than raw uint8_t characters.
        EXPECT_EQ(int(Engine::ClassifyText(text)), int(expected));
    }
}


}  // namespace
}  // namespace kavero::test
