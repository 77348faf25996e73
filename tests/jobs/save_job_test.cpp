// SPDX-License-Identifier: AGPL-3.0-or-later
// The save job for one file through a recording page: the visible order,
// the output folder and file, the final messages, extraction, and the
// source that is never written.

#include "jobs/save_job.h"
#include "jobs/source_check.h"
#include "platform/run_state.h"
#include "recorder_page.h"
#include "test_pdf.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>

namespace kavero {
namespace {

namespace fs = std::filesystem;
using testpage::Matches;
using testpage::RecorderPage;
using testpdf::TempFolder;

// SetUp installs this fixed time as the save clock, so every run in a test names its output folder
// kFolderName.
constexpr std::int64_t kDec14Morning = 1797241625;  // 2026-12-14 09:47:05 UTC
const std::string kFolderName = "DEC-14-2026(09-47-05-AM)IN.PDF";
// This is the recorded form of the completion box. kSuccess.substr(8) strips the eight characters
// of "message " to give the box text itself.
const std::string kSuccess = "message Recovery for selected PDF file has been completed successfully.";

// The control changes the job makes when it starts, in the order Matches expects them.
const std::vector<std::string> kBegin = {"show 1027",    "show 1013",    "range 1027 0 1000", "show 1009",
                                         "hide 1034",    "disable 1000", "disable 1001",      "disable 1012",
                                         "disable 1011", "disable 1016"};
// The end state when output goes to the chosen destination: each control disabled in kBegin is
// enabled again, and the shown and hidden ones swap back.
const std::vector<std::string> kEnd = {"hide 1027",   "hide 1013",   "hide 1009",   "show 1034",
                                       "enable 1000", "enable 1001", "enable 1012", "enable 1011",
                                       "enable 1016"};
// Same as kEnd except that 1011 and 1016 stay disabled, the end state when the output goes beside
// the source.
const std::vector<std::string> kEndBeside = {"hide 1027",   "hide 1013",   "hide 1009",    "show 1034",
                                             "enable 1000", "enable 1001", "enable 1012",  "disable 1011",
                                             "disable 1016"};
// Status texts shown in Standard Mode before scanning and before repairing; the Advanced Mode test
// expects neither.
const std::string kScanText = "text 1013 Please wait while pdf file is scanning....";
const std::string kRepairText = "text 1013 Please wait while pdf file is repairing....";

// Joins the parts into one expected list, keeping the order of the parts and of their lines.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class SaveJobTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stop is simulated by storing 0 here, so it is reset to keep a stop from an earlier test
        // from leaking in. The standard test also checks the job leaves it at 0.
        RunState().m_nProcessRunning.store(0);
        // A fixed clock makes the time-stamped output folder equal kFolderName in every run of a
        // test.
        SetSaveClock([] { return kDec14Morning; });
        fs::create_directories(out);
        fs::create_directories(in);
        source = in / "in.pdf";
        // Three pages and two images: the extraction test relies on both counts.
        testpdf::Write(source, testpdf::Build({.pages = 3, .images = 2}));
    }
    void TearDown() override { SetSaveClock({}); }

    SaveJobInput Input(int mode) const
    {
        SaveJobInput input;
        input.m_strSourceFile = source;
        // The tests call mode 1 Standard Mode and mode 2 Advanced Mode.
        input.m_nMode = mode;
        input.m_nPageSelectionKind = 1;
        input.m_strDestination = out.string();  // no trailing separator
        return input;
    }

    // This must be declared before out and in, which are initialised from dir.path(). Members
    // initialise in declaration order, so moving it below them would use an unconstructed folder.
    TempFolder dir{"save"};
    fs::path out = dir.path() / "Out";
    fs::path in = dir.path() / "in";
    fs::path source;
    // page and summary are shared by a test's runs. The looping tests make a new RecorderPage per
    // case so events and boxes do not mix.
    RecorderPage page;
    SaveRunSummary summary;
};

