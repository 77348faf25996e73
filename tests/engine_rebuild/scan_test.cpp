// SPDX-License-Identifier: AGPL-3.0-or-later
// The scan: object reading, object numbers, kinds and (page, parent) pairs.

#include "rebuild_test_support.h"

#include <climits>

namespace kavero::test {
namespace {

using namespace std::string_view_literals;

// One engine shared by Load, the scan and CloseAndReadOutput. Load must come first, because the
// scan writes kept objects to the output that Load creates.
class ScanTest : public RebuildTest {
protected:
    // An engine with the bytes loaded and an output to write kept objects to.
    void Load(std::string_view bytes)
    {
        m_engine.LoadBytes(bytes);
        // An ASSERT inside this helper returns only from the helper, so a test calling Load goes
        // on even if the output could not be created.
        ASSERT_TRUE(m_engine.CreateOutput(m_dir / "out.pdf"));
    }
    std::string CloseAndReadOutput()
    {
        // The output is closed before it is read, so every written byte is in the file.
        m_engine.CloseOutput();
        return ReadFile(m_dir / "out.pdf");
    }
    CPDFRebuildRecCls m_engine;
};

// The kind expected for an object that ReadObject does not finish. Such an object is neither
// written nor held, and its number is not counted.
constexpr int kIncomplete = -1;

struct ObjectCase {
    const char* name;
    std::string_view input;
    std::int32_t start;
    std::string_view text;  // what ReadObject returns
    int kind;               // kIncomplete, or the kind of a complete object
    std::int32_t number;    // of a complete object
    std::vector<ParentPair> pairs;
};

TEST_F(ScanTest, ReadObjectReadsFromTheHeaderLineToTheEndobjLine)
{
    // As the cases show, the returned text of a CR LF object ends at the CR of its endobj line.
    // Reading stops early at startxref or %%EOF. Headers that are damaged, or read from before
    // their number, leave the object incomplete. A catalog naming /Pages is held as OBJ_PAGES.
    const ObjectCase cases[] = {
        {"catalog naming /Pages on three CR LF lines is held back as a node",
         "1 0 obj\r\n<< /Type /Catalog /Pages 2 0 R >>\r\nendobj\r\n"sv, 0,
         "1 0 obj\r\n<< /Type /Catalog /Pages 2 0 R >>\r\nendobj\r"sv, OBJ_PAGES, 1, {}},
        {"stream data without an endobj line is part of the object",
         "5 0 obj\n<< /Length 9 >>\nstream\n\0\1bin\rary\nendstream\nendobj\nrest"sv, 0,
         "5 0 obj\n<< /Length 9 >>\nstream\n\0\1bin\rary\nendstream\nendobj\n"sv, OBJ_OTHER, 5, {}},
        {"one-line object followed by another one-line object ends after its endobj",
         "3 0 obj << >> endobj\n4 0 obj << >> endobj\n"sv, 0, "3 0 obj << >> endobj\n"sv, OBJ_OTHER, 3, {}},
        {"a line with endobj among other text, then the next header: ends after that endobj",
         "3 0 obj\n<</A 1>> endobj % note\n4 0 obj << >> endobj\n"sv, 0,
         "3 0 obj\n<</A 1>> endobj % note\n"sv, OBJ_OTHER, 3, {}},
        {"one-line object at the end of the data is complete", "4 0 obj << >> endobj\n"sv, 0,
         "4 0 obj << >> endobj\n"sv, OBJ_OTHER, 4, {}},
        {"object truncated in the middle is incomplete", "7 0 obj\n<< /A 1"sv, 0, "7 0 obj\n<< /A 1"sv, kIncomplete, 0, {}},
        {"'>> endobj' line ends the object", "8 0 obj\n<< /A 1\n>> endobj\nxyz\n"sv, 0,
         "8 0 obj\n<< /A 1\n>> endobj\n"sv, OBJ_OTHER, 8, {}},
        {"endobj among other text marks complete but reading goes on",
         "9 0 obj\n<</A (endobj)>>\nmore\nendobj\nnext\n"sv, 0, "9 0 obj\n<</A (endobj)>>\nmore\nendobj\n"sv, OBJ_OTHER, 9, {}},
        {"startxref before any endobj ends an incomplete object", "10 0 obj\n<<>>\nstartxref\n123\n"sv, 0,
         "10 0 obj\n<<>>\nstartxref\n"sv, kIncomplete, 0, {}},
        {"%%EOF before any endobj ends an incomplete object", "6 0 obj\n<<>>\n%%EOF\nmore\n"sv, 0, "6 0 obj\n<<>>\n%%EOF\n"sv,
         kIncomplete, 0, {}},
        {"blanks after endobj are trimmed for the end test", "11 0 obj\n<<>>\nendobj  \t\r\nX"sv, 0,
         "11 0 obj\n<<>>\nendobj  \t\r"sv, OBJ_OTHER, 11, {}},
        {"a header read from before its number is left out", "endobj 12 0 obj\n<<>>\nendobj\n"sv, 0,
         "endobj 12 0 obj\n<<>>\nendobj\n"sv, kIncomplete, 0, {}},
        {"a damaged header is left out", "2\xFA" "7 0 obj\n<<>>\nendobj\n"sv, 0, "2\xFA" "7 0 obj\n<<>>\nendobj\n"sv,
         kIncomplete, 0, {}},
        {"a page that is no dictionary joins no node", "7 0 obj\n<$ /Type /Page /Parent 3 0 R >>\nendobj\n"sv, 0,
         "7 0 obj\n<$ /Type /Page /Parent 3 0 R >>\nendobj\n"sv, OBJ_PAGE, 7, {}},
        {"object read from a later position", "junk\n13 0 obj\n<<>>\nendobj\n"sv, 5, "13 0 obj\n<<>>\nendobj\n"sv, OBJ_OTHER,
         13, {}},
        {"page naming parent 3", "7 0 obj\n<< /Type /Page /Parent 3 0 R >>\nendobj\n"sv, 0,
         "7 0 obj\n<< /Type /Page /Parent 3 0 R >>\nendobj\n"sv, OBJ_PAGE, 7, {{7, 3}}},
        {"page naming parent 12", "4 0 obj\r<</Type/Page/Parent 12 0 R>>\rendobj\r"sv, 0,
         "4 0 obj\r<</Type/Page/Parent 12 0 R>>\rendobj\r"sv, OBJ_PAGE, 4, {{4, 12}}},
        {"page whose /Parent value is not a number names parent 0", "4 0 obj\n<</Type/Page/Parent null >>\nendobj\n"sv, 0,
         "4 0 obj\n<</Type/Page/Parent null >>\nendobj\n"sv, OBJ_PAGE, 4, {{4, 0}}},
        {"page without /Parent adds no pair", "4 0 obj\n<</Type/Page>>\nendobj\n"sv, 0, "4 0 obj\n<</Type/Page>>\nendobj\n"sv,
         OBJ_PAGE, 4, {}},
        {"/PageLabels without /Pages is taken for a page", "2 0 obj\n<< /PageLabels 5 0 R >>\nendobj\n"sv, 0,
         "2 0 obj\n<< /PageLabels 5 0 R >>\nendobj\n"sv, OBJ_PAGE, 2, {}},
        {"catalog without /Pages", "1 0 obj\n<< /Type /Catalog >>\nendobj\n"sv, 0, "1 0 obj\n<< /Type /Catalog >>\nendobj\n"sv,
         OBJ_CATALOG, 1, {}},
        {"number too large for a root and catalog after it is incomplete", "2147483640 0 obj\n<<>>\nendobj\n"sv, 0,
         "2147483640 0 obj\n<<>>\nendobj\n"sv, kIncomplete, 0, {}},
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPDFRebuildRecCls engine;
        engine.LoadBytes(c.input);
        ASSERT_TRUE(engine.CreateOutput(m_dir / "case.pdf"));
        EXPECT_EQ(engine.ReadObject(c.start), c.text);
        const bool complete = c.kind != kIncomplete;
        // A complete OBJ_OTHER object goes straight to the output and shows in Written. Any other
        // complete kind is held in Typed instead. An incomplete object lands in neither.
        const std::size_t written = complete && c.kind == OBJ_OTHER ? 1 : 0;
        const std::size_t held = complete && c.kind != OBJ_OTHER ? 1 : 0;
        ASSERT_EQ(engine.Written().size(), written);
        ASSERT_EQ(engine.Typed().size(), held);
        if (written) {
            EXPECT_EQ(engine.Written()[0].nObjNum, c.number);
        }
        if (held) {
            const ObjRecord& object = engine.Typed()[0];
            EXPECT_EQ(object.nObjNum, c.number);
            EXPECT_EQ(object.nKind, c.kind);
            EXPECT_EQ(object.strText, c.text);
            // A held object keeps the position its read began at, and a length equal to the
            // returned text's size.
            EXPECT_EQ(object.nStartPos, c.start);
            EXPECT_EQ(object.nLength, static_cast<std::int32_t>(c.text.size()));
        }
        // MaxObjNum takes the number of a complete object, with a negative number counted as 0.
        // Incomplete objects leave it at 0.
        EXPECT_EQ(engine.MaxObjNum(), complete ? std::max(c.number, 0) : 0);
        ASSERT_EQ(engine.PageParents().size(), c.pairs.size());
        for (std::size_t i = 0; i < c.pairs.size(); ++i) {
            EXPECT_EQ(engine.PageParents()[i].nChild, c.pairs[i].nChild);
            EXPECT_EQ(engine.PageParents()[i].nParent, c.pairs[i].nParent);
        }
    }
}

TEST_F(ScanTest, GetObjectNumberConvertsTheTextBeforeTheFirstSpace)
{
    struct NumberCase {
        std::string_view text;
        std::int32_t number;
    };
    // Leading blanks: a space gives 0, a tab is skipped. A sign is read, digits stop at the first
    // non-digit ("5x" gives 5), and 99999999999 is held at INT_MAX. "endobj 12 0 obj" gives 0.
    const NumberCase cases[] = {
        {"12 0 obj", 12},        {"endobj 12 0 obj", 0}, {" 7 0 obj", 0},  {"\t7 0 obj", 7},
        {"-3 0 obj", -3},        {"+8 0 obj", 8},        {"5x 0 obj", 5},  {"99999999999 0 obj", INT_MAX},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(m_engine.GetObjectNumber(c.text), c.number) << c.text;
    // Text with no space at all throws RebuildTextError, whether or not it holds digits.
    EXPECT_THROW(m_engine.GetObjectNumber("7"), RebuildTextError);
    EXPECT_THROW(m_engine.GetObjectNumber(""), RebuildTextError);
}

TEST_F(ScanTest, ParentValuesAreReadAsPdfReadsThem)
{
    struct ParentCase {
        std::string_view text;
        std::vector<ParentPair> pairs;
    };
    // The number, 0 and R may sit on separate lines. A number without "0 R" gives parent 0. Text
    // that ends after /Parent, or after its number, gives no pair. 8388608 gives parent 0.
    const ParentCase cases[] = {
        {"3 0 obj\n<</Type/Page/Parent\n2\n0\nR>>\nendobj\n", {{3, 2}}},
        {"3 0 obj<</Type/Page/Parent 2>>", {{3, 0}}},
        {"3 0 obj<</Type/Page/Parent", {}},
        {"3 0 obj<</Type/Page/Parent 2", {}},
        {"3 0 obj<</Type/Page/Parent 8388608 0 R>>", {{3, 0}}},
    };
    for (const ParentCase& c : cases) {
        SCOPED_TRACE(c.text);
        CPDFRebuildRecCls engine;
        // ClassifyObject needs only the object's text and number, so no bytes are loaded and no
        // output is created.
        EXPECT_EQ(engine.ClassifyObject(c.text, 3), OBJ_PAGE);
        ASSERT_EQ(engine.PageParents().size(), c.pairs.size());
        for (std::size_t i = 0; i < c.pairs.size(); ++i) EXPECT_EQ(engine.PageParents()[i].nParent, c.pairs[i].nParent);
    }
}

TEST_F(ScanTest, ScanWritesOrdinaryObjectsInFileOrderAndHoldsBackTheOthers)
{
    // The one-line objects come last: the first ends after its "endobj"
    // where the second header follows, the second ends with the data.
    const std::string input = "%PDF-1.7\r\n%\xE2\xE3\xCF\xD3\r\n" + Obj(6, "<< /A 1 >>") +
                              Obj(3, "<< /Type /Page /Parent 2 0 R >>") + "5 1 obj\r\n<< /Generation 1 >>\r\nendobj\r\n" +
                              Obj(7, "[ 1 2 3 ]", "\n") + Obj(1, "<< /Type /Catalog >>") +
                              "3 0 obj << >> endobj\r\n4 0 obj << /B 2 >> endobj\r\n";
    Load(input);
    m_engine.ScanLoadedBytes();
    const std::string output = CloseAndReadOutput();
    // The input's header line is replaced by "%PDF-1.4\r". Each written object follows a LF and
    // keeps its text through its last CR, then gets a LF. The generation-1 object 5 is neither
    // written nor held. A one-line "3 0 obj" is written even though a page 3 is held.
    EXPECT_EQ(output,
              "%PDF-1.4\r"
              "\n6 0 obj\r\n<< /A 1 >>\r\nendobj\r\n"
              "\n7 0 obj\n[ 1 2 3 ]\nendobj\n\n"
              "\n3 0 obj << >> endobj\n"
              "\n4 0 obj << /B 2 >> endobj\r\n\n");
    ASSERT_EQ(m_engine.Typed().size(), 2u);
    EXPECT_EQ(m_engine.Typed()[0].nObjNum, 3);
    EXPECT_EQ(m_engine.Typed()[0].nKind, OBJ_PAGE);
    EXPECT_EQ(m_engine.Typed()[1].nObjNum, 1);
    EXPECT_EQ(m_engine.Typed()[1].nKind, OBJ_CATALOG);
    // 7 is the largest object number in the input, whether the object was written or held.
    EXPECT_EQ(m_engine.MaxObjNum(), 7);
    ASSERT_EQ(m_engine.PageParents().size(), 1u);
    EXPECT_EQ(m_engine.PageParents()[0].nChild, 3);
    EXPECT_EQ(m_engine.PageParents()[0].nParent, 2);
}

TEST_F(ScanTest, ProgressIsThePositionInThousandthsAfterEveryLine)
{
    RecordingTarget target;
    m_engine.m_pProgressWnd = &target;
    Load("ab\ncd\n");
    m_engine.ScanLoadedBytes();
    // "ab" at 0, its LF at 2 (reported at 3), "cd" at 3, its LF (reported at
    // 6), the end (at 7, which is past the length: held at 1000).
    EXPECT_EQ(target.m_vecWParams, (std::vector<std::uintptr_t>{0, 500, 500, 1000, 1000}));
}

TEST_F(ScanTest, ProgressTable)
{
    struct ProgressCase {
        std::string_view input;
        std::vector<std::uintptr_t> wParams;
    };
    // Worked: "a\rbc" has its CR at 1, reported at 2, so 2 * 1000 / 4 = 500. "bc" starts at 2 (500
    // again), and the end lies past the length, held at 1000. In "x\ny", 2000 / 3 truncates to
    // 666. An object read whole gives just 0 then 1000.
    const ProgressCase cases[] = {
        {"", {0}},
        {"a\rbc", {0, 500, 500, 1000}},
        {"x\ny", {0, 666, 666, 1000}},
        {"1 0 obj\n<<>>\nendobj\n", {0, 1000}},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.input);
        RecordingTarget target;
        CPDFRebuildRecCls engine;
        engine.m_pProgressWnd = &target;
        engine.LoadBytes(c.input);
        ASSERT_TRUE(engine.CreateOutput(m_dir / "progress.pdf"));
        engine.ScanLoadedBytes();
        EXPECT_EQ(target.m_vecWParams, c.wParams);
    }
}

TEST_F(ScanTest, StopDuringTheScanEndsItBeforeTheNextLine)
{
    std::string input;
    for (int n = 1; n <= 6; ++n) input += Obj(n, "<< /N " + std::to_string(n) + " >>");
    RecordingTarget target;
    target.m_onMessage = [&](std::uintptr_t) {
        if (target.m_vecWParams.size() == 2) Stop();
    };
    m_engine.m_pProgressWnd = &target;
    Load(input);
    m_engine.ScanLoadedBytes();
    // Object 1 (through its CR), then the empty line at its LF.
    EXPECT_EQ(target.m_vecWParams.size(), 2u);
    // Only object 1 was read before the stop; no later object reached the output.
    EXPECT_EQ(m_engine.Written().size(), 1u);
    EXPECT_EQ(CloseAndReadOutput(), "%PDF-1.4\r\n" + Obj(1, "<< /N 1 >>").substr(0, Obj(1, "<< /N 1 >>").size() - 1) + "\n");
}

}  // namespace
}  // namespace kavero::test
