// SPDX-License-Identifier: AGPL-3.0-or-later
// Saving a list with several files at once: the same folders, outputs,
// statuses and message as one file at a time; one run flag for the whole
// list; Stop ends every file; the bound on input bytes in progress.

#include "jobs/save_job.h"
#include "platform/run_state.h"
#include "recorder_page.h"
#include "test_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>

namespace kavero {
namespace {

namespace fs = std::filesystem;
using testpage::RecorderPage;
using testpdf::TempFolder;
using Status = FileSaveResult::Status;

constexpr std::int64_t kDec14Morning = 1797241625;  // 2026-12-14 09:47:05 UTC

// Every file below the folder with its bytes, by path relative to it.
std::map<std::string, std::string> Tree(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).generic_string();
        // Folders map to "<folder>" rather than being skipped, so two trees compare equal only
        // when both the file bytes and the folder layout match, empty folders included.
        files[name] = entry.is_regular_file() ? testpdf::Read(entry.path()) : std::string("<folder>");
    }
    return files;
}

// Which file each list event is about: "text 1015 File 3 of 6: c.pdf" -> 3.
// "f3.pdf" (built with += : GCC 12 warns wrongly about "f" + std::string).
std::string Numbered(int i)
{
    // For example, Numbered(3) gives "f3.pdf", which the stop cases below match against in their
    // list events.
    std::string name(1, 'f');
    name += std::to_string(i);
    name += ".pdf";
    return name;
}

// rfind with a start of 0 is a prefix test, so this matches the label event raised as each file of
// the list is started, whatever its number and name.
bool IsClaim(const std::string& event) { return event.rfind("text 1015 File ", 0) == 0; }
// The list bar is set to "pos 1014 0" before the first file and again after the last, so those two
// events are excluded and only events for finished files are counted.
bool IsFinish(const std::string& event) { return event.rfind("pos 1014 ", 0) == 0 && event != "pos 1014 0"; }

class SaveListAtOnceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The run flag is shared by every test, so it is reset first; each test then checks it is
        // back at 0 once the save returns.
        RunState().m_nProcessRunning.store(0);
        // A fixed clock gives both runs of a test the same folder stamps, so same-named files
        // always fall in one second and the two output trees can be compared byte for byte.
        SetSaveClock([] { return kDec14Morning; });
    }
    // Clearing the clock keeps the fixed time from reaching tests outside this fixture.
    void TearDown() override { SetSaveClock({}); }

    // The subfolders under "in" let several sources share a file name, as the report.pdf files
    // below do.
    fs::path Pdf(const std::string& name, int pages = 1, int images = 1)
    {
        const fs::path path = dir.path() / "in" / name;
        fs::create_directories(path.parent_path());
        testpdf::Write(path, testpdf::Build({.pages = pages, .images = images}));
        return path;
    }
    // Writes raw bytes as given, for inputs that are not a valid PDF.
    fs::path Bytes(const std::string& name, const std::string& bytes)
    {
        const fs::path path = dir.path() / "in" / name;
        fs::create_directories(path.parent_path());
        testpdf::Write(path, bytes);
        return path;
    }
    // m_nJobs sets how many files of the list are saved at once, and the destination gets a
    // trailing "/"; the output folder is created first.
    SaveJobInput List(std::vector<fs::path> files, const fs::path& out, int jobs, int mode = 1) const
    {
        fs::create_directories(out);
        SaveJobInput input;
        input.m_vecSourceFiles = std::move(files);
        input.m_nMode = mode;
        input.m_nPageSelectionKind = 2;
        input.m_strDestination = out.string() + "/";
        input.m_nJobs = jobs;
        return input;
    }

    TempFolder dir{"list-at-once"};
};

// mode goes to m_nMode, jobs is the job count of the parallel run, and extract turns on both image
// and text saving.
struct SameAsOneAtATimeCase {
    const char* name;
    int mode;
    int jobs;
    bool extract;
};

// Lets gtest print the case name in failure output instead of the struct's raw bytes.
void PrintTo(const SameAsOneAtATimeCase& c, std::ostream* os) { *os << c.name; }

