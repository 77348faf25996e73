// SPDX-License-Identifier: AGPL-3.0-or-later
// Both recovery modes on what the input layer and the page-tree mends are
// for: files with object streams, incremental updates of them, inherited
// page attributes, a stream whose "endobj" is missing, pages out of file
// order. Each output is checked by qpdf, a strict reader, where it is
// installed.

#include "engine_rebuild/rebuild_engine.h"
#include "engine_scan/scan_engine.h"
#include "platform/run_state.h"
#include "tests/engine_input/objstm_builder.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>


namespace kavero::test {
namespace {

bool HaveQpdf()
{
    std::string out;
    return RunCommand("command -v qpdf", out) == 0;
}

class BothModesTest : public ::testing::Test {
protected:
    void SetUp() override { RunState().m_nProcessRunning = 1; }
    void TearDown() override { RunState().m_nProcessRunning = 0; }

    // Both modes' outputs, standard first; "" for a failed run.
    std::pair<std::string, std::string> Repair(const std::string& file)
    {
        const auto in = dir.Path() / "in.pdf";
        WriteFile(in, file);
        std::pair<std::string, std::string> out;
        COrvelAdvanceModeRecCls scan;
        if (scan.ScanPdfFile(in) && scan.RepairPdfFile(dir.Path() / "standard.pdf", in))
            out.first = ReadFile(dir.Path() / "standard.pdf");
        CPDFRebuildRecCls rebuild;
        if (rebuild.RebuildPdfFile(in, dir.Path() / "advanced.pdf")) out.second = ReadFile(dir.Path() / "advanced.pdf");
        return out;
    }

    // qpdf's list of pages ("3 0 R" per page) after checking the file
    // without repairing it.
    std::string CheckedPages(const std::string& mode)
    {
        const std::string path = (dir.Path() / (mode + ".pdf")).string();
        std::string report;
        EXPECT_EQ(RunCommand("qpdf --check '" + path + "'", report), 0) << mode << ":\n" << report;
        EXPECT_EQ(report.find("reconstruct"), std::string::npos) << mode << ":\n" << report;
        RunCommand("qpdf --show-pages '" + path + "'", report);
        std::string pages;
        std::size_t at = 0;
        while ((at = report.find("page ", at)) != std::string::npos) {
            const std::size_t colon = report.find(": ", at);
            const std::size_t end = report.find('\n', colon);
            pages += report.substr(colon + 2, end - colon - 2) + ";";
            at = end;
        }
        return pages;
    }

    TempDir dir;
};

const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kContents = "<< /Length 8 >>\nstream\nBT ET q\nendstream";

TEST_F(BothModesTest, ModernFilesGiveTheirPagesInBothModes)
{
    struct Case {
        const char* name;
        std::string file;
        std::string pages;                   // qpdf's page list
        std::vector<std::string> present;    // in both outputs
        std::vector<std::string> absent;     // in neither
    } cases[] = {
        {"catalog, tree and page in an object stream, trailer in the xref stream",
         ObjStmPdf()
             .Classic(4, kContents)
             .ObjectStream(5, {{1, kCatalog},
                               {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"}})
             .XrefStream(6, "/Root 1 0 R")
             .Finish(),
         "3 0 R;",
         {"/Contents 4 0 R  /MediaBox [0 0 612 792]>>"},
         {"/ObjStm", "/XRef"}},
        {"an update that redefines a compressed page",
         ObjStmPdf()
             .Classic(4, kContents)
             .ObjectStream(5, {{1, kCatalog},
                               {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Old true >>"}})
             .XrefStream(6, "/Root 1 0 R")
             .Classic(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /New true >>")
             .XrefStream(7, "/Root 1 0 R /Prev 116")
             .Finish(),
         "3 0 R;",
         {"/New true"},
         {"/Old true"}},
        {"a page that inherits from its grandparent and its parent",
         ObjStmPdf()
             .Classic(1, kCatalog)
             .Classic(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 /Resources 9 0 R /MediaBox [0 0 612 792] >>")
             .Classic(10, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 /Rotate 90 >>")
             .Classic(3, "<< /Type /Page /Parent 10 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>")
             .Classic(4, kContents)
             .Classic(9, "<< /ProcSet [/PDF] >>")
             .Raw("trailer\n<< /Root 1 0 R >>\n")
             .Finish(),
         "3 0 R;",
         {"/MediaBox [0 0 100 100] /Contents 4 0 R  /Resources 9 0 R/Rotate 90>>"},
         {"/MediaBox [0 0 612 792]/"}},
        {"a stream whose endobj is missing before the next object",
         ObjStmPdf()
             .Classic(1, kCatalog)
             .Classic(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>")
             .Raw("4 0 obj\n" + kContents + "\n")
             .Classic(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>")
             .Raw("trailer\n<< /Root 1 0 R >>\n")
             .Finish(),
         "3 0 R;",
         {"4 0 obj\n" + kContents},
         {}},
        {"pages in another order than the tree's",
         ObjStmPdf()
             .Classic(1, kCatalog)
             .Classic(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>")
             .Classic(5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>")
             .Classic(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>")
             .Classic(4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>")
             .Classic(6, kContents)
             .Raw("trailer\n<< /Root 1 0 R >>\n")
             .Finish(),
         "3 0 R;4 0 R;5 0 R;",
         {},
         {}},
    };
    const bool qpdf = HaveQpdf();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [standard, advanced] = Repair(c.file);
        ASSERT_FALSE(standard.empty()) << "standard mode failed";
        ASSERT_FALSE(advanced.empty()) << "advanced mode failed";
        for (const std::string& text : c.present) {
            EXPECT_NE(standard.find(text), std::string::npos) << "standard: " << text << "\n" << standard;
            EXPECT_NE(advanced.find(text), std::string::npos) << "advanced: " << text << "\n" << advanced;
        }
        for (const std::string& text : c.absent) {
            EXPECT_EQ(standard.find(text), std::string::npos) << "standard: " << text;
            EXPECT_EQ(advanced.find(text), std::string::npos) << "advanced: " << text;
        }
        if (!qpdf) continue;
        EXPECT_EQ(CheckedPages("standard"), c.pages);
        EXPECT_EQ(CheckedPages("advanced"), c.pages);
    }
    if (!qpdf) GTEST_SKIP() << "qpdf is not installed: outputs not read by a strict reader";
}

TEST_F(BothModesTest, InputNotesSayWhatWasLeftOut)
{
    const std::string file = ObjStmPdf()
                                 .ObjectStream(5, {{1, kCatalog}}, "/LZWDecode")
                                 .XrefStream(6, "/Root 1 0 R")
                                 .Finish();
    const auto in = dir.Path() / "in.pdf";
    WriteFile(in, file);
    COrvelAdvanceModeRecCls scan;
    scan.ScanPdfFile(in);
    ASSERT_EQ(scan.InputNotes().size(), 1u);
    EXPECT_NE(scan.InputNotes()[0].find("LZWDecode"), std::string::npos);
    CPDFRebuildRecCls rebuild;
    rebuild.RebuildPdfFile(in, dir.Path() / "out.pdf");
    EXPECT_EQ(rebuild.InputNotes(), scan.InputNotes());
}

}  // namespace
}  // namespace kavero::test
