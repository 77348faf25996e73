// SPDX-License-Identifier: AGPL-3.0-or-later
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

// The thumbnail step: each thumbnail is listed as soon as it is made, with
// its item and its tooltip; pages first, then images. The object range
// depends on the repaired file, hence the wildcard.
std::vector<std::string> ThumbnailEvents(int pages, int images)
{
    std::vector<std::string> events = {kExtract, "attach 1015"};
    if (pages > 0) events.push_back("range 1027 0 " + std::to_string(pages));
    int j = 0;
    auto add = [&](const std::string& tip) {
        const std::string n = std::to_string(j);
        events.insert(events.end(), {"thumb-add " + n, "insert 1015 " + n + " Image" + n + " " + n, "tip 1015 " + n + " " + tip});
        ++j;
    };
    for (int i = 1; i <= pages; ++i) add("Page " + std::to_string(i));
    events.push_back("range 1027 0 *");
    for (int k = 1; k <= images; ++k) add("Image " + std::to_string(k));
    return events;
}

const std::vector<std::string> kThreePagesTwoImages = ThumbnailEvents(3, 2);

// The end sequence with thumbnails: the count, Next, and the viewer command
// when the run left a preview work file.
std::vector<std::string> EndWith(const std::string& count, bool viewer = true)
{
    return {"hide 1027",  "hide 1011",  "hide 1033",         "show 1008",
            "enable 1008", "show 1017", "show 1036", "text 1036 " + count,
            viewer ? "enable 1009" : "disable 1009"};
}
const std::vector<std::string> kEndWithFive = EndWith("5");
// Nothing recovered: the status line says why; neither Next nor the viewer
// command can work.
const std::vector<std::string> kEndEmpty = {"hide 1027", "text 1011 Nothing could be recovered*", "hide 1033",
                                            "show 1008", "disable 1008", "disable 1009"};
// Stopped before anything was shown: said so; the save stays open.
const std::vector<std::string> kEndStoppedEmpty = {
    "hide 1027",   "text 1011 The preview was stopped before any page or image could be shown.",
    "hide 1033",   "show 1008",
    "enable 1008", "disable 1009"};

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
// list has items, otherwise the status line says why.
void ExpectEndAgreesWithList(const std::vector<std::string>& events, std::size_t items, bool viewer)
{
    std::vector<std::string> end = kEndEmpty;
    if (items > 0) end = EndWith(std::to_string(items), viewer);
    ASSERT_GE(events.size(), end.size());
    std::string why;
    EXPECT_TRUE(testpage::Matches(std::vector<std::string>(events.end() - static_cast<long>(end.size()), events.end()),
                                  end, &why))
        << why;
}

// A framed thumbnail has black at the top and bottom of its middle column
// (the picture is as tall as the cell or as wide: for a portrait page, the
// former).
void ExpectFramed(const QImage& image, bool framed, int index)
{
    const bool edges = image.pixel(100, 0) == 0xFF000000u && image.pixel(100, 199) == 0xFF000000u;
    EXPECT_EQ(edges, framed) << "thumbnail " << index;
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
    // the thumbnails are drawn in memory, with no scratch image.
    EXPECT_EQ(output.m_strPreviewFile, work / kPreviewFileName);
    EXPECT_TRUE(fs::is_regular_file(work / kPreviewFileName));
    EXPECT_EQ(CountTmpPdf(), 1);
    EXPECT_EQ(WorkFiles().size(), 2u);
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
    EXPECT_TRUE(Matches(page.Structure(), Concat({kStart, {"range 1027 0 1000", kScan}, kEndStoppedEmpty}), &why))
        << why;
    EXPECT_TRUE(output.m_bStopped);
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
    const std::vector<std::string> expected =
        Concat({kStart, {"range 1027 0 1000", kScan, kRepair, kExtract, "attach 1015", "range 1027 0 *"}});
    std::vector<std::string> head(events.begin(), events.begin() + std::min(events.size(), expected.size()));
    std::string why;
    EXPECT_TRUE(Matches(head, expected, &why)) << why;
    EXPECT_EQ(CountTmpPdf(), 2) << "the repaired copy and the salvage file";
    // The copy without pages is not offered to the viewer.
    ExpectEndAgreesWithList(events, page.Items().size(), false);
}