TEST_F(SaveJobTest, StandardModeWritesIntoATimeStampedFolderAndReportsSuccess)
{
    const std::string before = testpdf::Read(source);
    EXPECT_EQ(SaveThreadProc(page, Input(1), &summary), 1);

    std::string why;
    // Structure drops progress positions, so the expected list holds only visible changes. The
    // range is set a second time after kBegin, before the scan text.
    EXPECT_TRUE(Matches(page.Structure(),
                        Concat({kBegin, {"range 1027 0 1000", kScanText, kRepairText}, kEnd, {kSuccess}}), &why))
        << why;
    const fs::path output = out / kFolderName / "in.pdf";
    ASSERT_TRUE(fs::is_regular_file(output));
    EXPECT_EQ(testpdf::Read(output).rfind("%PDF-1.4", 0), 0u);
    EXPECT_EQ(testpdf::List(out), std::vector<std::string>{kFolderName}) << "destination kept in its own case";
    // The source bytes must be unchanged after the run.
    EXPECT_EQ(testpdf::Read(source), before);
    EXPECT_EQ(summary.Recovered(), 1);
    EXPECT_EQ(RunState().m_nProcessRunning.load(), 0);
}

TEST_F(SaveJobTest, AdvancedModeLeavesTheStatusLabelWithoutText)
{
    SaveThreadProc(page, Input(2), &summary);
    std::string why;
    // Advanced Mode sets the range again but writes no scan or repair status text.
    EXPECT_TRUE(Matches(page.Structure(), Concat({kBegin, {"range 1027 0 1000"}, kEnd, {kSuccess}}), &why)) << why;
    EXPECT_TRUE(fs::is_regular_file(out / kFolderName / "in.pdf"));
}

TEST_F(SaveJobTest, BesideSourceIgnoresTheDestinationAndKeepsBrowseDisabled)
{
    SaveJobInput input = Input(1);
    input.m_bBesideSource = true;
    // The destination is cleared to show it is not used when the output goes beside the source.
    // Without m_bBesideSource the same empty destination fails (see
    // EmptyDestinationIsAFailureNotTheRootFolder).
    input.m_strDestination.clear();
    SaveThreadProc(page, input, &summary);
    std::string why;
    EXPECT_TRUE(Matches(page.Structure(),
                        Concat({kBegin, {"range 1027 0 1000", kScanText, kRepairText}, kEndBeside, {kSuccess}}), &why))
        << why;
    // The output folder is created next to the source, inside in, and Out stays empty.
    EXPECT_TRUE(fs::is_regular_file(in / kFolderName / "in.pdf"));
    EXPECT_TRUE(testpdf::List(out).empty());
}

TEST_F(SaveJobTest, FailedRepairSaysWhichFileFailedAndNeverClaimsSuccess)
{
    testpdf::Write(source, std::string(5000, '\n'));  // no object at all
    SaveThreadProc(page, Input(1), &summary);
    const std::vector<std::string> messages = page.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Recovery of the PDF file \"in.pdf\" failed", 0), 0u) << messages[0];
    EXPECT_EQ(page.Warnings(), messages) << "a failure is said with a warning icon";
    EXPECT_EQ(summary.Failed(), 1);
    // No partial output that could pass for a result, and no empty folder.
    EXPECT_FALSE(fs::exists(out / kFolderName));
    EXPECT_TRUE(testpdf::List(out).empty());
    const std::vector<std::string> events = page.Structure();
    // The failure comes before the repairing status is ever shown.
    EXPECT_EQ(std::count(events.begin(), events.end(), kRepairText), 0);
}

TEST_F(SaveJobTest, StopDuringTheScanSkipsTheRepairAndSaysSo)
{
    std::string bytes = testpdf::Build({.pages = 1});
    for (int i = 0; i < 20000; ++i) bytes += "%\n";
    testpdf::Write(source, bytes);
    // Stop is pressed at the first progress position reported from inside SendMessage. The
    // expected events show this happens after the scan text and before any repair text.
    page.onEvent = [](const std::string& event) {
        if (event.rfind("engine-pos ", 0) == 0) RunState().m_nProcessRunning.store(0);
    };
    SaveThreadProc(page, Input(1), &summary);
    std::string why;
    EXPECT_TRUE(Matches(page.Structure(),
                        Concat({kBegin, {"range 1027 0 1000", kScanText}, kEnd,
                                {"warning Recovery of the PDF file \"in.pdf\" was stopped; no repaired file was saved."}}),
                        &why))
        << why;
    // After the stop, the run goes from the scan text straight to the end state and a warning.
    EXPECT_FALSE(fs::exists(out / kFolderName)) << "the run's empty folder is removed";
    EXPECT_EQ(summary.NotFinished(), 1);
}

