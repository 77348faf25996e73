// SPDX-License-Identifier: AGPL-3.0-or-later
// Saving a list of files: one output folder per file, the second progress
// bar and label, Stop ending the list, one final message with the counts.

#include "jobs/save_job.h"
#include "jobs/save_message.h"
#include "platform/run_state.h"
#include "recorder_page.h"
#include "test_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kavero {
namespace {

namespace fs = std::filesystem;
using testpage::Matches;
using testpage::RecorderPage;
using testpdf::TempFolder;
using Status = FileSaveResult::Status;

constexpr std::int64_t kDec14Morning = 1797241625;  // 2026-12-14 09:47:05 UTC
// The prefix expected on each output folder name while the clock is fixed at kDec14Morning; the
// file name follows it in capitals.
const std::string kStamp = "DEC-14-2026(09-47-05-AM)";

class SaveListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RunState().m_nProcessRunning.store(0);
        SetSaveClock([] { return kDec14Morning; });
        // The output folder exists before every test, so listing it works even when nothing is
        // saved.
        fs::create_directories(out);
    }
    void TearDown() override { SetSaveClock({}); }

    fs::path Pdf(const std::string& name, int pages = 1)
    {
        const fs::path path = dir / name;
        fs::create_directories(path.parent_path());
        testpdf::Write(path, testpdf::Build({.pages = pages, .images = 1}));
        return path;
    }
    // Unlike the parallel tests, m_nJobs is left at its default.
    SaveJobInput List(std::vector<fs::path> files, int mode = 1) const
    {
        SaveJobInput input;
        input.m_vecSourceFiles = std::move(files);
        input.m_nMode = mode;
        input.m_nPageSelectionKind = 2;
        input.m_strDestination = out.string() + "/";
        return input;
    }

    TempFolder dir{"list"};
    fs::path out = dir.path() / "out";
    // Each test gets a fresh page and summary, so events and results never carry over.
    RecorderPage page;
    SaveRunSummary summary;
};

TEST_F(SaveListTest, OneUnreadableFileFailsAndTheOthersAreSaved)
{
    const fs::path a = Pdf("a.pdf");
    const fs::path bad = dir / "bad.pdf";
    testpdf::Write(bad, "no objects in here\n");
    const fs::path c = Pdf("c.pdf");
    SaveThreadProc(page, List({a, bad, c}), &summary);

    // bad.pdf gets a scanning step but no repairing step before the next file's label, while a.pdf
    // and c.pdf get both; the list bar's range is set to the list length, 3.
    const std::vector<std::string> expected = {
        "show 1027", "show 1013", "range 1027 0 1000", "show 1009", "hide 1034", "disable 1000", "disable 1001",
        "disable 1012", "disable 1011", "disable 1016", "range 1014 0 3", "show 1014", "show 1015",
        "text 1015 File 1 of 3: a.pdf", "range 1027 0 1000", "text 1013 Please wait while pdf file is scanning....",
        "text 1013 Please wait while pdf file is repairing....",
        "text 1015 File 2 of 3: bad.pdf", "range 1027 0 1000", "text 1013 Please wait while pdf file is scanning....",
        "text 1015 File 3 of 3: c.pdf", "range 1027 0 1000", "text 1013 Please wait while pdf file is scanning....",
        "text 1013 Please wait while pdf file is repairing....",
        "hide 1027", "hide 1013", "hide 1014", "hide 1015", "hide 1009", "show 1034", "enable 1000", "enable 1001",
        "enable 1012", "enable 1011", "enable 1016",
        "warning 2 of 3 PDF files have been recovered successfully. 1 failed.\nThe repaired files were saved in \"" +
            out.string() + "\".\nFailed files:\n" + bad.string() + ":*"};
    std::string why;
    // On a mismatch, Matches fills why, which is printed with the failure.
    EXPECT_TRUE(Matches(page.Structure(), expected, &why)) << why;

    // The list bar counts finished files.
    std::vector<std::string> listBar;
    for (const std::string& e : page.Events())
        if (e.rfind("pos 1014 ", 0) == 0) listBar.push_back(e);
    // The bar starts at 0, rises once per finished file, the failed bad.pdf included, and is set
    // back to 0 at the end.
    EXPECT_EQ(listBar, (std::vector<std::string>{"pos 1014 0", "pos 1014 1", "pos 1014 2", "pos 1014 3", "pos 1014 0"}));

    // The failed file's folder, which its run left empty, is gone.
    EXPECT_EQ(testpdf::List(out), (std::vector<std::string>{kStamp + "A.PDF", kStamp + "C.PDF"}));
    EXPECT_TRUE(fs::is_regular_file(out / (kStamp + "A.PDF") / "a.pdf"));
    EXPECT_TRUE(fs::is_regular_file(out / (kStamp + "C.PDF") / "c.pdf"));
    EXPECT_EQ(summary.Recovered(), 2);
    EXPECT_EQ(summary.Failed(), 1);
    // The failed file's result at index 1 must carry a reason.
    EXPECT_FALSE(summary.m_vecFiles[1].m_strReason.empty());
}

