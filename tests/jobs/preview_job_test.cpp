// The preview job through a recording page: the visible order of control
// changes, the thumbnails, the work files, Stop, and the salvage fallback.

#include "jobs/preview_job.h"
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

const std::string kScan = "text 1011 Please wait while scanning....";
const std::string kRepair = "text 1011 Please wait while pdf file is repairing....";
const std::string kExtract = "text 1011 Please wait while images are extracting....";

// The start sequence of both bodies, after the list was emptied.
const std::vector<std::string> kStart = {"list-clear 1015", "thumbs-clear", "hide 1017", "hide 1036", "show 1027",
                                         "show 1011",       "hide 1008",    "show 1033", "disable 1009"};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Thumbnail step over a file with 3 pages and 2 images: the object range
// depends on the repaired file, hence the wildcard.
const std::vector<std::string> kThreePagesTwoImages = {
    kExtract, "range 1027 0 3", "thumb-add 0", "thumb-add 1", "thumb-add 2", "range 1027 0 *",
    "thumb-add 3", "thumb-add 4", "attach 1015", "range 1027 0 5", "insert 1015 0 Image0 0",
    "insert 1015 1 Image1 1", "insert 1015 2 Image2 2", "insert 1015 3 Image3 3", "insert 1015 4 Image4 4"};

const std::vector<std::string> kEndWithFive = {"hide 1027", "hide 1011", "hide 1033", "show 1008",
                                               "show 1017", "show 1036", "text 1036 5", "enable 1009"};
const std::vector<std::string> kEndEmpty = {"hide 1027", "hide 1011", "hide 1033", "show 1008", "enable 1009"};

class PreviewJobTest : public ::testing::Test {
protected:
    void SetUp() override { RunState().m_nProcessRunning.store(0); }

    PreviewJobInput Input(int mode, const fs::path& source) const
    {
        PreviewJobInput input;
        input.m_strSourceFile = source;
        input.m_nMode = mode;
        input.m_strWorkFolder = work;  // without separator: the job adds it
        return input;
    }
    fs::path Source(const testpdf::Layout& layout, const std::string& name = "in.pdf")
    {
        const fs::path path = dir / name;
        testpdf::Write(path, testpdf::Build(layout));
        return path;
    }
    std::vector<std::string> WorkFiles() const { return testpdf::List(work); }
    int CountTmpPdf() const
    {
        int n = 0;
        for (const std::string& name : WorkFiles()) n += name.rfind("Tmp", 0) == 0 && fs::path(name).extension() == ".pdf";
        return n;
    }

    TempFolder dir{"preview"};
    fs::path work = dir.path() / "work";
    RecorderPage page;
    PreviewJobOutput output;

    void SetUpWork() { fs::create_directories(work); }
};

// The end sequence: the count labels show (with the number) exactly when the
// list has items; the viewer command is enabled in either case.
void ExpectEndAgreesWithList(const std::vector<std::string>& events, std::size_t items)
{
    std::vector<std::string> end = kEndEmpty;
    if (items > 0)
        end = {"hide 1027", "hide 1011", "hide 1033", "show 1008", "show 1017", "show 1036",
               "text 1036 " + std::to_string(items), "enable 1009"};
    ASSERT_GE(events.size(), end.size());
    EXPECT_EQ(std::vector<std::string>(events.end() - static_cast<long>(end.size()), events.end()), end);
}

void ExpectFramed(const QImage& image, bool framed, int index)
{
    const bool corner = image.pixel(0, 0) == 0xFF000000u && image.pixel(199, 199) == 0xFF000000u &&
                        image.pixel(0, 120) == 0xFF000000u && image.pixel(120, 199) == 0xFF000000u;
    EXPECT_EQ(corner, framed) << "thumbnail " << index;
}