TEST_F(SaveJobTest, OutputThatWouldReplaceTheSourceIsRefused)
{
    // The source sits exactly where its output would go.
    fs::create_directories(out / kFolderName);
    // The destination out, plus kFolderName from the fixed clock, plus the source name in.pdf
    // gives this very path, so the run's output would overwrite its input.
    const fs::path trap = out / kFolderName / "in.pdf";
    fs::copy_file(source, trap);
    const std::string before = testpdf::Read(trap);
    SaveJobInput input = Input(1);
    input.m_strSourceFile = trap;
    SaveThreadProc(page, input, &summary);
    // The file must keep its bytes, and exactly one box must explain the refusal.
    EXPECT_EQ(testpdf::Read(trap), before);
    ASSERT_EQ(page.Messages().size(), 1u);
    EXPECT_NE(page.Messages()[0].find("would replace the source file"), std::string::npos) << page.Messages()[0];
}

// A destination that cannot take the new folder is a saving failure, said
// as such (the folder, not the file, is at fault), in both modes.
TEST_F(SaveJobTest, DestinationThatCannotBeWrittenIsSaidToBeTheFolders)
{
    // A regular file where a folder is wanted, used both as the destination itself and as the
    // parent of one.
    const fs::path blocker = dir.path() / "plain-file";
    testpdf::Write(blocker, "x");
    const struct {
        const char* name;
        fs::path destination;
    } cases[] = {
        {"a file, not a folder", blocker},
        {"a folder below a file", blocker / "sub"},
    };
    // summary is reused by all four runs, so the size-1 check also requires each SaveThreadProc
    // call to start it afresh.
    for (int mode : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            // A new recorder for each run limits Warnings() to that run's single box.
            RecorderPage recorder;
            SaveJobInput input = Input(mode);
            input.m_strDestination = c.destination.string();
            SaveThreadProc(recorder, input, &summary);
            ASSERT_EQ(summary.m_vecFiles.size(), 1u);
            const FileSaveResult& file = summary.m_vecFiles[0];
            EXPECT_EQ(file.m_status, FileSaveResult::Status::Failed);
            // The flag and m_strFolder must point at the destination, not at the source file.
            EXPECT_TRUE(file.m_bFolderNotWritable);
            EXPECT_EQ(file.m_strFolder, c.destination);
            ASSERT_EQ(recorder.Warnings().size(), 1u);
            const std::string text = recorder.Warnings()[0];
            // Only the start of the text up to the opening parenthesis is fixed. Beyond that, only
            // "Choose another folder." is required somewhere in it.
            EXPECT_EQ(text.rfind("The repaired PDF file could not be saved: the folder \"" + c.destination.string() +
                                     "\" cannot be written (",
                                 0),
                      0u)
                << text;
            EXPECT_NE(text.find("Choose another folder."), std::string::npos) << text;
        }
    }
}