TEST_F(SaveListTest, MissingFileFailsWithoutAnOutputFolder)
{
    const fs::path a = Pdf("a.pdf");
    const fs::path missing = dir / "gone.pdf";
    SaveThreadProc(page, List({missing, a}), &summary);
    EXPECT_EQ(testpdf::List(out), std::vector<std::string>{kStamp + "A.PDF"});
    ASSERT_EQ(page.Messages().size(), 1u);
    // With one file recovered, the message says "file was" rather than "files were", and the
    // missing file's reason is "the file does not exist".
    EXPECT_EQ(page.Messages()[0], "1 of 2 PDF files have been recovered successfully. 1 failed.\n"
                                  "The repaired file was saved in \"" + out.string() + "\".\nFailed files:\n" +
                                      missing.string() + ": the file does not exist");
}

TEST_F(SaveListTest, StopEndsTheListAfterTheCurrentFile)
{
    const std::vector<fs::path> files = {Pdf("a.pdf"), Pdf("b.pdf"), Pdf("c.pdf")};
    // Stop is pressed as the second file's label appears, so the first file has already ended.
    page.onEvent = [](const std::string& event) {
        if (event == "text 1015 File 2 of 3: b.pdf") RunState().m_nProcessRunning.store(0);
    };
    SaveThreadProc(page, List(files), &summary);

    ASSERT_EQ(summary.m_vecFiles.size(), 3u);
    EXPECT_EQ(summary.m_vecFiles[0].m_status, Status::Recovered);
    EXPECT_EQ(summary.m_vecFiles[1].m_status, Status::Stopped);
    EXPECT_EQ(summary.m_vecFiles[2].m_status, Status::NotStarted);
    const std::vector<std::string> events = page.Structure();
    EXPECT_EQ(std::count(events.begin(), events.end(), "text 1015 File 3 of 3: c.pdf"), 0);
    ASSERT_EQ(page.Messages().size(), 1u);
    // The stopped file and the one never started are counted together in "2 were not recovered".
    EXPECT_EQ(page.Messages()[0], "1 of 3 PDF files have been recovered successfully. 2 were not recovered because "
                                  "the process was stopped.\nThe repaired file was saved in \"" + out.string() + "\".");
    EXPECT_EQ(RunState().m_nProcessRunning.load(), 0);
}

TEST_F(SaveListTest, FileWithoutARecoverablePageIsNamedInTheSummary)
{
    const fs::path a = Pdf("a.pdf");
    const fs::path empty = dir / "empty.pdf";
    // A PDF with zero pages fails with "no page could be recovered" and gets no output folder.
    testpdf::Write(empty, testpdf::Build({.pages = 0, .images = 1}));
    SaveThreadProc(page, List({a, empty}), &summary);
    ASSERT_EQ(page.Warnings().size(), 1u);
    EXPECT_EQ(page.Warnings()[0], "1 of 2 PDF files have been recovered successfully. 1 failed.\n"
                                  "The repaired file was saved in \"" + out.string() + "\".\nFailed files:\n" +
                                      empty.string() + ": no page could be recovered");
    EXPECT_EQ(testpdf::List(out), std::vector<std::string>{kStamp + "A.PDF"});
}