TEST_F(PreviewJobTest, StandardModeThreePagesTwoImagesGivesFiveThumbnailsFirstThreeFramed)
{
    SetUpWork();
    const fs::path source = Source({.pages = 3, .images = 2});
    const std::string before = testpdf::Read(source);
    EXPECT_EQ(PreviewThreadProc(page, Input(1, source), output), 1);

    std::string why;
    EXPECT_TRUE(Matches(page.Structure(),
                        Concat({kStart, {"range 1027 0 1000", kScan, kRepair}, kThreePagesTwoImages, kEndWithFive}),
                        &why))
        << why;
    const std::vector<QImage> thumbs = page.Thumbnails();
    ASSERT_EQ(thumbs.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(thumbs[i].size(), QSize(200, 200));
        ExpectFramed(thumbs[i], i < 3, i);
    }
    EXPECT_EQ(page.Text(IDC_PREVIEW_COUNT), "5");
    EXPECT_EQ(RunState().m_nProcessRunning.load(), 0);
    // The first repaired copy stays in mode 1, beside the preview work file;
    // the scratch image is gone.
    EXPECT_EQ(output.m_strPreviewFile, work / kPreviewFileName);
    EXPECT_TRUE(fs::is_regular_file(work / kPreviewFileName));
    EXPECT_EQ(CountTmpPdf(), 1);
    EXPECT_FALSE(fs::exists(work / kScratchImageName));
    EXPECT_EQ(testpdf::Read(source), before) << "the source is never written";
}

TEST_F(PreviewJobTest, AdvancedModeDeletesTheFirstCopyAndKeepsThePreviewFile)
{
    SetUpWork();
    const fs::path source = Source({.pages = 3, .images = 2});
    PreviewThreadProc(page, Input(2, source), output);

    std::string why;
    EXPECT_TRUE(Matches(page.Structure(),
                        Concat({kStart, {"range 1027 0 1000", kRepair}, kThreePagesTwoImages, kEndWithFive}), &why))
        << why;
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{kPreviewFileName});
    EXPECT_EQ(output.m_strPreviewFile, work / kPreviewFileName);
}

TEST_F(PreviewJobTest, StopDuringTheScanSkipsRepairAndFallback)
{
    SetUpWork();
    // Many short lines, so that the scan reports progress before it ends.
    std::string bytes = testpdf::Build({.pages = 1, .images = 1});
    for (int i = 0; i < 20000; ++i) bytes += "%\n";
    const fs::path source = dir / "long.pdf";
    testpdf::Write(source, bytes);
    page.onEvent = [](const std::string& event) {
        if (event.rfind("engine-pos ", 0) == 0) RunState().m_nProcessRunning.store(0);  // Stop confirmed
    };
    PreviewThreadProc(page, Input(1, source), output);

    std::string why;
    EXPECT_TRUE(Matches(page.Structure(), Concat({kStart, {"range 1027 0 1000", kScan}, kEndEmpty}), &why)) << why;
    EXPECT_GT(page.EngineMessages(), 0);
    EXPECT_TRUE(page.Items().empty());
    EXPECT_TRUE(output.m_strPreviewFile.empty());
    EXPECT_TRUE(WorkFiles().empty()) << "no repair and no salvage file";
}

TEST_F(PreviewJobTest, CopyWithoutPagesOrImagesRunsTheFallback)
{
    SetUpWork();
    const fs::path source = Source({.pages = 0, .images = 0});
    PreviewThreadProc(page, Input(1, source), output);

    // The repaired copy opens and yields nothing; then the salvage file is
    // written and examined. (What the library makes of the salvage file, whose
    // only kid is object 1, is its own affair: the end only has to agree with
    // the list.)
    const std::vector<std::string> events = page.Structure();
    const std::vector<std::string> expected = Concat({kStart, {"range 1027 0 1000", kScan, kRepair, kExtract,
                                                               "range 1027 0 *", "attach 1015", "range 1027 0 0"}});
    std::vector<std::string> head(events.begin(), events.begin() + std::min(events.size(), expected.size()));
    std::string why;
    EXPECT_TRUE(Matches(head, expected, &why)) << why;
    EXPECT_EQ(CountTmpPdf(), 2) << "the repaired copy and the salvage file";
    ExpectEndAgreesWithList(events, page.Items().size());
}