// The input check before either engine: the same input gets the same
// reason in both modes.
TEST_F(SaveJobTest, UnreadableInputGetsTheSameReasonInBothModes)
{
    const struct {
        const char* name;
        std::string bytes;
        bool folder;
        const char* reason;
    } cases[] = {
        {"empty file", "", false, "the file is empty"},
        {"PNG named .pdf", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10", 20), false, "not a PDF file"},
        {"JPEG named .pdf", "\xFF\xD8\xFF\xE0\0\x10JFIF", false, "not a PDF file"},
        {"ZIP named .pdf", std::string("PK\x03\x04\x14\0\0\0", 8), false, "not a PDF file"},
        {"folder", "", true, "the path names a folder, not a file"},
    };
    for (const auto& c : cases) {
        // Indexed by mode - 1, so mode 1 fills reasons[0] and mode 2 fills reasons[1].
        std::string reasons[2];
        for (int mode : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            // Each mode gets its own file, for example "empty file-2.pdf", so the second run never
            // sees the first run's input.
            const fs::path bad = in / (std::string(c.name) + "-" + std::to_string(mode) + ".pdf");
            if (c.folder)
                fs::create_directories(bad);
            else
                testpdf::Write(bad, c.bytes);
            SaveJobInput input = Input(mode);
            input.m_strSourceFile = bad;
            RecorderPage recorder;
            SaveThreadProc(recorder, input, &summary);
            ASSERT_EQ(summary.m_vecFiles.size(), 1u);
            reasons[mode - 1] = summary.m_vecFiles[0].m_strReason;
            EXPECT_EQ(summary.m_vecFiles[0].m_strReason, c.reason);
            // The check runs before any output folder is made, so Out stays empty.
            EXPECT_EQ(testpdf::List(out), std::vector<std::string>{}) << "no folder for a file that cannot be read";
        }
        EXPECT_EQ(reasons[0], reasons[1]) << c.name;
    }
}

TEST(SourceCheck, DamagedPdfsStillReachTheEngines)
{
    const struct {
        const char* name;
        std::string head;
        bool other;
    } cases[] = {
        {"PDF header", "%PDF-1.7\n1 0 obj", false},
        {"no header, objects", "1 0 obj\n<<>>\nendobj\n", false},
        {"junk before the header", "\x89PNG\r\n\x1A\n%PDF-1.4\n", false},
        {"PNG signature then objects", "\x89PNG\r\n\x1A\n garbage 4 0 obj <<>> endobj", false},
        {"plain text", "hello", false},
        {"PNG", "\x89PNG\r\n\x1A\nIHDR", true},
        {"GIF", "GIF89a....", true},
        {"MP4", std::string("\0\0\0\x18" "ftypmp42", 12), true},
    };
    // Only the cases marked other may be flagged. Headerless PDFs, junk before a header, objects
    // after another format's start and plain text all stay false, so the engines still get to try
    // them.
    for (const auto& c : cases) EXPECT_EQ(LooksLikeAnotherFormat(c.head), c.other) << c.name;
}

TEST_F(SaveJobTest, EmptyDestinationIsAFailureNotTheRootFolder)
{
    SaveJobInput input = Input(1);
    // An empty destination is not treated as beside-source; only m_bBesideSource turns that on.
    input.m_strDestination.clear();
    SaveThreadProc(page, input, &summary);
    ASSERT_EQ(page.Messages().size(), 1u);
    EXPECT_NE(page.Messages()[0].find("no destination folder"), std::string::npos);
}

TEST_F(SaveJobTest, TwoSavesInTheSameSecondShareTheFolder)
{
    SaveThreadProc(page, Input(1), &summary);
    SaveThreadProc(page, Input(2), &summary);
    EXPECT_EQ(testpdf::List(out), std::vector<std::string>{kFolderName});
    // Both runs see the same fixed clock, so the second lands in the first one's folder. A
    // Recovered() of 1 after two successful runs shows summary holds only the last run.
    EXPECT_EQ(summary.Recovered(), 1);
}

TEST_F(SaveJobTest, ExtractedImagesAndTextGoIntoTheOutputFolder)
{
    SaveJobInput input = Input(1);
    input.m_bSaveImages = true;
    input.m_bSaveText = true;
    SaveThreadProc(page, input, &summary);

    const fs::path folder = out / kFolderName;
    // Objects 4 and 5 are the images of the built file.
    EXPECT_EQ(testpdf::List(folder / "images"), (std::vector<std::string>{"img-0004.png", "img-0005.png"}));
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString((folder / "images" / "img-0004.png").string())));
    EXPECT_EQ(image.size(), QSize(16, 16));
    const std::string text = testpdf::Read(folder / "in.txt");
    const std::size_t p1 = text.find("Page 1"), p2 = text.find("Page 2"), p3 = text.find("Page 3");
    ASSERT_NE(p1, std::string::npos) << text;
    EXPECT_LT(p1, p2);
    EXPECT_LT(p2, p3);
    // Three pages give three form feeds, and p1 < p2 < p3 keeps the page order.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3) << "one form feed after each page";
    ASSERT_EQ(page.Messages().size(), 1u);
    EXPECT_EQ(page.Messages()[0], kSuccess.substr(8));
    EXPECT_EQ(summary.m_vecFiles[0].m_nImagesSaved, 2);
    EXPECT_TRUE(summary.m_vecFiles[0].m_bTextSaved);
    // Text returns "" both when the status text was cleared and when it was never set.
    EXPECT_EQ(page.Text(IDC_SAVE_STATUS), "") << "no extraction text left for the next file";
}