TEST_F(SaveListTest, SameNameTwiceInOneSecondGetsASecondFolder)
{
    const fs::path first = Pdf("x/report.pdf", 1);
    const fs::path second = Pdf("y/report.pdf", 2);
    SaveThreadProc(page, List({first, second}), &summary);
    // The second file of the same name in the same second gets "(2)"; its contents differ from the
    // first (two pages against one), so it did not overwrite it.
    EXPECT_EQ(testpdf::List(out), (std::vector<std::string>{kStamp + "REPORT.PDF", kStamp + "REPORT.PDF(2)"}));
    EXPECT_NE(testpdf::Read(out / (kStamp + "REPORT.PDF") / "report.pdf"),
              testpdf::Read(out / (kStamp + "REPORT.PDF(2)") / "report.pdf"));
    EXPECT_EQ(summary.Recovered(), 2);
}

TEST_F(SaveListTest, BesideSourceSavesEachFileInItsOwnFolder)
{
    const fs::path first = Pdf("x/one.pdf");
    const fs::path second = Pdf("y/two.pdf");
    // Mode 2 with m_bBesideSource puts each output folder next to its own source instead of under
    // the destination.
    SaveJobInput input = List({first, second}, 2);
    input.m_bBesideSource = true;
    SaveThreadProc(page, input, &summary);
    EXPECT_TRUE(fs::is_regular_file(dir / "x" / (kStamp + "ONE.PDF") / "one.pdf"));
    EXPECT_TRUE(fs::is_regular_file(dir / "y" / (kStamp + "TWO.PDF") / "two.pdf"));
    ASSERT_EQ(page.Messages().size(), 1u);
    // Beside sources in two folders: no one folder to name.
    EXPECT_EQ(page.Messages()[0], "2 of 2 PDF files have been recovered successfully.\n"
                                  "The repaired files were saved beside their source files.");
}

TEST_F(SaveListTest, EmptyListStartsNothing)
{
    // An empty list saves nothing and only reports that no file was selected.
    SaveThreadProc(page, List({}), &summary);
    ASSERT_EQ(page.Messages().size(), 1u);
    EXPECT_EQ(page.Messages()[0], "No PDF file was selected.");
    EXPECT_TRUE(testpdf::List(out).empty());
}