TEST_F(PreviewJobTest, RepairedCopyWithoutPagesShowsItsImagesWithoutFallback)
{
    SetUpWork();
    const fs::path source = dir / "salvage.pdf";
    testpdf::Write(source, testpdf::BuildSalvageOnly());
    PreviewThreadProc(page, Input(1, source), output);

    // The repaired copy holds no page but the two images: those are
    // thumbnails, so the salvage file is not needed.
    std::string why;
    EXPECT_TRUE(Matches(page.Structure(),
                        Concat({kStart, {"range 1027 0 1000", kScan, kRepair}, ThumbnailEvents(0, 2),
                                EndWith("2", false)}),
                        &why))
        << why;
    EXPECT_EQ(CountTmpPdf(), 1);
    // A copy without pages would open as an empty document: the viewer
    // command stays disabled.
    EXPECT_TRUE(output.m_strPreviewFile.empty());
}

TEST_F(PreviewJobTest, SalvageFileGivesThePagesWhenTheRepairedCopyHasNothing)
{
    SetUpWork();
    // The salvage fixture without its images: the repaired copy yields no
    // thumbnail at all, and the salvage file lists the source's page-tree
    // node, which lists one page six times.
    std::string bytes = testpdf::BuildSalvageOnly();
    const std::size_t from = bytes.find("4 0 obj");
    const std::size_t to = bytes.find("6 0 obj");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    bytes.erase(from, to - from);
    const fs::path source = dir / "salvage.pdf";
    testpdf::Write(source, bytes);
    PreviewThreadProc(page, Input(1, source), output);

    EXPECT_EQ(CountTmpPdf(), 2) << "the repaired copy and the salvage file";
    // The library goes by the salvage node's /Count (4 here: the node it
    // lists and the objects that are no pages), which its one kid's six
    // leaves fill.
    const std::vector<QImage> thumbs = page.Thumbnails();
    ASSERT_EQ(thumbs.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        ExpectFramed(thumbs[static_cast<std::size_t>(i)], true, i);
        EXPECT_EQ(page.ToolTip(i), "Page " + std::to_string(i + 1));
    }
    EXPECT_EQ(page.Text(IDC_PREVIEW_COUNT), "4");
}

TEST_F(PreviewJobTest, TextWithoutObjectsGetsNoRepairButTheSalvageAndSaysWhyNothingCameBack)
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
    EXPECT_TRUE(output.m_strPreviewFile.empty()) << "an earlier run's file is not offered";
    ExpectEndAgreesWithList(events, page.Items().size(), false);
    EXPECT_EQ(output.m_strNothingRecovered,
              "Nothing could be recovered in Standard Mode: no PDF objects or trailer found in the input. "
              "Try Advanced Mode.");
}

// An input no engine can read ends the run before either starts, with the
// same reason in both modes and no suggestion of the other mode.
TEST_F(PreviewJobTest, UnreadableInputSaysWhyInBothModes)
{
    const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
    const struct {
        const char* name;
        const char* file;
        std::string bytes;  // nothing written when empty and file is "missing"
        const char* reason;
    } cases[] = {
        {"missing file", "missing.pdf", "", "the file does not exist"},
        {"empty file", "empty.pdf", "", "the file is empty"},
        {"picture named .pdf", "photo.pdf", png, "not a PDF file"},
        {"folder typed as the file", "folder.pdf", "", "the path names a folder, not a file"},
    };
    for (int mode : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", mode " + std::to_string(mode));
            fs::remove_all(work);
            SetUpWork();
            const fs::path source = dir / c.file;
            if (std::string(c.file) == "empty.pdf" || !c.bytes.empty()) testpdf::Write(source, c.bytes);
            if (std::string(c.file) == "folder.pdf") fs::create_directories(source);
            RecorderPage recorder;
            PreviewThreadProc(recorder, Input(mode, source), output);
            const std::string expected = std::string("Nothing could be recovered: ") + c.reason + ".";
            EXPECT_EQ(output.m_strNothingRecovered, expected);
            std::string why;
            EXPECT_TRUE(Matches(recorder.Structure(),
                                Concat({kStart, {"hide 1027", "text 1011 " + expected, "hide 1033", "show 1008",
                                                 "disable 1008", "disable 1009"}}),
                                &why))
                << why;
            EXPECT_TRUE(WorkFiles().empty()) << "no engine ran";
        }
    }
}