TEST_F(SaveJobTest, SaveJobRunsOnItsWorkerAndReportsItsEndAfterTheMessage)
{
    CSaveJob job;
    std::vector<std::string> eventsAtEnd;
    // The callback runs when the job ends and snapshots the events, so the test can check the
    // completion box was already recorded.
    ASSERT_TRUE(job.Start(page, Input(1), [&] { eventsAtEnd = page.Events(); }));
    // Join waits for the worker, so eventsAtEnd is read only after the callback has written it.
    job.Join();
    EXPECT_FALSE(job.IsRunning());
    ASSERT_FALSE(eventsAtEnd.empty());
    EXPECT_EQ(eventsAtEnd.back(), kSuccess) << "the end notice comes after the job's last control change";
    EXPECT_EQ(job.LastSummary().Recovered(), 1);
    EXPECT_EQ(job.LastSummary().m_strMessage, kSuccess.substr(8));
}

// The page tree's only kid is the font, which is no page.
std::string EmptyKids(std::string bytes)
{
    const std::string kids = "/Kids[]/Count 0";
    const std::size_t at = bytes.find(kids);
    // Only the first occurrence is replaced. If the built bytes lack this exact text, they are
    // returned unchanged.
    if (at != std::string::npos) bytes.replace(at, kids.size(), "/Kids[3 0 R]/Count 1");
    return bytes;
}

// A repair that writes a file without a page has recovered nothing: it is a
// failure, said with a warning naming the file, and leaves neither the file
// nor its empty folder.
TEST_F(SaveJobTest, RepairThatRecoversNoPageFailsAndLeavesNothing)
{
    const struct {
        const char* name;
        std::string bytes;
        int mode;
    } cases[] = {
        {"no page object, Standard Mode", testpdf::Build({.pages = 0, .images = 1}), 1},
        {"page tree without pages, Standard Mode", EmptyKids(testpdf::Build({.pages = 0, .images = 0})), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Out is emptied for each case so the empty-listing check covers only this run.
        fs::remove_all(out);
        fs::create_directories(out);
        testpdf::Write(source, c.bytes);
        RecorderPage recorder;
        SaveRunSummary result;
        SaveThreadProc(recorder, Input(c.mode), &result);
        ASSERT_EQ(result.m_vecFiles.size(), 1u);
        EXPECT_EQ(result.m_vecFiles[0].m_status, FileSaveResult::Status::Failed);
        EXPECT_TRUE(result.m_vecFiles[0].m_bNoPage);
        EXPECT_EQ(recorder.Warnings(),
                  std::vector<std::string>{"No page could be recovered from '" + source.string() + "'."});
        EXPECT_TRUE(testpdf::List(out).empty()) << "neither the output nor its folder stays";
    }
}

TEST_F(SaveJobTest, RepairThatRecoversNoPageStillSavesItsImagesWhenAsked)
{
    testpdf::Write(source, testpdf::Build({.pages = 0, .images = 2}));
    SaveJobInput input = Input(1);
    input.m_bSaveImages = true;
    input.m_bSaveText = true;
    SaveThreadProc(page, input, &summary);
    EXPECT_EQ(summary.Failed(), 1);
    // The run is still a failure, yet the images folder stays; neither the PDF nor a text file is
    // written.
    EXPECT_EQ(testpdf::List(out / kFolderName), std::vector<std::string>{"images"}) << "no PDF file, no text file";
    EXPECT_EQ(testpdf::List(out / kFolderName / "images").size(), 2u);
    ASSERT_EQ(page.Warnings().size(), 1u);
    // The no-page warning gains a second line with the image count and the images folder.
    EXPECT_EQ(page.Warnings()[0], "No page could be recovered from '" + source.string() + "'.\n2 images were saved in \"" +
                                      (out / kFolderName / "images").string() + "\".");
}

// Stop while the images are saved: the repaired file stays (the repair is
// done), and the text that was asked for is said not to be written.
TEST_F(SaveJobTest, StopDuringExtractionSaysWhatWasNotSaved)
{
    const struct {
        const char* name;
        const char* stopAt;  // the status text at which Stop is confirmed
        bool textWritten;
    } cases[] = {
        {"stop while images are saved", "text 1013 Please wait while images are extracting....", false},
        {"stop while text is read", "text 1013 Please wait while text is extracting....", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out);
        fs::create_directories(out);
        RecorderPage recorder;
        const std::string stopAt = c.stopAt;
        recorder.onEvent = [stopAt](const std::string& event) {
            // Stop is confirmed the moment the status label changes to that stage's text.
            if (event == stopAt) RunState().m_nProcessRunning.store(0);
        };
        SaveJobInput input = Input(1);
        input.m_bSaveImages = true;
        input.m_bSaveText = true;
        SaveThreadProc(recorder, input, &summary);
        const fs::path folder = out / kFolderName;
        EXPECT_TRUE(fs::exists(folder / "in.pdf")) << "the repair was done";
        EXPECT_EQ(fs::exists(folder / "in.txt"), c.textWritten);
        ASSERT_EQ(summary.m_vecFiles.size(), 1u);
        const std::vector<std::string>& notes = summary.m_vecFiles[0].m_vecNotes;
        // The stop is reported both in the file's notes and in the last box shown.
        EXPECT_NE(std::find(notes.begin(), notes.end(), kNoteTextNotSavedStopped), notes.end());
        ASSERT_FALSE(recorder.Messages().empty());
        EXPECT_NE(recorder.Messages().back().find("The extracted text was not saved because the process was stopped."),
                  std::string::npos)
            << recorder.Messages().back();
    }
}

// The images folder exists only with images in it.
TEST_F(SaveJobTest, NoEmptyImagesFolder)
{
    const struct {
        const char* name;
        std::string bytes;
        bool imagesFolder;
    } cases[] = {
        {"pages without images", testpdf::Build({.pages = 2, .images = 0}), false},
        {"pages with images", testpdf::Build({.pages = 1, .images = 1}), true},
    };
    for (int mode : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            fs::remove_all(out);
            fs::create_directories(out);
            testpdf::Write(source, c.bytes);
            SaveJobInput input = Input(mode);
            // Images are asked for but not text, so the folder alone shows whether anything was
            // extracted.
            input.m_bSaveImages = true;
            RecorderPage recorder;
            SaveThreadProc(recorder, input, &summary);
            EXPECT_EQ(fs::exists(out / kFolderName / "images"), c.imagesFolder);
        }
    }
}