class SameAsOneAtATimeTest : public SaveListAtOnceTest, public ::testing::WithParamInterface<SameAsOneAtATimeCase> {};

// Same names in one second (folders "(2)", "(3)" in list order), a file
// that is no PDF, a missing one, one without pages: every outcome of one
// file at a time, with several at once.
TEST_P(SameAsOneAtATimeTest, GivesTheSameFoldersOutputsAndMessage)
{
    const SameAsOneAtATimeCase& c = GetParam();
    // Five files recover (the four report.pdf files and a.pdf); bad.pdf, missing.pdf, which is
    // never written, and the zero-page empty.pdf fail, giving the 5 and 3 checked below.
    const std::vector<fs::path> files = {
        Pdf("x/report.pdf", 1),      Pdf("y/report.pdf", 2),   Bytes("bad.pdf", "no objects in here\n"),
        Pdf("z/report.pdf", 3),      dir / "in/missing.pdf",   Pdf("empty.pdf", 0),
        Pdf("a.pdf", 2, 0),          Pdf("w/report.pdf", 1, 2),
    };
    // Runs the whole list into its own folder with the given job count, using a separate page for
    // each run so their events stay apart.
    auto run = [&](const fs::path& out, int jobs, RecorderPage& page) {
        SaveJobInput input = List(files, out, jobs, c.mode);
        input.m_bSaveImages = c.extract;
        input.m_bSaveText = c.extract;
        SaveRunSummary summary;
        SaveThreadProc(page, input, &summary);
        EXPECT_EQ(RunState().m_nProcessRunning.load(), 0);
        return summary;
    };
    RecorderPage onePage, manyPage;
    // The one-job run is the reference that the parallel run must reproduce.
    const SaveRunSummary one = run(dir / "one", 1, onePage);
    const SaveRunSummary many = run(dir / "many", c.jobs, manyPage);

    // Equal trees also mean the "(2)" and "(3)" folders for the repeated report.pdf follow list
    // order, not the order in which the jobs finished.
    EXPECT_EQ(Tree(dir / "many"), Tree(dir / "one"));
    ASSERT_EQ(many.m_vecFiles.size(), one.m_vecFiles.size());
    for (std::size_t i = 0; i < one.m_vecFiles.size(); ++i) {
        EXPECT_EQ(many.m_vecFiles[i].m_status, one.m_vecFiles[i].m_status) << i;
        EXPECT_EQ(many.m_vecFiles[i].m_strReason, one.m_vecFiles[i].m_strReason) << i;
        // Output paths differ only in their root, so each is compared relative to its own run's
        // folder.
        EXPECT_EQ(fs::relative(many.m_vecFiles[i].m_strOutputFile, dir / "many"),
                  fs::relative(one.m_vecFiles[i].m_strOutputFile, dir / "one"))
            << i;
    }
    EXPECT_EQ(one.Recovered(), 5);
    EXPECT_EQ(one.Failed(), 3);
    // The same message, but for the destination it names.
    ASSERT_EQ(manyPage.Warnings().size(), 1u);
    ASSERT_EQ(onePage.Warnings().size(), 1u);
    std::string manyText = manyPage.Warnings()[0];
    const std::string manyFolder = (dir / "many").string(), oneFolder = (dir / "one").string();
    // The destination path is the only allowed difference, so its first occurrence is swapped for
    // the reference folder and the rest must match exactly.
    const std::size_t at = manyText.find(manyFolder);
    ASSERT_NE(at, std::string::npos) << manyText;
    manyText.replace(at, manyFolder.size(), oneFolder);
    EXPECT_EQ(manyText, onePage.Warnings()[0]);

    // Every file started once, and the bars ended on the whole list.
    const std::vector<std::string> events = manyPage.Events();
    // Eight labels for eight files means each file was started exactly once, however many jobs
    // ran.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), IsClaim), 8);
    EXPECT_NE(std::find(events.begin(), events.end(), "pos 1014 8"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "pos 1027 8"), events.end());
}