// Every failed file is named once, with its path once, however many there
// are; the details part holds them, for the wizard's details area.
TEST(SaveMessage, ListNamesEveryFailureOnce)
{
    const struct {
        const char* name;
        int failures;
        bool noPage;
    } cases[] = {{"one", 1, false}, {"twelve", 12, false}, {"sixty, no page", 60, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SaveRunSummary summary;
        summary.m_bList = true;
        for (int i = 0; i < c.failures; ++i) {
            FileSaveResult f;
            f.m_status = Status::Failed;
            f.m_strSource = "/in/f" + std::to_string(i) + ".pdf";
            f.m_bNoPage = c.noPage;
            f.m_strReason = c.noPage ? NoPageReason(f.m_strSource) : "cannot open input.";
            summary.m_vecFiles.push_back(f);
        }
        const std::string details = ComposeSaveDetails(summary);
        const std::string text = ComposeSaveMessage(summary);
        // The full message is the headline, a newline, then the details.
        EXPECT_EQ(text, ListHeadline(summary) + "\n" + details);
        EXPECT_EQ(details.find("more"), std::string::npos);
        for (int i = 0; i < c.failures; ++i) {
            const std::string path = "/in/f" + std::to_string(i) + ".pdf";
            // The expected line drops the reason's trailing period; for every line but the last, a
            // newline must follow at once, as in "/in/f0.pdf: cannot open input\n".
            const std::string line =
                path + (c.noPage ? ": no page could be recovered" : ": cannot open input") +
                (i + 1 < c.failures ? "\n" : "");
            const std::size_t at = details.find(path + ":");
            ASSERT_NE(at, std::string::npos) << path;
            // Searching again from one past the first hit finds any second naming of the same
            // path.
            EXPECT_EQ(details.find(path + ":", at + 1), std::string::npos) << path << " named twice";
            EXPECT_EQ(details.substr(at, line.size()), line);
            // The path once: not repeated inside its reason.
            EXPECT_EQ(details.find(path, at + path.size()), std::string::npos) << path;
        }
    }
}

// Files recovered in part are counted apart in the headline and named once
// in the details, with what is missing of each.
TEST(SaveMessage, PartialRecoveriesAreCountedApartAndNamedInTheDetails)
{
    const auto file = [](const char* source, Status status, int written, int complete) {
        FileSaveResult f;
        f.m_status = status;
        f.m_strSource = source;
        f.m_strOutputFile = std::string("/out/X/") + fs::path(source).filename().string();
        f.m_account.written = written;
        f.m_account.complete = complete;
        // withoutContent starts as written minus complete; part.pdf overrides it below.
        f.m_account.withoutContent = written - complete;
        return f;
    };
    SaveRunSummary summary;
    summary.m_bList = true;
    summary.m_vecFiles = {file("/in/whole.pdf", Status::Recovered, 3, 3), file("/in/part.pdf", Status::Recovered, 5, 3),
                          file("/in/bad.pdf", Status::Failed, 0, 0)};
    summary.m_vecFiles[2].m_strReason = "not a PDF file";
    summary.m_vecFiles[1].m_account.withoutContent = 1;
    summary.m_vecFiles[1].m_account.lostResources = 1;
    // part.pdf is partial, with 3 of 5 pages complete and one resource lost; whole.pdf, with all 3
    // of 3 complete, is not.
    EXPECT_TRUE(IsPartial(summary.m_vecFiles[1]));
    EXPECT_FALSE(IsPartial(summary.m_vecFiles[0]));
    EXPECT_EQ(ListHeadline(summary).rfind("1 of 3 PDF files have been recovered successfully. 1 was recovered in part", 0),
              0u)
        << ListHeadline(summary);
    // Failed files come before files recovered in part, and each partial line gives complete of
    // written pages, pages without content and pages that lost resources.
    EXPECT_EQ(ComposeSaveDetails(summary), "Failed files:\n/in/bad.pdf: not a PDF file\n"
                                           "Recovered in part:\n/in/part.pdf: 3 of its 5 pages are complete, "
                                           "1 page has no content left, 1 page lacks images or fonts that were lost.");
}

TEST(SaveMessage, SaysWhereTheFilesWent)
{
    const auto file = [](const char* output, Status status) {
        FileSaveResult f;
        f.m_status = status;
        f.m_strSource = "/in/x.pdf";
        f.m_strOutputFile = output;
        return f;
    };
    const struct {
        const char* name;
        bool list;
        std::vector<FileSaveResult> files;
        // The expected folder: for one file, the folder holding its output; for a list, the shared
        // destination; empty when outputs sit in different folders or nothing was recovered.
        const char* folder;
    } cases[] = {
        {"one file: its own folder", false, {file("/out/STAMPX.PDF/x.pdf", Status::Recovered)}, "/out/STAMPX.PDF"},
        {"a list: the destination", true,
         {file("/out/A/a.pdf", Status::Recovered), file("/out/B/b.pdf", Status::Recovered)}, "/out"},
        {"a list beside sources", true,
         {file("/x/A/a.pdf", Status::Recovered), file("/y/B/b.pdf", Status::Recovered)}, ""},
        {"nothing recovered", true, {file("/out/A/a.pdf", Status::Failed)}, ""},
    };
    for (const auto& c : cases) {
        SaveRunSummary summary;
        summary.m_bList = c.list;
        summary.m_vecFiles = c.files;
        EXPECT_EQ(SavedFolder(summary), fs::path(c.folder)) << c.name;
    }
}

TEST(SaveMessage, RecoveredFileWithAnExtractionProblemStillReportsTheRepair)
{
    SaveRunSummary summary;
    FileSaveResult f;
    f.m_status = Status::Recovered;
    f.m_strSource = "/in/report.pdf";
    f.m_vecNotes = {"the repaired file could not be opened to extract its images"};
    summary.m_vecFiles.push_back(f);
    // The repair is still reported as successful, and the note follows on its own line, starting
    // with a capital and ending with a period.
    EXPECT_EQ(ComposeSaveMessage(summary),
              "Recovery for selected PDF file has been completed successfully.\n"
              "The repaired file could not be opened to extract its images.");
}

}  // namespace
}  // namespace kavero