// A single file whose preview could not draw every page is no plain success.
TEST_F(SaveJobTest, PagesThePreviewCouldNotDrawAreSaidInTheMessage)
{
    const struct {
        int pages, notDrawn;
        const char* message;  // empty: the plain completion notice
    } cases[] = {
        {3, 0, ""},
        {89, 85, "The repaired PDF file has been saved, but 85 of its 89 pages could not be drawn in the preview; "
                 "they may be blank or incomplete."},
        {3, 1, "The repaired PDF file has been saved, but 1 of its 3 pages could not be drawn in the preview; "
               "it may be blank or incomplete."},
    };
    // Whenever pages were not drawn, the result is a warning whose wording follows the count: 1 of
    // 3 gives "it may be", and 85 of 89 gives "they may be".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notDrawn);
        RecorderPage recorder;
        SaveJobInput input = Input(1);
        input.m_nPreviewPages = c.pages;
        input.m_nPreviewPagesNotDrawn = c.notDrawn;
        SaveThreadProc(recorder, input, &summary);
        // An empty message selects the plain-success case, which is checked as a box rather than
        // as a warning.
        if (*c.message == 0) {
            ASSERT_EQ(recorder.Messages().size(), 1u);
            EXPECT_EQ(recorder.Messages()[0], kSuccess.substr(8));
        } else {
            ASSERT_EQ(recorder.Warnings().size(), 1u);
            EXPECT_EQ(recorder.Warnings()[0], c.message);
        }
    }
}

TEST_F(SaveJobTest, ExtractionIsOnlyTriedAfterASuccessfulRepair)
{
    // Plain text passes the format check (see the "plain text" case in SourceCheck) but cannot be
    // repaired, so no extraction may follow.
    testpdf::Write(source, "not a pdf");
    SaveJobInput input = Input(1);
    input.m_bSaveImages = true;
    input.m_bSaveText = true;
    SaveThreadProc(page, input, &summary);
    EXPECT_FALSE(fs::exists(out / kFolderName / "images"));
    EXPECT_FALSE(fs::exists(out / kFolderName / "in.txt"));
    // Not even the time-stamped folder is left behind.
    EXPECT_FALSE(fs::exists(out / kFolderName));
}

}  // namespace
}  // namespace kavero