INSTANTIATE_TEST_SUITE_P(Cases, SameAsOneAtATimeTest,
                         ::testing::Values(SameAsOneAtATimeCase{"standard_two", 1, 2, false},
                                           SameAsOneAtATimeCase{"advanced_two", 2, 2, false},
                                           SameAsOneAtATimeCase{"standard_more_jobs_than_files", 1, 20, false},
                                           SameAsOneAtATimeCase{"advanced_three_with_images_and_text", 2, 3, true}),
                         [](const ::testing::TestParamInfo<SameAsOneAtATimeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SaveListAtOnceTest, FailingFilesLeaveTheRunFlagOnForTheOthers)
{
    // Indexes 1, 4 and 5 are real PDFs; bad1.pdf, gone.pdf, which is never written, and bad2.pdf,
    // which holds only a header line, fail.
    const std::vector<fs::path> files = {Bytes("bad1.pdf", "nothing\n"), Pdf("a.pdf"), dir / "in/gone.pdf",
                                         Bytes("bad2.pdf", "%PDF-1.4\n"), Pdf("b.pdf"), Pdf("c.pdf")};
    RecorderPage page;
    // An atomic count keeps the tally sound even if events arrive from more than one thread.
    std::atomic<int> clearedBeforeTheEnd{0};
    page.onEvent = [&](const std::string& event) {
        // Until the last file is done, every file's end finds the flag on.
        if (IsFinish(event) && event != "pos 1014 6" && RunState().m_nProcessRunning.load() != 1)
            ++clearedBeforeTheEnd;
    };
    SaveRunSummary summary;
    SaveThreadProc(page, List(files, dir / "out", 2), &summary);
    EXPECT_EQ(clearedBeforeTheEnd.load(), 0);
    // Failing files are not a Stop, so the summary is not marked stopped.
    EXPECT_FALSE(summary.m_bStopped);
    EXPECT_EQ(summary.Recovered(), 3);
    EXPECT_EQ(summary.Failed(), 3);
    for (int i : {1, 4, 5}) EXPECT_EQ(summary.m_vecFiles[i].m_status, Status::Recovered) << i;
    EXPECT_EQ(RunState().m_nProcessRunning.load(), 0);
}

struct StopCase {
    const char* name;
    int jobs;
    const char* stopAt;  // the list event at which Stop is pressed
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopAtOnceTest : public SaveListAtOnceTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopAtOnceTest, StopsEveryFileAndStartsNoOther)
{
    const StopCase& c = GetParam();
    std::vector<fs::path> files;
    // Eight three-page files, named f0.pdf to f7.pdf.
    for (int i = 0; i < 8; ++i) files.push_back(Pdf(Numbered(i), 3));
    RecorderPage page;
    std::atomic<int> claimsAfterStop{0};
    std::atomic<bool> stopped{false};
    // Stop is simulated by clearing the run flag inside the event callback at the chosen event;
    // after that, any further file label is counted as a file started after Stop.
    page.onEvent = [&](const std::string& event) {
        if (stopped && IsClaim(event)) ++claimsAfterStop;
        if (event == c.stopAt) {
            RunState().m_nProcessRunning.store(0);
            stopped = true;
        }
    };
    SaveRunSummary summary;
    SaveThreadProc(page, List(files, dir / "out", c.jobs), &summary);

    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(claimsAfterStop.load(), 0);
    EXPECT_TRUE(summary.m_bStopped);
    // Files in progress at the Stop end stopped (or done); at most one per
    // job was in progress, and no other file was started.
    EXPECT_GE(summary.NotFinished(), 8 - c.jobs - 1);
    int started = 0;
    for (const FileSaveResult& f : summary.m_vecFiles) started += f.m_status != Status::NotStarted;
    EXPECT_LE(started, c.jobs + 1);
    // Files that were not recovered leave no folder.
    EXPECT_EQ(static_cast<int>(testpdf::List(dir / "out").size()), summary.Recovered());
    ASSERT_EQ(page.Warnings().size(), 1u);
    EXPECT_NE(page.Warnings()[0].find("because the process was stopped"), std::string::npos) << page.Warnings()[0];
    EXPECT_EQ(RunState().m_nProcessRunning.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StopAtOnceTest,
                         ::testing::Values(StopCase{"two_at_the_second_start", 2, "text 1015 File 2 of 8: f1.pdf"},
                                           StopCase{"two_after_the_first_end", 2, "pos 1014 1"},
                                           StopCase{"four_at_the_third_start", 4, "text 1015 File 3 of 8: f2.pdf"}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

struct BudgetCase {
    const char* name;
    int jobs;
    int budgetInFiles;  // the budget as a number of the list's (equal) file sizes, plus half of one
    int mostAtOnce;
};

void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class BudgetTest : public SaveListAtOnceTest, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(BudgetTest, KeepsTheInputBytesInProgressUnderTheBudget)
{
    const BudgetCase& c = GetParam();
    std::vector<fs::path> files;
    // Six two-page files; their sizes must be equal for a budget counted in files to be exact.
    for (int i = 0; i < 6; ++i) files.push_back(Pdf(Numbered(i), 2));
    const std::uint64_t size = fs::file_size(files[0]);
    for (const fs::path& f : files) ASSERT_EQ(fs::file_size(f), size);

    RecorderPage page;
    int claimed = 0, finished = 0, most = 0;  // events come one at a time
    page.onEvent = [&](const std::string& event) {
        // At each start, claimed minus finished counts the files in progress, including the one
        // just started; two starts before any end give 2.
        if (IsClaim(event)) most = std::max(most, ++claimed - finished);
        if (IsFinish(event)) ++finished;
    };
    SaveJobInput input = List(files, dir / "out", c.jobs);
    // For example, budgetInFiles 2 gives room for two and a half files, so at most two run at once
    // even with 4 jobs; with 0 the budget is half a file.
    input.m_nBytesInProgressBudget = size * c.budgetInFiles + size / 2;
    SaveRunSummary summary;
    SaveThreadProc(page, input, &summary);
    EXPECT_LE(most, c.mostAtOnce);
    // Every file is still saved when each one is over the budget, one at a time.
    EXPECT_EQ(summary.Recovered(), 6);
}

INSTANTIATE_TEST_SUITE_P(Cases, BudgetTest,
                         ::testing::Values(BudgetCase{"each_file_over_the_budget_runs_alone", 3, 0, 1},
                                           BudgetCase{"two_files_fit", 4, 2, 2},
                                           BudgetCase{"budget_above_the_jobs", 2, 5, 2}),
                         [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

TEST_F(SaveListAtOnceTest, FileLargerThanTheBudgetRunsAlone)
{
    const std::vector<fs::path> files = {Pdf("s1.pdf", 1, 0), Pdf("s2.pdf", 1, 0), Pdf("big.pdf", 12, 3),
                                         Pdf("s3.pdf", 1, 0), Pdf("s4.pdf", 1, 0)};
    // The big file must be more than three small ones, so it cannot fit in a budget of two small
    // files.
    ASSERT_GT(fs::file_size(files[2]), 3 * fs::file_size(files[0]));
    RecorderPage page;
    int claimed = 0, finished = 0;
    int inProgressAtBigStart = -1, finishedBeforeNextStart = -1;
    page.onEvent = [&](const std::string& event) {
        if (IsClaim(event)) {
            ++claimed;
            // One is subtracted so the big file itself is not counted; 0 means it started only
            // once the earlier files had ended.
            if (event.find("big.pdf") != std::string::npos) inProgressAtBigStart = claimed - 1 - finished;
            // The count of finished files is taken when the fourth file starts.
            if (claimed == 4) finishedBeforeNextStart = finished;
        }
        if (IsFinish(event)) ++finished;
    };
    SaveJobInput input = List(files, dir / "out", 3);
    // Room for two small files plus one byte: two small files fit together, while the big file is
    // over the budget even alone.
    input.m_nBytesInProgressBudget = 2 * fs::file_size(files[0]) + 1;
    SaveRunSummary summary;
    SaveThreadProc(page, input, &summary);
    EXPECT_EQ(inProgressAtBigStart, 0);
    EXPECT_EQ(finishedBeforeNextStart, 3);  // the big file ended before the next one began
    EXPECT_EQ(summary.Recovered(), 5);
}

}  // namespace
}  // namespace kavero
