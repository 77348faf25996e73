// SPDX-License-Identifier: AGPL-3.0-or-later
// The command-line forms of the jobs: parsing, exit status, what they write.

#include "cli/job_commands.h"
#include "jobs/save_job.h"
#include "test_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kavero {
namespace {

namespace fs = std::filesystem;
using testpdf::TempFolder;

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class RepairUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(RepairUsageTest, IsAUsageError)
{
    // Each case gets a fresh temporary folder, so the word DIR in the constant argument lists
    // becomes a real, existing destination, while missing_destination keeps its path that does not
    // exist.
    TempFolder dir("cli-usage");
    std::vector<std::string> args = GetParam().args;
    for (std::string& a : args)
        if (a == "DIR") a = dir.path().string();
    ::testing::internal::CaptureStderr();
    // Only stderr is captured here; the status and the error text are checked, and stdout is left
    // alone.
    const int status = RunRepairJobsCommand(args);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    // A usage error is reported as exactly one line: zero or two newlines both fail.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
}

// The lambda turns each case's name into the test's name, so the names keep to letters, digits and
// underscores. Usage errors exit 2 before any file is read, and this includes a --dest folder that
// does not exist and every malformed --jobs value.
INSTANTIATE_TEST_SUITE_P(
    Cases, RepairUsageTest,
    ::testing::Values(UsageCase{"no_mode", {"--dest", "DIR", "a.pdf"}},
                      UsageCase{"unknown_mode", {"--mode", "fast", "--dest", "DIR", "a.pdf"}},
                      UsageCase{"dest_and_beside", {"--mode", "standard", "--dest", "DIR", "--beside-source", "a.pdf"}},
                      UsageCase{"neither_dest_nor_beside", {"--mode", "standard", "a.pdf"}},
                      UsageCase{"no_input", {"--mode", "standard", "--dest", "DIR"}},
                      UsageCase{"unknown_option", {"--mode", "standard", "--dest", "DIR", "--colour", "a.pdf"}},
                      UsageCase{"dest_without_value", {"--mode", "standard", "a.pdf", "--dest"}},
                      UsageCase{"missing_destination", {"--mode", "advanced", "--dest", "/no/such/folder", "a.pdf"}},
                      UsageCase{"jobs_without_value", {"--mode", "standard", "--dest", "DIR", "a.pdf", "--jobs"}},
                      UsageCase{"jobs_zero", {"--mode", "standard", "--dest", "DIR", "--jobs", "0", "a.pdf"}},
                      UsageCase{"jobs_not_a_number", {"--mode", "standard", "--dest", "DIR", "--jobs=two", "a.pdf"}},
                      UsageCase{"jobs_negative", {"--mode", "standard", "--dest", "DIR", "-j", "-1", "a.pdf"}},
                      UsageCase{"jobs_huge", {"--mode", "standard", "--dest", "DIR", "--jobs", "99999999999", "a.pdf"}}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// Each test gets its own "cli" temporary folder. Pdf writes generated PDFs into it, and Repair and
// Preview run a command while capturing both streams into out and err, replacing what the previous
// run left there.
class CliTest : public ::testing::Test {
protected:
    fs::path Pdf(const std::string& name, int pages, int images)
    {
        const fs::path path = dir / name;
        testpdf::Write(path, testpdf::Build({.pages = pages, .images = images}));
        return path;
    }
    int Repair(std::vector<std::string> args)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = RunRepairJobsCommand(args);
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }
    int Preview(std::vector<std::string> args)
    {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int status = RunPreviewCommand(args);
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
        return status;
    }
    // Names the entries in dest. EveryFileRecoveredExitsZero expects a.pdf's folder at index 0 and
    // b.pdf's at index 1.
    std::vector<std::string> OutputFolders() const
    {
        std::vector<std::string> names = testpdf::List(dest);
        return names;
    }

    // dir is declared before dest because members are built in declaration order, and dest is made
    // from dir.path().
    TempFolder dir{"cli"};
    fs::path dest = dir.path() / "dest";
    std::string out, err;
    // dest must exist before any run, since a --dest folder that does not exist is a usage error
    // (status 2), not a per-file failure.
    void SetUp() override { fs::create_directories(dest); }
};

TEST_F(CliTest, EveryFileRecoveredExitsZero)
{
    const fs::path a = Pdf("a.pdf", 2, 1);
    const fs::path b = Pdf("b.pdf", 1, 0);
    EXPECT_EQ(Repair({"--mode", "standard", "--dest", dest.string(), "--images", "--text", "--quiet", a.string(),
                      b.string()}),
              0)
        << err;
    const std::vector<std::string> folders = OutputFolders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_TRUE(fs::is_regular_file(dest / folders[0] / "a.pdf"));
    EXPECT_TRUE(fs::is_regular_file(dest / folders[0] / "a.txt"));
    EXPECT_TRUE(fs::is_regular_file(dest / folders[0] / "images" / "img-0004.png"));
    EXPECT_TRUE(fs::is_regular_file(dest / folders[1] / "b.pdf"));
    // With --quiet, a fully successful run writes nothing to stdout.
    EXPECT_TRUE(out.empty()) << "--quiet: " << out;
}

TEST_F(CliTest, SomeFilesFailedExitsThreeAndNamesThem)
{
    const fs::path a = Pdf("a.pdf", 1, 0);
    const fs::path bad = dir / "bad.pdf";
    testpdf::Write(bad, "nothing\n");
    EXPECT_EQ(Repair({"--mode", "advanced", "--dest", dest.string(), a.string(), bad.string()}), 3);
    // One success and one failure give status 3. The summary and the failed path go to stderr, and
    // the recovered file's "path -> " line still goes to stdout without --quiet.
    EXPECT_NE(err.find("1 of 2 PDF files have been recovered successfully. 1 failed."), std::string::npos) << err;
    EXPECT_NE(err.find(bad.string()), std::string::npos);
    EXPECT_NE(out.find(a.string() + " -> "), std::string::npos) << out;
}

TEST_F(CliTest, EveryFileFailedExitsOne)
{
    // The only input does not exist, so every file failed and the status is 1.
    EXPECT_EQ(Repair({"--mode", "standard", "--beside-source", (dir / "none.pdf").string()}), 1);
    EXPECT_NE(err.find("failed: the file does not exist"), std::string::npos) << err;
}

TEST_F(CliTest, NoRecoverablePageIsAFailureOfThatFile)
{
    const fs::path empty = dir / "empty.pdf";
    testpdf::Write(empty, testpdf::Build({.pages = 0, .images = 1}));
    EXPECT_EQ(Repair({"--mode", "standard", "--dest", dest.string(), "--quiet", empty.string()}), 1);
    // The search starts at "o page" so it matches however the sentence's first letter is cased.
    // The single-file message quotes the path, and a file with no page leaves no output folder
    // behind.
    EXPECT_NE(err.find("o page could be recovered from '" + empty.string() + "'"), std::string::npos) << err;
    EXPECT_TRUE(OutputFolders().empty());

    const fs::path a = Pdf("a.pdf", 1, 0);
    // Alongside a good file the status becomes 3, and only the good file's folder remains.
    EXPECT_EQ(Repair({"--mode", "standard", "--dest", dest.string(), "--quiet", a.string(), empty.string()}), 3);
    // In a list's summary: the path once, then why.
    EXPECT_NE(err.find(empty.string() + ": no page could be recovered"), std::string::npos) << err;
    EXPECT_EQ(OutputFolders().size(), 1u);
}

TEST_F(CliTest, BesideSourceWritesNextToTheSource)
{
    const fs::path a = Pdf("a.pdf", 1, 0);
    // The --mode=value form is accepted as well as the two-word form.
    EXPECT_EQ(Repair({"--mode=standard", "--beside-source", a.string()}), 0) << err;
    EXPECT_NE(out.find("Recovery for selected PDF file has been completed successfully."), std::string::npos);
    int folders = 0;
    for (const std::string& name : testpdf::List(dir.path()))
        folders += name.size() > 5 && name.substr(name.size() - 5) == "A.PDF";
    EXPECT_EQ(folders, 1);
}

struct JobsCase {
    const char* name;
    const char* mode;
    std::vector<const char*> jobs;  // the --jobs words of the run compared with --jobs 1
};

void PrintTo(const JobsCase& c, std::ostream* os) { *os << c.name; }

class CliJobsTest : public CliTest, public ::testing::WithParamInterface<JobsCase> {
protected:
    // Clears the fixed clock the test installs. TearDown runs even after a failed assertion.
    void TearDown() override { SetSaveClock({}); }
};

// A list saved several files at once prints, writes and exits as one file
// at a time: same folders (with their "(2)"), lines, message and status.
TEST_P(CliJobsTest, ListGivesWhatOneFileAtATimeGives)
{
    const JobsCase& c = GetParam();
    // With the clock fixed, the timestamped folder names are the same in both runs, so the two
    // trees can be compared name for name.
    SetSaveClock([] { return std::int64_t{1797241625}; });
    fs::create_directories(dir / "x");
    fs::create_directories(dir / "y");
    const fs::path bad = dir / "bad.pdf";
    testpdf::Write(bad, "nothing\n");
    // Two sources named r.pdf in different folders force a "(2)" name. bad.pdf is not a PDF and
    // gone.pdf does not exist, so the list mixes successes with failures and must exit 3.
    const std::vector<std::string> files = {Pdf("x/r.pdf", 2, 1).string(), bad.string(), Pdf("y/r.pdf", 1, 0).string(),
                                            (dir / "gone.pdf").string(), Pdf("b.pdf", 3, 1).string()};
    auto run = [&](const fs::path& into, const std::vector<std::string>& jobs, std::string& printed) {
        fs::create_directories(into);
        std::vector<std::string> args = {"--mode", c.mode, "--dest", into.string(), "--images"};
        args.insert(args.end(), jobs.begin(), jobs.end());
        args.insert(args.end(), files.begin(), files.end());
        const int status = Repair(args);
        // Joining stdout and stderr with "|" makes a line that moved from one stream to the other
        // show up as a difference.
        printed = out + "|" + err;
        // The two runs write into different folders, so every occurrence of the destination is
        // replaced by DEST before the texts are compared. Each search starts again from the
        // beginning, which works because DEST never contains the path.
        for (std::size_t at; (at = printed.find(into.string())) != std::string::npos;)
            printed.replace(at, into.string().size(), "DEST");
        return status;
    };
    std::string one, many;
    // The reference run saves one file at a time.
    const int oneStatus = run(dir / "one", {"--jobs", "1"}, one);
    const int manyStatus = run(dir / "many", std::vector<std::string>(c.jobs.begin(), c.jobs.end()), many);
    EXPECT_EQ(oneStatus, 3);
    EXPECT_EQ(manyStatus, oneStatus);
    EXPECT_EQ(many, one);
    // Both r.pdf sources get the same timestamped name, so one folder takes the "(2)" suffix. The
    // many-jobs run must pick the same one.
    EXPECT_NE(one.find("DEST/DEC-14-2026(09-47-05-AM)R.PDF(2)/r.pdf"), std::string::npos) << one;
    EXPECT_EQ(testpdf::List(dir / "many"), testpdf::List(dir / "one"));
    for (const std::string& folder : testpdf::List(dir / "one"))
        EXPECT_EQ(testpdf::List(dir / "many" / folder), testpdf::List(dir / "one" / folder)) << folder;
}

// default_is_the_cores passes no --jobs word at all.
INSTANTIATE_TEST_SUITE_P(Cases, CliJobsTest,
                         ::testing::Values(JobsCase{"standard_two", "standard", {"--jobs", "2"}},
                                           JobsCase{"advanced_three", "advanced", {"--jobs=3"}},
                                           JobsCase{"short_option", "standard", {"-j", "4"}},
                                           JobsCase{"default_is_the_cores", "advanced", {}}),
                         [](const ::testing::TestParamInfo<JobsCase>& info) { return std::string(info.param.name); });

TEST_F(CliTest, PreviewWritesNumberedThumbnailsAndPrintsTheCount)
{
    const fs::path a = Pdf("a.pdf", 3, 2);
    const fs::path thumbs = dir / "thumbs";
    EXPECT_EQ(Preview({"--mode", "advanced", "--thumbnails", thumbs.string(), "--quiet", a.string()}), 0) << err;
    // The total is printed even with --quiet, and the thumbnails are numbered from Image0 with one
    // file per image counted.
    EXPECT_EQ(out, "Total images found: 5\n");
    EXPECT_EQ(testpdf::List(thumbs), (std::vector<std::string>{"Image0.png", "Image1.png", "Image2.png", "Image3.png",
                                                               "Image4.png"}));
}

TEST_F(CliTest, PreviewWithoutThumbnailsOrInputFails)
{
    const fs::path thumbs = dir / "thumbs";
    const fs::path text = dir / "notes.txt";
    testpdf::Write(text, "no pdf here\n");
    // Advanced Mode: engine B finds nothing, engine A's scan finds nothing, so
    // there is nothing to salvage either.
    EXPECT_EQ(Preview({"--mode", "advanced", "--thumbnails", thumbs.string(), text.string()}), 1);
    // A file that yields nothing still prints the count line with 0, exits 1 and writes no
    // thumbnail.
    EXPECT_EQ(out, "Total images found: 0\n");
    EXPECT_TRUE(testpdf::List(thumbs).empty());
    // A missing input is a failure of the run (1), not a usage error.
    EXPECT_EQ(Preview({"--mode", "standard", "--thumbnails", thumbs.string(), (dir / "gone.pdf").string()}), 1);
    // Leaving out --thumbnails, the input or --mode is each a usage error (2).
    EXPECT_EQ(Preview({"--mode", "standard", text.string()}), 2);
    EXPECT_EQ(Preview({"--mode", "standard", "--thumbnails", thumbs.string()}), 2);
    EXPECT_EQ(Preview({"--thumbnails", thumbs.string(), text.string()}), 2);
}

}  // namespace
}  // namespace kavero
