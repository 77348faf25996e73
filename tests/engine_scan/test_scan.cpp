// SPDX-License-Identifier: AGPL-3.0-or-later
// The line scan and the pairing of marks into the object table.

#include "tests/engine_input/objstm_builder.h"
#include "tests/engine_scan/scan_fixture.h"

namespace kavero::test {
namespace {

// Joins each mark's kind letter in scan order: S for a header, E for endobj, T for trailer and D
// for %%EOF, so two objects and a trailer give "SESETD".
std::string MarkKinds(const COrvelAdvanceModeRecCls& engine)
{
    std::string kinds;
    for (const ScanMark& m : engine.Marks()) kinds += m.kind;
    return kinds;
}

struct HeaderCase {
    const char* name;
    const char* line;
    std::uint32_t number;
};

// gtest uses this to print a parameter by its name instead of dumping its bytes.
void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

// Combines the shared fixture with a parameter, so each header line gets a running job and a
// temporary folder.
class HeaderNumberTest : public ScanEngineTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderNumberTest, NumberIsReadFromTheLineStartAsAtoiDoes)
{
    const HeaderCase& c = GetParam();
    // The 9-byte "%PDF-1.4\n" puts the header line at offset 9.
    const std::string file = std::string("%PDF-1.4\n") + c.line + "\n<<>>\nendobj\n";
    COrvelAdvanceModeRecCls engine;
    ASSERT_TRUE(engine.ScanPdfFile(Source(file)));
    ASSERT_EQ(engine.Marks().size(), 2u);
    EXPECT_EQ(engine.Marks()[0].kind, 'S');
    EXPECT_EQ(engine.Marks()[0].position, 9u) << "the position is the start of the header line";
    // Parsing follows atoi: leading blanks are skipped, and letters, a bare blank or "-0" read as
    // 0.
    EXPECT_EQ(engine.Marks()[0].value, c.number);
    ASSERT_EQ(engine.Objects().size(), 1u);
    EXPECT_EQ(engine.Objects()[0].number, c.number);
}

// The lambda names each instance by its case name, which is why those names use underscores and
// not blanks.
INSTANTIATE_TEST_SUITE_P(
    Lines, HeaderNumberTest,
    ::testing::Values(HeaderCase{"digits", "12 0 obj", 12}, HeaderCase{"leading_blanks", "  7 0 obj", 7},
                      HeaderCase{"letters", "abc 0 obj", 0}, HeaderCase{"header_text_itself", " 0 obj", 0},
                      HeaderCase{"sign", "-0 0 obj", 0}, HeaderCase{"the_largest_number_readers_hold", "8388607 0 obj", 8388607u}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanEngineTest, AHeaderGluedToTheEndobjBeforeItStartsTheNextObject)
{
    // A lost or flipped line end leaves "endobj" and the next header on one
    // line: the first object ends after its "endobj", the next starts at its
    // number. Further text between the two is not a glue of one line end.
    struct GlueCase {
        const char* name;
        std::string line;
        std::string marks;
        std::vector<std::pair<std::uint32_t, std::string>> objects;  // number, bytes
    };
    // The literal is split after "\xE3" so the hex escape does not swallow the digit 5. Each entry
    // takes one byte past its endobj, so with a lost line end the digit '5' lies in both entries.
    // With text in between, the marks are S E E and the single object recorded is "endobj ",
    // numbered 0.
    const GlueCase cases[] = {
        {"a blank between", "endobj 5 0 obj\n<<>>\nendobj\n", "SESE",
         {{4, "4 0 obj\n<<>>\nendobj "}, {5, "5 0 obj\n<<>>\nendobj\n"}}},
        {"a flipped line end", "endobj\xE3" "5 0 obj\n<<>>\nendobj\n", "SESE",
         {{4, "4 0 obj\n<<>>\nendobj\xE3"}, {5, "5 0 obj\n<<>>\nendobj\n"}}},
        {"a lost line end", "endobj5 0 obj\n<<>>\nendobj\n", "SESE",
         {{4, "4 0 obj\n<<>>\nendobj5"}, {5, "5 0 obj\n<<>>\nendobj\n"}}},
        {"the next object whole on the line", "endobj 5 0 obj <<>> endobj\n", "SESE",
         {{4, "4 0 obj\n<<>>\nendobj "}, {5, "5 0 obj <<>> endobj\n"}}},
        {"text between is not a glue: the line keeps its fixed order", "endobj junk 5 0 obj\n<<>>\nendobj\n", "SEE",
         {{0, "endobj "}}},
    };
    for (const GlueCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The object 4 header comes first, so the first endobj in every case belongs to object 4.
        const std::string file = "4 0 obj\n<<>>\n" + c.line;
        COrvelAdvanceModeRecCls engine;
        ASSERT_TRUE(engine.ScanPdfFile(Source(file)));
        EXPECT_EQ(MarkKinds(engine), c.marks);
        const auto objects = engine.Objects();
        ASSERT_EQ(objects.size(), c.objects.size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(objects[i].number, c.objects[i].first);
            // Compares the exact span each entry covers in the loaded data.
            EXPECT_EQ(engine.LoadedData().substr(objects[i].offset, objects[i].length), c.objects[i].second);
        }
    }
}

TEST_F(ScanEngineTest, TrailerInsideAWordIsNoKeyword)
{
    // pdfTeX's manual has outline titles such as (\\pdftrailer).
    const std::string file = "3 0 obj\n(\\\\pdftrailer)\nendobj\n4 0 obj\n<<>>\nendobj\ntrailer\n<</Root 4 0 R>>\n%%EOF\n";
    // The file text is "(\\pdftrailer)"; the doubled backslashes in the literal produce it.
    COrvelAdvanceModeRecCls engine;
    ASSERT_TRUE(engine.ScanPdfFile(Source(file)));
    // Only the real trailer line gives T; "trailer" inside the word adds no mark.
    EXPECT_EQ(MarkKinds(engine), "SESETD");
    ASSERT_EQ(engine.Objects().size(), 3u);
    EXPECT_EQ(engine.Objects()[0].number, 3u);
}

TEST_F(ScanEngineTest, HeadersPastTheNumbersReadersHoldStartNoObject)
{
    struct LimitCase {
        const char* name;
        std::string file;
        std::vector<std::uint32_t> numbers;
        std::uint32_t highest;
    };
    // 8388607 is still accepted as a header number, as the earlier parameter case shows, and
    // 8388608 is refused.
    const LimitCase cases[] = {
        {"a flipped digit: the object is left out",
         "3 0 obj\n<<>>\nendobj\n176504928 0 obj\n<</Type/Page>>\nendobj\n", {3}, 3},
        {"one past the limit", "3 0 obj\n<<>>\nendobj\n8388608 0 obj\n<<>>\nendobj\n", {3}, 3},
        {"a header without its endobj before it: its bytes join that object",
         "3 0 obj\n<<>>\n2000000000 0 obj\n<<>>\nendobj\n", {3}, 3},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        COrvelAdvanceModeRecCls engine;
        ASSERT_TRUE(engine.ScanPdfFile(Source(c.file)));
        std::vector<std::uint32_t> numbers;
        for (const ObjectEntry& e : engine.Objects()) numbers.push_back(e.number);
        // The refused object is absent, and with no endobj before it, its bytes join object 3.
        EXPECT_EQ(numbers, c.numbers);
        // A refused number does not raise the maximum either.
        EXPECT_EQ(engine.MaxObjectNumber(), c.highest);
        // Each case leaves exactly one note, and it names the limit.
        ASSERT_EQ(engine.InputNotes().size(), 1u);
        EXPECT_NE(engine.InputNotes()[0].find("8388607"), std::string::npos);
    }
}

TEST_F(ScanEngineTest, PairingDropsUnpairedMarksAndKeysFollowFileOrder)
{
    const std::string file =
        "endobj\n"                       // E without a header: dropped
        "1 0 obj\n"                      // S followed by S: dropped
        "2 0 obj\n<<>>\nendobj\n"        // pair, key 0
        "endobj\n"                       // E after E: dropped
        "%%EOF\n"                        // D without trailer: dropped
        "trailer\n<<>>\n3 0 obj\n"       // T followed by S: dropped
        "<<>>\nendobj\n"                 // pair with 3, key 2
        "trailer\n<</Root 3 0 R>>\n%%EOF\n";  // pair, key 4
    COrvelAdvanceModeRecCls engine;
    ASSERT_TRUE(engine.ScanPdfFile(Source(file)));
    EXPECT_EQ(MarkKinds(engine), "SESETD");
    // Keys are the indexes of the kept S and T marks within "SESETD".
    EXPECT_EQ(engine.ObjectKeys(), (std::vector<std::uint32_t>{0, 2, 4}));
    const auto objects = engine.Objects();
    EXPECT_EQ(objects[0].number, 2u);
    EXPECT_EQ(objects[1].number, 3u);
    // Trailer entries carry kTrailerNumber instead of an object number.
    EXPECT_EQ(objects[2].number, COrvelAdvanceModeRecCls::kTrailerNumber);
    EXPECT_EQ(engine.MaxObjectNumber(), 3u);
    // Read from the trailer's /Root, not from any catalog object.
    EXPECT_EQ(engine.RootNumber(), "3");
}

TEST_F(ScanEngineTest, FirstObjectOfANumberIsKeptButEveryNumberCountsForTheMaximum)
{
    // Object 5 appears twice, with 9 between the copies.
    const std::string file =
        "5 0 obj\n<</First true>>\nendobj\n"
        "9 0 obj\n<<>>\nendobj\n"
        "5 0 obj\n<</Second true>>\nendobj\n";
    COrvelAdvanceModeRecCls engine;
    ASSERT_TRUE(engine.ScanPdfFile(Source(file)));
    const auto objects = engine.Objects();
    ASSERT_EQ(objects.size(), 2u);
    // The first object 5, the one with "First", is the one kept.
    EXPECT_NE(engine.LoadedData().substr(objects[0].offset, objects[0].length).find("First"), std::string::npos);
    EXPECT_EQ(objects[1].number, 9u);
    EXPECT_EQ(engine.MaxObjectNumber(), 9u);
}

TEST_F(ScanEngineTest, IncrementalUpdateKeepsFirstTrailerAndTakesRootFromTheLast)
{
    const std::string first = "trailer\n<</Size 3/Root 1 0 R>>\nstartxref\n0\n%%EOF\n";
    const std::string file = "1 0 obj\n<<>>\nendobj\n" + first + "2 0 obj\n<<>>\nendobj\n" +
                             "trailer\n<</Size 3/Root 2 0 R/Prev 0>>\nstartxref\n0\n%%EOF\n";
    COrvelAdvanceModeRecCls engine;
    ASSERT_TRUE(engine.ScanPdfFile(Source(file)));
    const auto objects = engine.Objects();
    // Both trailers share kTrailerNumber, so only the first has an entry: object 1, that trailer,
    // object 2.
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[1].number, COrvelAdvanceModeRecCls::kTrailerNumber);
    // From the "t" of "trailer" through the "%%EOF" line and one byte more.
    EXPECT_EQ(engine.LoadedData().substr(objects[1].offset, objects[1].length), first + "2");
    // The root comes from the last trailer, whose /Root is 2.
    EXPECT_EQ(engine.RootNumber(), "2");
}

TEST_F(ScanEngineTest, EntriesNeverReachPastTheData)
{
    struct Case {
        const char* name;
        std::string file;
        // The exact bytes expected in the last entry.
        std::string lastEntry;
    } cases[] = {
        {"endobj as the last six bytes", "1 0 obj\n<<>>\nendobj", "1 0 obj\n<<>>\nendobj"},
        // "%%EOF" before "trailer" on one line: 7 minus the distance, and
        // an empty entry where that is not positive.
        {"%%EOF, blank, trailer", "1 0 obj\n<<>>\nendobj\n%%EOF trailer\n", "t"},
        {"%%EOF>trailer at the end", "1 0 obj\n<<>>\nendobj\n%%EOF>trailer", "t"},
        {"%%EOF far before trailer", "1 0 obj\n<<>>\nendobj\n%%EOF    trailer\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COrvelAdvanceModeRecCls engine;
        ASSERT_TRUE(engine.ScanPdfFile(Source(c.file)));
        const auto objects = engine.Objects();
        ASSERT_FALSE(objects.empty());
        for (const ObjectEntry& e : objects)
            EXPECT_LE(std::uint64_t(e.offset) + e.length, engine.LoadedData().size());
        EXPECT_EQ(engine.LoadedData().substr(objects.back().offset, objects.back().length), c.lastEntry);
        // The repair still writes a complete file.
        EXPECT_TRUE(engine.RepairPdfFile(dir / "out.pdf", dir / "in.pdf"));
    }
}

TEST_F(ScanEngineTest, NothingUsableGivesFalse)
{
    struct Case {
        const char* name;
        std::string file;
        bool result;
        std::size_t objects;
    } cases[] = {
        {"only line feeds", std::string(1000, '\n'), false, 0},
        {"not a PDF", "hello world\r\nthis is text\r\n", false, 0},
        {"exactly one mark", "just endobj here\n", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COrvelAdvanceModeRecCls engine;
        EXPECT_EQ(engine.ScanPdfFile(Source(c.file)), c.result);
        EXPECT_EQ(engine.Objects().size(), c.objects);
        if (!c.result) {
            // Every false result must come with a reason.
            EXPECT_FALSE(engine.LastError().empty());
        }
    }
}

TEST_F(ScanEngineTest, UnopenableOrEmptySourceGivesFalseWithAReason)
{
    COrvelAdvanceModeRecCls missing;
    EXPECT_FALSE(missing.ScanPdfFile(dir / "missing.pdf"));
    EXPECT_NE(missing.LastError().find("cannot open input"), std::string::npos);

    COrvelAdvanceModeRecCls folder;
    // A folder instead of a file also gives false.
    EXPECT_FALSE(folder.ScanPdfFile(dir.Path()));

    COrvelAdvanceModeRecCls empty;
    EXPECT_FALSE(empty.ScanPdfFile(Source("", "empty.pdf")));
    // An empty file is reported with this exact text.
    EXPECT_EQ(empty.LastError(), "the input file is empty");
}

TEST_F(ScanEngineTest, StoppedRunDoesNothing)
{
    // The run is stopped before the scan begins, so nothing is read and no mark is made.
    RunState().m_nProcessRunning = 0;
    COrvelAdvanceModeRecCls engine;
    EXPECT_FALSE(engine.ScanPdfFile(Source("1 0 obj\n<<>>\nendobj\n")));
    EXPECT_TRUE(engine.Marks().empty());
}

// Progress goes out only when the scan position, after a step, is 9999
// modulo 10000; a line that jumps over such a position sends nothing.
TEST_F(ScanEngineTest, ProgressIsSentAtPositionsEndingIn9999)
{
    struct Case {
        const char* name;
        std::string file;
        // The progress values expected, in order.
        std::vector<int> values;
    } cases[] = {
        // Line of 9999 bytes: the position lands on 9999 at its line feed.
        {"line ends at 9999", std::string(9999, 'x') + "\n" + std::string(10000, 'y'), {499}},
        // Line of 9998 bytes: the empty line at the line feed brings 9999.
        {"line feed at 9998", std::string(9998, 'x') + "\n" + std::string(10001, 'y'), {499}},
        // Lines of 5 bytes and a line feed never stop at 9999 or 19999.
        {"no stop at 9999", [] {
             // Lines of six bytes end at positions 6k+5; neither 9994 nor 19994 is a multiple of
             // 6, so no step lands on 9999 or 19999.
             std::string s;
             while (s.size() < 25000) s += "abcde\n";
             // The loop overshoots to 25002 bytes; the cut to 25000 leaves a partial last line.
             return s.substr(0, 25000);
         }(), {}},
        // A step that reaches 19999 and the end of the data.
        {"end of data", std::string(19999, 'x'), {1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingTarget target;
        COrvelAdvanceModeRecCls engine;
        engine.m_pProgressWnd = &target;
        // The result is ignored; only the progress messages are checked.
        engine.ScanPdfFile(Source(c.file));
        EXPECT_EQ(target.values, c.values);
    }
}

TEST_F(ScanEngineTest, StopDuringTheScanKeepsMarksButBuildsNoTable)
{
    std::string file = "1 0 obj\n<<>>\nendobj\n";
    // The first object takes 20 bytes, so 9979 x's put the line feed at offset 9999, where
    // progress goes out.
    file += std::string(9999 - file.size(), 'x') + "\n";
    file += "2 0 obj\n<<>>\nendobj\n";
    RecordingTarget target;
    // The first progress message stops the run, so the second object's line is never reached.
    target.onMessage = [] { RunState().m_nProcessRunning = 0; };
    COrvelAdvanceModeRecCls engine;
    engine.m_pProgressWnd = &target;
    // The scan still returns true after the stop, yet it pairs nothing.
    EXPECT_TRUE(engine.ScanPdfFile(Source(file)));
    EXPECT_EQ(MarkKinds(engine), "SE") << "the scan ends at the stop";
    EXPECT_TRUE(engine.Objects().empty()) << "no pairing after a stop";
    EXPECT_EQ(target.values.size(), 1u);
}

TEST_F(ScanEngineTest, SourceIsNeverChanged)
{
    const std::string file = "1 0 obj\n<</Type/Catalog/Pages 12 0 R>>\nendobj\n"
                             "3 0 obj\n<</Type/Page/Parent 12 0 R/X 1>>\nendobj\n";
    const auto in = Source(file);
    COrvelAdvanceModeRecCls engine;
    ASSERT_TRUE(engine.ScanPdfFile(in));
    EXPECT_TRUE(engine.RepairPdfFile(dir / "out.pdf", in));
    // Writing over the source is refused, for repair and for salvage alike.
    EXPECT_FALSE(engine.RepairPdfFile(in, in)) << "the output may not replace its own source";
    EXPECT_FALSE(engine.SalvagePdfFile(in, in));
    // After a successful repair that patched references, the input bytes remain exactly as
    // written.
    EXPECT_EQ(ReadFile(in), file);
}

TEST_F(ScanEngineTest, LookingForObjectStreamsBesideTheScanChangesNothing)
{
    // Large files are looked at for object streams while the line scan
    // runs, with the scan's progress held back until the look is done. Both
    // ways must give the same marks, table, notes, progress and output.
    for (const NamedFile& c : LookBesideTheScanCases()) {
        SCOPED_TRACE(c.name);
        const auto in = Source(c.bytes);
        struct Run {
            std::vector<ScanMark> marks;
            std::vector<ObjectEntry> objects;
            std::vector<std::string> notes;
            std::vector<int> progress;
            std::string output;
        } runs[2];
        for (int concurrent = 0; concurrent < 2; ++concurrent) {
            RecordingTarget target;
            COrvelAdvanceModeRecCls engine;
            engine.m_pProgressWnd = &target;
            // Only the second pass turns on the look beside the scan; the first gives the plain
            // result to compare against.
            if (concurrent) engine.LookConcurrentlyAbove(0);
            ASSERT_TRUE(engine.ScanPdfFile(in)) << engine.LastError();
            Run& run = runs[concurrent];
            run.marks.assign(engine.Marks().begin(), engine.Marks().end());
            run.objects = engine.Objects();
            run.notes = engine.InputNotes();
            run.progress = target.values;
            // Detached before the repair, so the progress compared is the scan's alone.
            engine.m_pProgressWnd = nullptr;
            ASSERT_TRUE(engine.RepairPdfFile(dir / "out.pdf", in)) << engine.LastError();
            EXPECT_EQ(engine.PagesWritten(), 1);
            run.output = ReadFile(dir / "out.pdf");
        }
        ASSERT_EQ(runs[0].marks.size(), runs[1].marks.size());
        for (std::size_t i = 0; i < runs[0].marks.size(); ++i) {
            EXPECT_EQ(runs[0].marks[i].kind, runs[1].marks[i].kind) << i;
            EXPECT_EQ(runs[0].marks[i].position, runs[1].marks[i].position) << i;
            EXPECT_EQ(runs[0].marks[i].value, runs[1].marks[i].value) << i;
        }
        ASSERT_EQ(runs[0].objects.size(), runs[1].objects.size());
        for (std::size_t i = 0; i < runs[0].objects.size(); ++i) {
            EXPECT_EQ(runs[0].objects[i].number, runs[1].objects[i].number) << i;
            EXPECT_EQ(runs[0].objects[i].offset, runs[1].objects[i].offset) << i;
            EXPECT_EQ(runs[0].objects[i].length, runs[1].objects[i].length) << i;
        }
        EXPECT_EQ(runs[0].notes, runs[1].notes);
        // Guards against cases too short for a progress comparison to mean anything.
        EXPECT_GE(runs[0].progress.size(), 3u) << "the case is long enough to report progress";
        EXPECT_EQ(runs[0].progress, runs[1].progress);
        EXPECT_EQ(runs[0].output, runs[1].output);
    }
}

}  // namespace
}  // namespace kavero::test