TEST_F(PreviewJobTest, NothingFoundSuggestsTheOtherMode)
{
    const struct {
        int mode;
        const char* text;
    } cases[] = {
        {1, "Nothing could be recovered in Standard Mode: no PDF objects or trailer found in the input. "
            "Try Advanced Mode."},
        {2, "Nothing could be recovered in Advanced Mode: no page, page-tree node or catalog found. "
            "Try Standard Mode."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove_all(work);
        SetUpWork();
        const fs::path source = dir / "words.pdf";
        testpdf::Write(source, "%PDF-1.4\nonly words, no objects\n");
        RecorderPage recorder;
        PreviewThreadProc(recorder, Input(c.mode, source), output);
        EXPECT_TRUE(recorder.Items().empty());
        EXPECT_EQ(output.m_strNothingRecovered, c.text);
        EXPECT_EQ(recorder.Text(IDC_PREVIEW_STATUS), c.text);
        EXPECT_TRUE(output.m_strPreviewFile.empty());
    }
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

TEST_F(PreviewJobTest, StopDuringThumbnailsKeepsTheThumbnailsShownSoFar)
{
    SetUpWork();
    const fs::path source = Source({.pages = 4, .images = 1});
    page.onEvent = [](const std::string& event) {
        if (event == "thumb-add 1") RunState().m_nProcessRunning.store(0);
    };
    PreviewThreadProc(page, Input(1, source), output);
    // Each thumbnail was listed as it came: the two made before the Stop
    // stay, no further one is made, and the count agrees with the list.
    EXPECT_EQ(page.Thumbnails().size(), 2u);
    EXPECT_EQ(page.Items().size(), 2u);
    // The count says the preview is partial.
    std::string why;
    const std::vector<std::string> events = page.Structure();
    const std::vector<std::string> end = EndWith("Stopped after 2 of 4 pages");
    EXPECT_TRUE(Matches(std::vector<std::string>(events.end() - static_cast<long>(end.size()), events.end()), end, &why))
        << why;
    EXPECT_TRUE(output.m_bStopped);
}

// Whether a thumbnail pixel is fully transparent, or opaque with a colour.
bool Transparent(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 0;
}

TEST_F(PreviewJobTest, ThumbnailsKeepTheAspectRatioCentredInTheirCellWithTooltips)
{
    SetUpWork();
    // A page half as wide as it is tall, and an image twice as wide as tall.
    const fs::path source = Source({.pages = 1, .images = 1, .imageWidth = 32, .imageHeight = 16,
                                    .drawImagesOnPages = false, .pageWidth = 300, .pageHeight = 600});
    PreviewThreadProc(page, Input(1, source), output);
    const std::vector<QImage> thumbs = page.Thumbnails();
    ASSERT_EQ(thumbs.size(), 2u);

    // The page: 100 x 200 in the middle of the cell, framed, its paper
    // white and opaque, the cell around it transparent.
    const QImage& sheet = thumbs[0];
    EXPECT_EQ(sheet.size(), QSize(200, 200));
    EXPECT_TRUE(Transparent(sheet, 0, 0));
    EXPECT_TRUE(Transparent(sheet, 49, 100));
    EXPECT_EQ(sheet.pixel(50, 100), 0xFF000000u) << "left edge of the frame";
    EXPECT_EQ(sheet.pixel(149, 100), 0xFF000000u) << "right edge of the frame";
    EXPECT_EQ(sheet.pixel(100, 0), 0xFF000000u) << "top edge of the frame";
    EXPECT_TRUE(Transparent(sheet, 150, 100));
    EXPECT_EQ(sheet.pixel(100, 100), 0xFFFFFFFFu) << "the paper stays white";

    // The image: 200 x 100 in the middle, no frame, the cell above and
    // below it transparent.
    const QImage& picture = thumbs[1];
    EXPECT_TRUE(Transparent(picture, 100, 10));
    EXPECT_TRUE(Transparent(picture, 100, 190));
    EXPECT_FALSE(Transparent(picture, 100, 100));
    EXPECT_NE(picture.pixel(0, 100), 0xFF000000u);

    EXPECT_EQ(page.ToolTip(0), "Page 1");
    EXPECT_EQ(page.ToolTip(1), "Image 1");
    const std::vector<std::pair<std::string, int>> items = page.Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, "Image0") << "item texts stay as they are";
    EXPECT_EQ(items[1].first, "Image1");
}

// Cut in the middle of its image's data, before any page object.
std::string TruncatedBeforeThePages()
{
    const std::string whole = testpdf::Build({.pages = 2, .images = 1, .imageWidth = 64, .imageHeight = 64});
    return whole.substr(0, whole.find("stream\n") + 2000);
}

// Repairs that recover no page: the preview shows no page thumbnail (in
// particular no blank sheet drawn from the salvage file's fonts and
// streams), and with no thumbnail at all the count stays hidden.
TEST_F(PreviewJobTest, RepairsThatRecoverNoPageShowNoPageThumbnail)
{
    const struct {
        const char* name;
        std::string bytes;
        int mode;
    } cases[] = {
        {"truncated before its pages, Standard Mode", TruncatedBeforeThePages(), 1},
        {"truncated before its pages, Advanced Mode", TruncatedBeforeThePages(), 2},
        {"no page object at all, Standard Mode", testpdf::Build({.pages = 0, .images = 0}), 1},
        {"no page object at all, Advanced Mode", testpdf::Build({.pages = 0, .images = 0}), 2},
        {"not a PDF", "just some text\nwith lines\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work);
        SetUpWork();
        RecorderPage recorder;
        const fs::path source = dir / "damaged.pdf";
        testpdf::Write(source, c.bytes);
        PreviewThreadProc(recorder, Input(c.mode, source), output);
        for (std::size_t i = 0; i < recorder.Items().size(); ++i)
            EXPECT_EQ(recorder.ToolTip(static_cast<int>(i)).rfind("Page", 0), std::string::npos)
                << "item " << i << " is a page thumbnail";
        if (recorder.Items().empty()) {
            const std::vector<std::string> events = recorder.Structure();
            ASSERT_GE(events.size(), kEndEmpty.size());
            std::string why;
            EXPECT_TRUE(Matches(std::vector<std::string>(events.end() - static_cast<long>(kEndEmpty.size()),
                                                         events.end()),
                                kEndEmpty, &why))
                << why;
        }
    }
}

TEST_F(PreviewJobTest, NoPageRepairStillShowsTheImagesItFound)
{
    SetUpWork();
    const fs::path source = dir / "no-pages.pdf";
    testpdf::Write(source, testpdf::Build({.pages = 0, .images = 2}));
    PreviewThreadProc(page, Input(1, source), output);
    const std::vector<std::pair<std::string, int>> items = page.Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(page.ToolTip(0), "Image 1");
    EXPECT_EQ(page.ToolTip(1), "Image 2");
}

// A page that cannot be drawn gets no thumbnail and is counted on the count
// line. The second kid names an object the file does not have.
TEST_F(PreviewJobTest, PagesThatCannotBeDrawnAreCountedNotShown)
{
    SetUpWork();
    std::string bytes = "%PDF-1.4\n";
    bytes += "1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\n";
    bytes += "2 0 obj\n<</Type/Pages/Kids[3 0 R 9 0 R 3 0 R]/Count 3>>\nendobj\n";
    bytes += "3 0 obj\n<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>\nendobj\n";
    bytes += "trailer\n<</Size 4/Root 1 0 R>>\n%%EOF\n";
    const fs::path pdf = work / "direct.pdf";
    testpdf::Write(pdf, bytes);
    RunState().m_nProcessRunning.store(1);
    ThumbnailStep step;
    EXPECT_TRUE(ExtractImagesToList(page, pdf, step));
    RunState().m_nProcessRunning.store(0);
    EXPECT_EQ(step.m_nPagesNotDrawn, 1);
    EXPECT_EQ(page.Items().size(), 2u);
    EXPECT_EQ(page.ToolTip(0), "Page 1");
    EXPECT_EQ(page.ToolTip(1), "Page 3");
}

TEST(ThumbnailCountTest, CountLineNamesPagesThatCouldNotBeDrawn)
{
    const struct {
        int thumbnails, notDrawn;
        const char* text;
    } cases[] = {
        {5, 0, "5"},
        {5, 1, "5 (1 page could not be drawn)"},
        {136, 2, "136 (2 pages could not be drawn)"},
        {10303, 0, "10,303"},
        {1234567, 85, "1,234,567 (85 pages could not be drawn)"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatThumbnailCount(c.thumbnails, c.notDrawn), c.text);
}

TEST(ThumbnailCountTest, StoppedCountSaysThePreviewIsPartial)
{
    const struct {
        int thumbnails, pages, lookedAt, notDrawn;
        bool inImages;
        const char* text;
    } cases[] = {
        {10303, 20000, 10303, 0, false, "Stopped after 10,303 of 20,000 pages"},
        {4, 89, 89, 85, false, "Stopped after 89 of 89 pages (85 pages could not be drawn)"},
        {3, 5, 4, 1, false, "Stopped after 4 of 5 pages (1 page could not be drawn)"},
        {1, 1, 1, 0, false, "Stopped after 1 of 1 page"},
        {23, 20, 20, 0, true, "Stopped after all 20 pages and 3 images"},
        {20, 20, 20, 1, true, "Stopped after all 20 pages and 1 image (1 page could not be drawn)"},
        {7, 0, 0, 0, true, "Stopped after 7 images"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatStoppedCount(c.thumbnails, c.pages, c.lookedAt, c.notDrawn, c.inImages), c.text);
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