TEST_F(PreviewJobTest, RepairedCopyWithoutThumbnailsFallsBackToTheSalvageFile)
{
    SetUpWork();
    const fs::path source = dir / "salvage.pdf";
    testpdf::Write(source, testpdf::BuildSalvageOnly());
    PreviewThreadProc(page, Input(1, source), output);

    // The repaired copy does not open (no thumbnail step shows); the salvage
    // file gives 6 framed page thumbnails and the 2 images.
    std::vector<std::string> thumbnails = {kExtract, "range 1027 0 6"};
    for (int i = 0; i < 6; ++i) thumbnails.push_back("thumb-add " + std::to_string(i));
    thumbnails.insert(thumbnails.end(), {"range 1027 0 *", "thumb-add 6", "thumb-add 7", "attach 1015", "range 1027 0 8"});
    for (int i = 0; i < 8; ++i)
        thumbnails.push_back("insert 1015 " + std::to_string(i) + " Image" + std::to_string(i) + " " + std::to_string(i));
    std::string why;
    EXPECT_TRUE(Matches(page.Structure(),
                        Concat({kStart, {"range 1027 0 1000", kScan, kRepair}, thumbnails,
                                {"hide 1027", "hide 1011", "hide 1033", "show 1008", "show 1017", "show 1036",
                                 "text 1036 8", "enable 1009"}}),
                        &why))
        << why;
    EXPECT_EQ(CountTmpPdf(), 2) << "the repaired copy and the salvage file";
    EXPECT_EQ(output.m_strPreviewFile, work / kPreviewFileName) << "the first repair itself succeeded";
}

TEST_F(PreviewJobTest, NotAPdfGetsNoRepairButTheSalvageAndStillEnablesTheViewerCommand)
{
    SetUpWork();
    const fs::path source = dir / "notes.txt";
    testpdf::Write(source, "just some text\nwith lines\n");
    output.m_strPreviewFile = "/earlier/run/PreviewTmp.pdf";
    PreviewThreadProc(page, Input(1, source), output);

    const std::vector<std::string> events = page.Structure();
    EXPECT_EQ(std::count(events.begin(), events.end(), kRepair), 0) << "a failed scan leads to no repair";
    // The fallback still salvages on the engine whose scan failed.
    EXPECT_EQ(CountTmpPdf(), 1);
    EXPECT_EQ(output.m_strPreviewFile, fs::path("/earlier/run/PreviewTmp.pdf")) << "kept from the earlier run";
    ExpectEndAgreesWithList(events, page.Items().size());
}

TEST_F(PreviewJobTest, NothingFoundLeavesTheCountHiddenAndStillEnablesTheViewerCommand)
{
    SetUpWork();
    const fs::path source = dir / "missing.pdf";  // neither engine can read it
    PreviewThreadProc(page, Input(2, source), output);
    EXPECT_TRUE(page.Items().empty());
    EXPECT_TRUE(output.m_strPreviewFile.empty());
    // Engine B fails, engine A's scan fails: no salvage in this mode.
    EXPECT_TRUE(WorkFiles().empty());
    std::string why;
    EXPECT_TRUE(Matches(page.Structure(),
                        Concat({kStart, {"range 1027 0 1000", kRepair, "range 1027 0 1000", kScan}, kEndEmpty}), &why))
        << why;
}

TEST_F(PreviewJobTest, SecondRunStartsFromAnEmptyList)
{
    SetUpWork();
    const fs::path source = Source({.pages = 2, .images = 1});
    PreviewThreadProc(page, Input(1, source), output);
    ASSERT_EQ(page.Items().size(), 3u);
    PreviewThreadProc(page, Input(1, source), output);
    EXPECT_EQ(page.Items().size(), 3u);
    EXPECT_EQ(page.Thumbnails().size(), 3u);
    EXPECT_EQ(page.Text(IDC_PREVIEW_COUNT), "3");
}

TEST_F(PreviewJobTest, StopDuringThumbnailsShowsOnlyNamedItems)
{
    SetUpWork();
    const fs::path source = Source({.pages = 4, .images = 1});
    page.onEvent = [](const std::string& event) {
        if (event == "thumb-add 1") RunState().m_nProcessRunning.store(0);
    };
    PreviewThreadProc(page, Input(1, source), output);
    // Two thumbnails were made, but the naming loop ran no more: the list and
    // the count agree, and nothing is shown as a count.
    EXPECT_EQ(page.Thumbnails().size(), 2u);
    EXPECT_TRUE(page.Items().empty());
    const std::vector<std::string> events = page.Structure();
    EXPECT_EQ(std::vector<std::string>(events.end() - static_cast<long>(kEndEmpty.size()), events.end()), kEndEmpty);
}

TEST_F(PreviewJobTest, MissingWorkFolderGivesNoThumbnailsAndNoCrash)
{
    // The work folder vanished: no work file can be made.
    const fs::path source = Source({.pages = 1, .images = 0});
    PreviewThreadProc(page, Input(1, source), output);
    EXPECT_TRUE(page.Items().empty());
    EXPECT_EQ(RunState().m_nProcessRunning.load(), 0);
}

}  // namespace
}  // namespace kavero
