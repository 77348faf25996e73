// SPDX-License-Identifier: AGPL-3.0-or-later
// RebuildPdfFile from start to end: bad input, bad output, the source file,
// cancellation, large and random inputs, and a strict reader's view.

#include "rebuild_test_support.h"
#include "tests/engine_input/objstm_builder.h"
#include "tests/support/run_command.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace kavero::test {
namespace {

using RunTest = RebuildTest;

// A one-line page object (CR LF ends) naming its parent by number, placed last in the stop test's
// input so the scan has a page to find.
std::string Page(int number, int parent)
{
    return Obj(number, "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R >>");
}

// A small classic file whose cross-reference offsets are all wrong.
std::string ClassicDamagedPdf()
{
    std::string pdf = "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n";
    pdf += Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf += Obj(2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>");
    // Page 3 takes content object 5 and page 4 takes object 6 (page + 2); both share font 7 and
    // graphics state 8.
    for (int page : {3, 4}) {
        pdf += Obj(page, "<< /Type /Page /Parent 2 0 R /MediaBox [ 0 0 200 200 ] /Resources << /Font << /F1 7 0 R >> "
                         "/ExtGState<</GS0 8 0 R>> >> /Contents " +
                             std::to_string(page + 2) + " 0 R >>");
    }
    for (int content : {5, 6}) {
        // Content 5 shows "Page 3" and content 6 shows "Page 4" (content - 2); /Length is the
        // stream's real size, so only the table and startxref are off.
        const std::string stream = "BT /F1 12 Tf 20 100 Td (Page " + std::to_string(content - 2) + ") Tj ET";
        pdf += Obj(content, "<< /Length " + std::to_string(stream.size()) + " >>\r\nstream\r\n" + stream + "\r\nendstream");
    }
    pdf += Obj(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf += Obj(8, "<< /Type /ExtGState /CA 1 >>");
    // Nine entries: the free entry for object 0, then objects 1 to 8.
    pdf += "xref\r\n0 9\r\n0000000000 65535 f\r\n";
    // Object n gets offset 1000 + 7n behind five zeros, e.g. 0000001007 for object 1 and
    // 0000001056 for object 8; startxref below names 4242, wherever the table really is.
    for (int n = 1; n <= 8; ++n) pdf += "00000" + std::to_string(1000 + n * 7) + " 00000 n\r\n";
    pdf += "trailer\r\n<< /Size 9 /Root 1 0 R /ID [<0123456789ABCDEF><0123456789ABCDEF>] >>\r\nstartxref\r\n4242\r\n%%EOF\r\n";
    return pdf;
}

// Each case names the expected LastError text and whether the output path exists afterwards. It
// exists only for the folder and for /dev/full, which were there before the run.
TEST_F(RunTest, BadInputAndOutputGiveAClearReason)
{
    const auto input = m_dir / "in.pdf";
    const auto folder = m_dir / "folder";
    std::filesystem::create_directory(folder);
    const std::string good = ClassicDamagedPdf();
    struct BadCase {
        const char* name;
        std::filesystem::path input;
        std::filesystem::path output;
        std::string error;
        bool outputCreated;
    };
    // The good input is written first, so every case except the first two gets past opening the
    // input and fails on the output.
    WriteFile(input, good);
    const BadCase cases[] = {
        {"missing input", m_dir / "missing.pdf", m_dir / "out1.pdf",
         "cannot open input '" + (m_dir / "missing.pdf").string() + "': No such file or directory", false},
        {"input is a folder", folder, m_dir / "out2.pdf", "cannot open input '" + folder.string() + "': Is a directory", false},
        {"output in a missing folder", input, m_dir / "no" / "out.pdf",
         "cannot create output '" + (m_dir / "no" / "out.pdf").string() + "': No such file or directory", false},
        {"output is a folder", input, folder, "cannot create output '" + folder.string() + "': Is a directory", true},
        {"output on a full device", input, "/dev/full", "cannot write output '/dev/full': No space left on device", true},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Systems without /dev/full skip that case rather than fail it.
        if (c.output == "/dev/full" && !std::filesystem::exists("/dev/full")) continue;
        CPDFRebuildRecCls engine;
        EXPECT_FALSE(engine.RebuildPdfFile(c.input, c.output));
        EXPECT_EQ(engine.LastError(), c.error);
        EXPECT_EQ(std::filesystem::exists(c.output), c.outputCreated);
    }
    // No failing case may change the input.
    EXPECT_EQ(ReadFile(input), good);
}

// Each output below names the input file: the same path, a hard link to it, a symbolic link to it
// and a path through "sub/..". Each must be refused with the output written exactly as given, and
// the input kept byte for byte.
TEST_F(RunTest, AnOutputNamingTheInputIsRefusedAndTheSourceKept)
{
    const auto input = m_dir / "in.pdf";
    const std::string good = ClassicDamagedPdf();
    WriteFile(input, good);
    std::filesystem::create_hard_link(input, m_dir / "hard.pdf");
    // Windows lets only privileged users make symbolic links: the case is
    // left out where none can be made.
    std::error_code noLink;
    // The error_code overload reports a failed link in noLink instead of throwing, so the test
    // goes on without that case.
    std::filesystem::create_symlink(input, m_dir / "soft.pdf", noLink);
    std::filesystem::create_directory(m_dir / "sub");
    const std::filesystem::path outputs[] = {input, m_dir / "hard.pdf", m_dir / "soft.pdf", m_dir / "sub" / ".." / "in.pdf"};
    for (const auto& output : outputs) {
        if (noLink && output == m_dir / "soft.pdf") continue;
        SCOPED_TRACE(output.string());
        CPDFRebuildRecCls engine;
        EXPECT_FALSE(engine.RebuildPdfFile(input, output));
        EXPECT_EQ(engine.LastError(), "output '" + output.string() + "' is the input file");
        // Checked after every case, so a refused output that still wrote into the input shows on
        // the case that did it.
        EXPECT_EQ(ReadFile(input), good);
    }
}

TEST_F(RunTest, StopBeforeDuringLoadingDuringTheScanAndAtItsEnd)
{
    std::string input;
    // Thirty filler objects 10 to 39, each with 200 bytes of 'f', make the input span more than
    // two 2048-byte blocks; the page comes last.
    for (int n = 10; n < 40; ++n) input += Obj(n, "<< /Filler (" + std::string(200, 'f') + ") >>");
    input += Page(1, 2);
    // Blocks rounded up: an input of 4097 bytes gives (4097 + 2047) / 2048 = 3. Loading sends one
    // zero message per block, so message number blocks + 1 is the first one sent by the scan.
    const std::size_t blocks = (input.size() + 2047) / 2048;
    ASSERT_GT(blocks, 2u);
    // The header the engine writes, then object 10 as the scan copies it: its text through the CR
    // before the final LF, then one LF. Here that is the same bytes as firstObject itself.
    const std::string firstObject = "%PDF-1.4\r\n" + Obj(10, "<< /Filler (" + std::string(200, 'f') + ") >>");
    struct StopCase {
        const char* name;
        std::size_t stopAtMessage;  // 0: not running from the start
        bool outputCreated;
        std::string outputPrefix;
    };
    // Stopping at message 2 falls inside loading because blocks is above 2. 0xFFFFFFFF never
    // equals a message count, so that case stops only on the message carrying 1000.
    const StopCase cases[] = {
        {"not running when called", 0, false, ""},
        {"stopped during loading", 2, false, ""},
        {"stopped during the scan", blocks + 1, true, firstObject.substr(0, firstObject.size() - 1) + "\n"},
        {"stopped at the end of the scan", 0xFFFFFFFF, true, firstObject.substr(0, firstObject.size() - 1) + "\n"},
    };
    WriteFile(m_dir / "in.pdf", input);
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto output = m_dir / (std::string(c.name) + ".pdf");
        // Each case sets the flag itself, because the previous case may have cleared it through
        // Stop.
        RunState().m_nProcessRunning.store(c.stopAtMessage == 0 ? 0 : 1);
        RecordingTarget target;
        target.m_onMessage = [&](std::uintptr_t wParam) {
            // The hook compares the number of recorded messages with stopAtMessage, or, in the
            // last case, waits for the value 1000 that ends the scan.
            if (target.m_vecWParams.size() == c.stopAtMessage || (c.stopAtMessage == 0xFFFFFFFF && wParam == 1000)) Stop();
        };
        {
            // The engine lives in its own scope, so it is destroyed before the output file is
            // checked.
            CPDFRebuildRecCls engine;
            engine.m_pProgressWnd = &target;
            EXPECT_FALSE(engine.RebuildPdfFile(m_dir / "in.pdf", output));
            EXPECT_EQ(engine.LastError(), "stopped");
        }
        EXPECT_EQ(std::filesystem::exists(output), c.outputCreated);
        if (c.outputCreated) {
            const std::string written = ReadFile(output);
            EXPECT_EQ(written.substr(0, c.outputPrefix.size()), c.outputPrefix);
            // No stopped run may get as far as writing a catalog, which the output would hold as
            // "/Type/Catalog" without spaces.
            EXPECT_EQ(written.find("/Type/Catalog"), std::string::npos);
        }
    }
}

TEST_F(RunTest, ProgressSendsZerosWhileLoadingThenRisingThousandths)
{
    // 5000 trailing spaces add more blocks, so there are several loading messages to check.
    const std::string input = ClassicDamagedPdf() + std::string(5000, ' ');
    WriteFile(m_dir / "in.pdf", input);
    RecordingTarget target;
    CPDFRebuildRecCls engine;
    engine.m_pProgressWnd = &target;
    ASSERT_TRUE(engine.RebuildPdfFile(m_dir / "in.pdf", m_dir / "out.pdf")) << engine.LastError();
    const std::size_t blocks = (input.size() + 2047) / 2048;
    ASSERT_GT(target.m_vecWParams.size(), blocks);
    // The first blocks messages are the zeros sent while loading. From message blocks onward the
    // values never fall and never pass 1000.
    for (std::size_t i = 0; i < blocks; ++i) EXPECT_EQ(target.m_vecWParams[i], 0u);
    for (std::size_t i = blocks + 1; i < target.m_vecWParams.size(); ++i) {
        EXPECT_LE(target.m_vecWParams[i - 1], target.m_vecWParams[i]);
        EXPECT_LE(target.m_vecWParams[i], 1000u);
    }
    EXPECT_EQ(target.m_vecWParams.back(), 1000u);
    // Every message was WM_JOB_PROGRESS with lParam 0.
    EXPECT_EQ(target.m_nOtherMessages, 0);
}

TEST_F(RunTest, AFiftyMegabyteLineIsReadAsOneLine)
{
    struct LineCase {
        const char* name;
        std::string head;
        bool ok;
        std::string error;
    };
    const LineCase cases[] = {
        {"a page object on one line without a line end", "1 0 obj << /Type /Page /Parent 2 0 R /Junk (", true, ""},
        {"no object at all", "junk", false, "no page, page-tree node or catalog found"},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = c.head;
        // 50u << 20 is 52428800 bytes of 'x', with no line end anywhere in the input.
        input.append(50u << 20, 'x');
        input += ") >> endobj";
        const auto in = NewPath("in");
        const auto out = NewPath("out");
        WriteFile(in, input);
        CPDFRebuildRecCls engine;
        EXPECT_EQ(engine.RebuildPdfFile(in, out), c.ok);
        EXPECT_EQ(engine.LastError(), c.error);
        if (c.ok) {
            const std::string output = ReadFile(out);
            EXPECT_GT(output.size(), 50u << 20);
            // The whole input appears between two LF bytes in the output, so the single line was
            // copied as one object and not cut.
            EXPECT_NE(output.find("\n" + input + "\n"), std::string::npos);
            ExpectConsistentXref(output);
        }
    }
}

TEST_F(RunTest, RandomInputNeverCrashesAndSucceedsOnlyWithAConsistentFile)
{
    // The tokens mix object keywords, line ends of every kind, small numbers, a negative number
    // and a number too large for 32 bits.
    const char* tokens[] = {" 0 obj", "endobj", "/Page", "/Pages", "/Parent ", "/Catalog", "trailer", "/Encrypt ", "/ID",
                            "[",      "]",      "R",     " ",      "\r",       "\n",       "\r\n",     "startxref", "%%EOF",
                            ">> endobj", "0",   "1",     "2",      "3",        "12",       "-4",       "99999999999"};
    // A fixed seed makes each of the 300 rounds repeatable. Each round has up to 199 pieces, about
    // one in five of them a random byte.
    std::mt19937 random(99);
    for (int round = 0; round < 300; ++round) {
        std::string input;
        const int pieces = static_cast<int>(random() % 200);
        for (int i = 0; i < pieces; ++i) {
            if (random() % 5 == 0) input += static_cast<char>(random() % 256);
            else input += tokens[random() % std::size(tokens)];
        }
        SCOPED_TRACE(input);
        const auto in = NewPath("in");
        const auto out = NewPath("out");
        WriteFile(in, input);
        CPDFRebuildRecCls engine;
        if (engine.RebuildPdfFile(in, out)) {
            EXPECT_EQ(engine.LastError(), "");
            // Random bytes may come before a header's number on its line, so only the leading
            // number of each entry's target is checked.
            ExpectConsistentXref(ReadFile(out), false);
        } else {
            EXPECT_NE(engine.LastError(), "");
        }
        // The first failing round ends the test, so its trace is not buried under later ones.
        if (HasFailure()) return;
    }
}

// Runs a command and returns its exit status and output.
TEST_F(RunTest, StrictReaderAcceptsTheRebuiltFileWithoutRepair)
{
    std::string found;
    // Without qpdf on the path, the test is skipped rather than failed.
    if (RunCommand("command -v qpdf", found) != 0) GTEST_SKIP() << "qpdf is not installed";
    struct ReaderCase {
        const char* name;
        std::string input;
    };
    std::string lostRoot = ClassicDamagedPdf();
    const std::string node = Obj(2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R ] /Count 2 >>");
    // Removes object 2, the page-tree root, while pages 3 and 4 still name 2 as their parent.
    lostRoot.erase(lostRoot.find(node), node.size());
    const ReaderCase cases[] = {
        {"classic file with wrong offsets", ClassicDamagedPdf()},
        {"classic file whose page-tree root is lost", lostRoot},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(m_dir / "in.pdf", c.input);
        std::string report;
        // qpdf must reject the input; otherwise passing the check afterwards would prove nothing.
        ASSERT_NE(RunCommand("qpdf --check '" + (m_dir / "in.pdf").string() + "'", report), 0) << "input is not damaged";
        CPDFRebuildRecCls engine;
        ASSERT_TRUE(engine.RebuildPdfFile(m_dir / "in.pdf", m_dir / "out.pdf")) << engine.LastError();
        const int status = RunCommand("qpdf --check '" + (m_dir / "out.pdf").string() + "'", report);
        EXPECT_EQ(status, 0) << report;
        EXPECT_NE(report.find("No syntax or stream encoding errors found"), std::string::npos) << report;
        // A report mentioning xref or reconstruction would mean qpdf had to repair the table even
        // though it reported success.
        EXPECT_EQ(report.find("xref"), std::string::npos) << report;
        EXPECT_EQ(report.find("reconstruct"), std::string::npos) << report;
    }
}

TEST_F(RunTest, LookingForObjectStreamsBesideTheScanChangesNothing)
{
    // Large files are looked at for object streams while the scan runs,
    // with the scan's progress held back until the look is done. Both ways
    // must give the same notes, progress messages and output.
    for (const NamedFile& c : LookBesideTheScanCases()) {
        SCOPED_TRACE(c.name);
        const auto in = NewPath("in");
        WriteFile(in, c.bytes);
        struct Run {
            std::vector<std::string> notes;
            std::vector<std::uintptr_t> progress;
            std::string output;
        } runs[2];
        for (int concurrent = 0; concurrent < 2; ++concurrent) {
            RecordingTarget target;
            CPDFRebuildRecCls engine;
            engine.m_pProgressWnd = &target;
            // Only the second run calls LookConcurrentlyAbove(0); the first keeps the engine's
            // default.
            if (concurrent) engine.LookConcurrentlyAbove(0);
            const auto out = NewPath("out");
            ASSERT_TRUE(engine.RebuildPdfFile(in, out)) << engine.LastError();
            EXPECT_EQ(engine.PagesWritten(), 1);
            // Notes, progress values and output bytes are kept per run, so the two ways can be
            // compared after both have finished.
            runs[concurrent] = {engine.InputNotes(), target.m_vecWParams, ReadFile(out)};
        }
        EXPECT_EQ(runs[0].notes, runs[1].notes);
        // With over 40000 progress messages, any message lost or reordered by the concurrent look
        // would show in the comparison below.
        EXPECT_GT(runs[0].progress.size(), 40000u) << "a message for every line scanned";
        EXPECT_EQ(runs[0].progress, runs[1].progress);
        EXPECT_EQ(runs[0].output, runs[1].output);
    }
}

}  // namespace
}  // namespace kavero::test
