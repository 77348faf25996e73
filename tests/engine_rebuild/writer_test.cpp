// SPDX-License-Identifier: AGPL-3.0-or-later
// The rebuilt file, byte for byte: layout, placeholders, table and trailer.

#include "rebuild_test_support.h"

#include <map>

namespace kavero::test {
namespace {

// The expected output, composed piece by piece with its offsets.
class ExpectedFile {
public:
    // Each object is preceded by one LF, and the recorded offset is the byte after it, where the
    // object's own text begins. lineFeed is false for text that already ends in CR. A second Emit
    // for one number overwrites its offset, as the writer's table does.
    void Emit(int number, std::string_view text, bool lineFeed = true)
    {
        m_bytes += '\n';
        m_inUse[number] = static_cast<long long>(m_bytes.size());
        m_bytes += text;
        if (lineFeed) m_bytes += '\n';
    }
    // A filler object for a missing number. Its offset is kept apart so Finish lists it as a free
    // 'f' entry that still carries that offset.
    void Placeholder(int number)
    {
        m_bytes += '\n';
        m_placeholders[number] = static_cast<long long>(m_bytes.size());
        m_bytes += std::to_string(number) + " 0 obj\n<<RAW DATA>>\nendobj\n";
    }
    // One subsection from 0 through `highest`.
    std::string Finish(int catalog, int highest, std::string_view encrypt = "")
    {
        // The offset of "xref" itself, later written after startxref.
        const std::size_t xref = m_bytes.size();
        // Lines end in CR, the subsection header ends in a space, and entry 0 is the usual free
        // head with generation 65535.
        m_bytes += "xref\r0 " + std::to_string(highest + 1) + " \r0000000000 65535 f \r";
        // Every number from 1 through `highest` gets exactly one 20-byte entry: in use,
        // placeholder, or plain free. So the table's length follows from `highest` alone.
        for (int n = 1; n <= highest; ++n) {
            char entry[32];
            if (m_inUse.count(n)) std::snprintf(entry, sizeof entry, "%010lld 00000 n \r", m_inUse[n]);
            else if (m_placeholders.count(n)) std::snprintf(entry, sizeof entry, "%010lld 00000 f \r", m_placeholders[n]);
            else std::snprintf(entry, sizeof entry, "0000000000 65535 f \r");
            m_bytes += entry;
        }
        // /Size is highest+1, so for Finish(19, 19) it is 20.
        m_bytes += "trailer\r<<\r/Size " + std::to_string(highest + 1) + "\r/Root " + std::to_string(catalog) + " 0 R \r";
        // Text such as an /Encrypt entry is copied verbatim before ">>".
        m_bytes += encrypt;
        m_bytes += ">>\rstartxref\r" + std::to_string(xref) + "\r%%EOF\r";
        return m_bytes;
    }

private:
    // The header is 9 bytes. With the LF before it, the first object starts at offset 10, so a
    // 111-byte object plus its trailing LF and the next leading LF puts the second at
    // 10+111+1+1=123.
    std::string m_bytes = "%PDF-1.4\r";
    // Offsets of objects written as in use, keyed by object number.
    std::map<int, long long> m_inUse;
    // Offsets of placeholder objects, listed as free entries.
    std::map<int, long long> m_placeholders;
};

// An object as the scan keeps it: through the byte after "endobj".
std::string Kept(const std::string& object)
{
    // Drops the final byte of what Obj produced, leaving the object through the one byte after
    // "endobj".
    return object.substr(0, object.size() - 1);
}

// Same page builder as the tree tests; each file's anonymous namespace keeps its own copy.
std::string Page(int number, int parent)
{
    return Obj(number, "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [ 0 0 612 792 ] >>");
}

// Run writes the input to in.pdf and rebuilds it into out.pdf, both in m_dir. Output reads the
// result back.
class WriterTest : public RebuildTest {
protected:
    bool Run(const std::string& input, CPDFRebuildRecCls& engine)
    {
        WriteFile(m_dir / "in.pdf", input);
        return engine.RebuildPdfFile(m_dir / "in.pdf", m_dir / "out.pdf");
    }
    std::string Output() { return ReadFile(m_dir / "out.pdf"); }
};

// Expected layout: ordinary objects in input order, the new catalog, the old catalog, the pages,
// the rebuilt node 2 with no parent, then the placeholders. The new catalog is 19, ten above the
// highest input number 9.
TEST_F(WriterTest, IntactFileOfNineObjectsIsRebuiltByteForByte)
{
    const std::string o1 = Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    const std::string o2 = Obj(2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R ] /Count 3 >>");
    const std::string p3 = Page(3, 2), p4 = Page(4, 2), p5 = Page(5, 2);
    const std::string o6 = Obj(6, "<< /Length 12 >>\r\nstream\r\nBT ET q Q 1 \r\nendstream");
    const std::string o7 = Obj(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string o8 = Obj(8, "<< /Producer (test) >>");
    const std::string o9 = Obj(9, "[ 0 0 612 792 ]");
    const std::string input = "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n" + o1 + o2 + p3 + p4 + p5 + o6 + o7 + o8 + o9 +
                              "xref\r\n0 10\r\n0000000000 65535 f\r\n0000000017 00000 n\r\n" +
                              "trailer\r\n<< /Size 10 /Root 1 0 R >>\r\nstartxref\r\n999\r\n%%EOF\r\n";

    ExpectedFile expected;
    // The object number is read from the first character of the text, which works only because 6
    // through 9 are single digits.
    for (const std::string* object : {&o6, &o7, &o8, &o9}) expected.Emit((*object)[0] - '0', Kept(*object));
    // The new catalog's text already ends in CR, so no LF follows it.
    expected.Emit(19, "19 0 obj\n<</Type/Catalog/Pages 2 0 R\r>> \rendobj\r", false);
    expected.Emit(1, Kept(o1));
    expected.Emit(3, Kept(p3));
    expected.Emit(4, Kept(p4));
    expected.Emit(5, Kept(p5));
    expected.Emit(2, NodeText(2, {3, 4, 5}, 3, -1));
    expected.Placeholder(10);

    CPDFRebuildRecCls engine;
    ASSERT_TRUE(Run(input, engine)) << engine.LastError();
    EXPECT_EQ(engine.LastError(), "");
    const std::string output = Output();
    // Catalog and highest number are both 19, giving "xref\r0 20 \r".
    EXPECT_EQ(output, expected.Finish(19, 19));
    ExpectConsistentXref(output);
}

TEST_F(WriterTest, MissingNumbersGetPlaceholdersAndOffsetsHaveTenDigits)
{
    // The first kept object is 111 bytes long, so the second starts at 123.
    const std::string o5 = Obj(5, "<< /Pad (" + std::string(80, 'x') + ") >>");
    // Keeps the 123 offset below valid if the padding or Obj's format changes.
    ASSERT_EQ(Kept(o5).size(), 111u);
    // The third argument replaces Obj's usual ending with a lone LF.
    const std::string o7 = Obj(7, "<< /B 2 >>", "\n");
    const std::string p12 = Page(12, 2);
    const std::string input = o5 + o7 + p12;

    ExpectedFile expected;
    expected.Emit(5, Kept(o5));
    expected.Emit(7, o7);  // a lone LF after "endobj" is part of the object
    expected.Emit(22, "22 0 obj\n<</Type/Catalog/Pages 2 0 R\r>> \rendobj\r", false);
    expected.Emit(12, Kept(p12));
    // Node 2 is not in the input; it is built because page 12 names it.
    expected.Emit(2, NodeText(2, {12}, 1, -1));
    // Every missing number below the highest input number 12, except node 2, gets a placeholder.
    for (int n : {1, 3, 4, 6, 8, 9, 10, 11}) expected.Placeholder(n);

    CPDFRebuildRecCls engine;
    ASSERT_TRUE(Run(input, engine)) << engine.LastError();
    const std::string output = Output();
    EXPECT_EQ(output, expected.Finish(22, 22));
    EXPECT_NE(output.find("xref\r0 23 \r"), std::string::npos);
    EXPECT_NE(output.find("0000000123 00000 n \r"), std::string::npos);
    // Cross-checks that the listed offset really points at object 7's header.
    EXPECT_EQ(output.substr(123, 7), "7 0 obj");
    // The numbers between the highest object and the catalog are free.
    const XrefTable table = ParseXref(output);
    for (int n = 13; n <= 21; ++n) EXPECT_EQ(table.entries.at(n), "0000000000 65535 f \r") << n;
    ExpectConsistentXref(output);
}

// The table entry for 4 must hold the offset of the second copy, found in the output.
TEST_F(WriterTest, ObjectsWithOneNumberAreAllWrittenAndTheTableNamesTheLast)
{
    const std::string first = Obj(4, "<< /Version 1 >>");
    const std::string second = Obj(4, "<< /Version 2 >>");
    const std::string input = first + Page(1, 3) + second;
    CPDFRebuildRecCls engine;
    ASSERT_TRUE(Run(input, engine)) << engine.LastError();
    const std::string output = Output();
    ASSERT_NE(output.find(Kept(first)), std::string::npos);
    const std::size_t secondAt = output.find(Kept(second));
    ASSERT_NE(secondAt, std::string::npos);
    char entry[32];
    // The same ten-digit, CR-ended entry format the table uses.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \r", secondAt);
    EXPECT_EQ(ParseXref(output).entries.at(4), entry);
    ExpectConsistentXref(output);
}

TEST_F(WriterTest, NumbersPastWhatReadersHoldStartNoObject)
{
    // Readers hold object numbers up to 8,388,607; a larger one in a header
    // comes from a damaged byte. Such a header starts no object, nothing the
    // output names or lists is above the limit, and the new catalog finds a
    // free number below it.
    struct LimitCase {
        const char* name;
        std::int64_t number;
        bool kept;
        const char* root;
        std::int64_t size;
    };
    // Dropping the header leaves a note in InputNotes and a table of 13 entries (catalog 12).
    // Keeping 8388607 leaves no note, and /Size becomes 8388608.
    const LimitCase cases[] = {
        {"a flipped digit", 176504928, false, "/Root 12 0 R \r", 13},
        {"two billion", 2000000000, false, "/Root 12 0 R \r", 13},
        {"one past the limit", 8388608, false, "/Root 12 0 R \r", 13},
        {"the limit itself is kept; the catalog takes the lowest free number", 8388607, true, "/Root 4 0 R \r",
         8388608},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case number fits an int, so the cast keeps it unchanged.
        const std::string junk = Obj(static_cast<int>(c.number), "<< /Junk 1 >>");
        const std::string input = Page(1, 2) + Obj(2, "<< /Type /Pages /Kids [ 1 0 R ] /Count 1 >>") + junk;
        CPDFRebuildRecCls engine;
        ASSERT_TRUE(Run(input, engine)) << engine.LastError();
        const std::string output = Output();
        EXPECT_EQ(output.find(Kept(junk)) != std::string::npos, c.kept);
        EXPECT_EQ(engine.InputNotes().empty(), c.kept);
        const XrefTable table = ParseXref(output);
        EXPECT_EQ(table.nSize, c.size);
        EXPECT_NE(table.strTrailer.find(c.root), std::string::npos) << table.strTrailer;
        // The junk object never affects the single page.
        EXPECT_EQ(engine.PagesWritten(), 1);
        ExpectConsistentXref(output);
    }
}

TEST_F(WriterTest, GapsAreFilledThroughTheDensePartOfTheNumbering)
{
    // Besides these objects, page 1 and the rebuilt node 2 are written.
    // Objects every 50 numbers up to 3000: one in fifty names an object, so
    // every missing number up to 3000 gets a placeholder. Every 100 numbers
    // is sparser than one in sixty-four: the filling stops at the floor, and
    // the numbers above it are free entries of the table.
    struct DensityCase {
        const char* name;
        int step;
        std::size_t placeholders;
    };
    // With step 50 the sixty objects 50..3000 plus page 1 and node 2 occupy 62 of 3000 numbers,
    // leaving 2938 placeholders. With step 100 only numbers under kMinGapSpan are filled, less the
    // two written objects and the kept objects beneath the floor.
    const DensityCase cases[] = {
        {"one object in fifty numbers", 50, 3000 - 2 - 60},
        {"one object in a hundred numbers", 100, RebuildLimits::kMinGapSpan - 2 - 10},
    };
    for (const DensityCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = Page(1, 2);
        for (int n = c.step; n <= 3000; n += c.step) input += Obj(n, "<< /N " + std::to_string(n) + " >>");
        CPDFRebuildRecCls engine;
        ASSERT_TRUE(Run(input, engine)) << engine.LastError();
        EXPECT_EQ(engine.Placeholders().size(), c.placeholders);
        const XrefTable table = ParseXref(Output());
        ExpectConsistentXref(Output());
        ASSERT_EQ(table.subsections.size(), 1u);
        // Highest 3000 and the catalog at 3010 give /Size 3011 in both cases.
        EXPECT_EQ(table.nSize, 3011);
    }
}

TEST_F(WriterTest, UnusualObjectNumbersStillGiveAConsistentTable)
{
    struct NumberCase {
        const char* name;
        std::string input;
        std::string_view absent;  // a header that must not be written
    };
    const NumberCase cases[] = {
        {"a number too large for the catalog after it is dropped",
         Page(1, 2) + Obj(2147483647, "<< /Junk 1 >>") + Obj(3, "<< >>"), "2147483647 0 obj"},
        {"a negative number is written but not listed", Page(1, 2) + Obj(-5, "<< /Junk 1 >>"), ""},
        {"a parent numbered far above every object", Page(1, 1500000000) + Obj(3, "<< >>"), ""},
        {"number 0 from a damaged header", Page(1, 2) + "endobj 7 0 obj\r\n<< >>\r\nendobj\r\n", ""},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPDFRebuildRecCls engine;
        ASSERT_TRUE(Run(c.input, engine)) << engine.LastError();
        const std::string output = Output();
        // The output must stay under 8 MiB, so no huge run of placeholders is written for the
        // large numbers in these inputs.
        EXPECT_LT(output.size(), 8u << 20);
        if (!c.absent.empty()) {
            EXPECT_EQ(output.find(c.absent), std::string::npos);
        }
        ExpectConsistentXref(output);
    }
}

TEST_F(WriterTest, ARunWithoutAPageTreeStopsAfterTheOrdinaryObjects)
{
    struct FailCase {
        const char* name;
        std::string input;
        std::string error;
        std::string output;
    };
    const std::string plain = Obj(1, "<< /A 1 >>");
    // Each failing run leaves a file holding only the header and the ordinary object, with no
    // table or trailer.
    const FailCase cases[] = {
        {"no page, node or catalog", plain, "no page, page-tree node or catalog found", "%PDF-1.4\r\n" + Kept(plain) + "\n"},
        {"a catalog but no page", plain + Obj(2, "<< /Type /Catalog >>"), "no page names a parent",
         "%PDF-1.4\r\n" + Kept(plain) + "\n"},
        {"pages without /Parent", Obj(2, "<< /Type /Page >>") + plain, "no page names a parent",
         "%PDF-1.4\r\n" + Kept(plain) + "\n"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CPDFRebuildRecCls engine;
            EXPECT_FALSE(Run(c.input, engine));
            EXPECT_EQ(engine.LastError(), c.error);
        }
        EXPECT_EQ(Output(), c.output);
    }

    // Asked for an empty tree instead, each gives a whole file whose catalog
    // names a root of no pages, after every object it kept.
    for (const FailCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", empty tree");
        CPDFRebuildRecCls engine;
        // With this set, the same inputs succeed with zero pages. The reason that would have
        // failed the run is kept in EmptyTreeReason.
        engine.WriteEmptyTreeWhenNoPage(true);
        ASSERT_TRUE(Run(c.input, engine)) << engine.LastError();
        EXPECT_EQ(engine.PagesWritten(), 0);
        EXPECT_EQ(engine.EmptyTreeReason(), c.error);
        const std::string out = Output();
        // rfind at position 0 checks that the output starts with the same partial file the failing
        // run left.
        EXPECT_EQ(out.rfind(c.output, 0), 0u) << out;
        const std::string root = std::to_string(engine.RootNumber());
        EXPECT_NE(out.find("/Type/Catalog/Pages " + root + " 0 R"), std::string::npos) << out;
        EXPECT_NE(out.find(root + " 0 obj\r<< \r/Type /Pages \r/Kids [  ] \r/Count 0 \r>> \rendobj"), std::string::npos)
            << out;
        EXPECT_NE(out.find("%%EOF\r"), std::string::npos);
    }
}

TEST_F(WriterTest, ASecondRunOnTheSameEngineWritesTheSameBytes)
{
    // Pages 1 and 2 name the missing 6 and 7. The trailer carries /Encrypt and /ID, so any state
    // those leave behind would show up in the second run.
    const std::string input = Obj(9, "<< /A 1 >>") + Page(1, 6) + Page(2, 7) + Obj(3, "<< /Type /Catalog >>") +
                              "trailer\r\n<< /Encrypt 8 0 R\r\n/ID [<01><02>] >>\r\nstartxref\r\n0\r\n%%EOF\r\n";
    WriteFile(m_dir / "in.pdf", input);
    CPDFRebuildRecCls engine;
    ASSERT_TRUE(engine.RebuildPdfFile(m_dir / "in.pdf", m_dir / "first.pdf")) << engine.LastError();
    ASSERT_TRUE(engine.RebuildPdfFile(m_dir / "in.pdf", m_dir / "second.pdf")) << engine.LastError();
    CPDFRebuildRecCls fresh;
    ASSERT_TRUE(fresh.RebuildPdfFile(m_dir / "in.pdf", m_dir / "third.pdf")) << fresh.LastError();
    const std::string first = ReadFile(m_dir / "first.pdf");
    EXPECT_EQ(ReadFile(m_dir / "second.pdf"), first);
    EXPECT_EQ(ReadFile(m_dir / "third.pdf"), first);
    // Three nodes after two runs (6, 7 and a root) shows the node list is rebuilt, not appended
    // to, on each run.
    EXPECT_EQ(engine.Nodes().size(), 3u);
    ExpectConsistentXref(first);
}

}  // namespace
}  // namespace kavero::test
