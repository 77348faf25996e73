// SPDX-License-Identifier: AGPL-3.0-or-later
// Thumbnails and extracted images drawn by drawing workers, with the tests'
// worker program making faults on purpose (draw_worker_faults_main.cpp): a
// worker that crashes, aborts, runs out of memory, hangs, leaves or lies
// costs its one page or image; the next item gets a fresh worker; Stop
// kills the workers and leaves no process and no descriptor behind; where
// no worker can be started the drawing happens in this process.

#include "jobs/draw_worker.h"
#include "jobs/drawing_pool.h"
#include "jobs/preview_job.h"
#include "jobs/save_extract.h"
#include "jobs/thumbnail.h"
#include "platform/run_state.h"
#include "recorder_page.h"
#include "test_pdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

namespace kavero {
namespace {

namespace fs = std::filesystem;
using Status = DrawResult::Status;
using testpdf::TempFolder;

// An environment variable for the workers started while it lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) { ::setenv(name, value.c_str(), 1); }
    ~ScopedEnv() { ::unsetenv(m_name); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
};

// Processes whose parent is this one, zombies included.
std::vector<long> ChildrenOfThisProcess()
{
    std::vector<long> children;
    const long self = static_cast<long>(::getpid());
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const std::size_t close = stat.rfind(')');  // the command name may hold blanks
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == self)
            children.push_back(std::stol(name));
    }
    return children;
}

// The descriptors of the kinds a worker's start makes (its socket, the
// exec's status pipe, /dev/null), each with what it names. Others come and
// go with Qt's thread pool, which scales the thumbnails.
std::set<std::string> WorkerDescriptors()
{
    std::set<std::string> open;
    std::error_code ec;
    for (auto it = fs::directory_iterator("/proc/self/fd", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code link;
        const std::string target = fs::read_symlink(it->path(), link).string();
        if (target.rfind("socket:", 0) == 0 || target.rfind("pipe:", 0) == 0 || target == "/dev/null")
            open.insert(it->path().filename().string() + " " + target);
    }
    return open;
}

int LinesOf(const fs::path& file)
{
    std::ifstream in(file);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

class DrawWorkerTest : public ::testing::Test {
protected:
    void SetUp() override { RunState().m_nProcessRunning.store(0); }
    void TearDown() override { RunState().m_nProcessRunning.store(0); }

    // The tests' worker (the process-wide program set by test_main.cpp).
    static DrawWorkerSettings Worker(std::chrono::milliseconds itemLimit = kWorkerItemTimeLimit)
    {
        CPDFMgmtcls::Limits limits;
        limits.nMemoryBudget = DrawerMemoryBudget(2);
        DrawWorkerSettings settings = DefaultDrawWorkerSettings(limits);
        settings.m_itemTimeLimit = itemLimit;
        return settings;
    }

    // Five pages, then image objects 4 and 5, then the catalog (no image).
    static std::vector<DrawItem> Items(int pages = 5)
    {
        std::vector<DrawItem> items;
        for (int i = 1; i <= pages; ++i) items.push_back({DrawItem::Kind::Page, i});
        for (int d : {4, 5, 1}) items.push_back({DrawItem::Kind::ImageObject, d});
        return items;
    }

    fs::path Document(int pages = 5)
    {
        const fs::path pdf = folder / ("doc" + std::to_string(pages) + ".pdf");
        testpdf::Write(pdf, testpdf::Build({.pages = pages, .images = 2}));
        return pdf;
    }

    struct Run {
        std::string statuses;  // D drawn, S skipped, F failed, per item
        std::vector<QImage> images;
        bool complete = false;
    };
    static Run Draw(const fs::path& pdf, DrawerFactory factory, int threads, const std::vector<DrawItem>& items,
                    const std::function<bool()>& running = [] { return true; })
    {
        Run run;
        CDrawingPool pool(std::move(factory), threads);
        run.complete = pool.Run(pdf, items, running, [&](std::size_t, DrawResult& r) {
            run.statuses += r.m_status == Status::Drawn ? 'D' : r.m_status == Status::Skipped ? 'S' : 'F';
            run.images.push_back(r.m_image);
            return true;
        });
        return run;
    }

    TempFolder folder{"draw-worker"};
    fs::path marks = folder / "marks";
};

// Every item drawn by a worker is the very thumbnail drawn in process; a
// lost worker costs its one item, which is not tried again, and a fresh
// worker draws the items after it (one thread: the same drawer goes on).
TEST_F(DrawWorkerTest, LostWorkerCostsItsItemOnlyAndTheNextItemGetsAFreshWorker)
{
    const fs::path pdf = Document();
    const Run reference = Draw(pdf, MakeInProcessDrawer, 1, Items());
    ASSERT_EQ(reference.statuses, "DDDDDDDS");

    const struct {
        const char* name;
        const char* fault;
        int threads;
        int itemLimitMs;
        const char* statuses;
        int faults;  // faults made: each lost item once
    } cases[] = {
        {"no fault, two workers", "", 2, 30000, "DDDDDDDS", 0},
        {"crash on page 2", "crash:page:2", 1, 30000, "DFDDDDDS", 1},
        {"crash on page 2, two workers", "crash:page:2", 2, 30000, "DFDDDDDS", 1},
        {"abort on image 5", "abort:image:5", 1, 30000, "DDDDDDFS", 1},
        {"hang on page 3 cut off by the time limit", "hang:page:3", 1, 2000, "DDFDDDDS", 1},
        {"worker leaves during page 1", "exit:page:1", 1, 30000, "FDDDDDDS", 1},
        {"reply that is no reply", "garbage:page:4", 1, 30000, "DDDFDDDS", 1},
        {"raster beyond the pixmap limit", "liar:image:4", 1, 30000, "DDDDDFDS", 1},
        {"noise on stdout and stderr", "print:page", 2, 30000, "DDDDDDDS", 5},
        {"every page crashes", "crash:page", 1, 30000, "FFFFFDDS", 5},
        {"crash while opening", "crash:open", 1, 30000, "FFFFFFFF", 1},
        {"crash while listing the images: each object asked", "crash:images", 1, 30000, "DDDDDDDS", 1},
        {"image list of the wrong size", "liar:images", 1, 30000, "DDDDDDDS", 1},
        {"two faults", "crash:page:1,hang:image:5", 1, 2000, "FDDDDDFS", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(marks, ec);
        ScopedEnv fault("KAVERO_TEST_DRAW_FAULT", c.fault);
        ScopedEnv mark("KAVERO_TEST_DRAW_FAULT_MARK", marks.string());
        const Run run = Draw(pdf, MakeChildProcessDrawerFactory(Worker(std::chrono::milliseconds(c.itemLimitMs))),
                             c.threads, Items());
        EXPECT_TRUE(run.complete);
        EXPECT_EQ(run.statuses, c.statuses);
        EXPECT_EQ(LinesOf(marks), c.faults);
        for (std::size_t k = 0; k < run.images.size() && k < reference.images.size(); ++k) {
            if (run.statuses[k] == 'D') {
                EXPECT_TRUE(run.images[k] == reference.images[k]) << "item " << k;
            }
        }
        EXPECT_TRUE(ChildrenOfThisProcess().empty());
    }
}

// A document whose every item is lost stops costing workers after
// kWorkerLostInARowLimit of them; its other items fail without one.
TEST_F(DrawWorkerTest, ItemsLostInARowEndTheRestarts)
{
    const int pages = kWorkerLostInARowLimit + 4;
    const fs::path pdf = Document(pages);
    ScopedEnv fault("KAVERO_TEST_DRAW_FAULT", "crash:page,crash:image");
    ScopedEnv mark("KAVERO_TEST_DRAW_FAULT_MARK", marks.string());
    const Run run = Draw(pdf, MakeChildProcessDrawerFactory(Worker()), 1, Items(pages));
    EXPECT_EQ(run.statuses, std::string(static_cast<std::size_t>(pages) + 3, 'F'));
    EXPECT_EQ(LinesOf(marks), kWorkerLostInARowLimit);
}

// An allocation outside the library's budget meets the address-space limit:
// the worker dies of it, not the machine. Not under AddressSanitizer, which
// cannot run under such a limit.
TEST_F(DrawWorkerTest, WorkerOutOfMemoryCostsOneImage)
{
    if (!kWorkerAddressSpaceLimited) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
    const fs::path pdf = Document();
    ScopedEnv fault("KAVERO_TEST_DRAW_FAULT", "oom:image:4");
    ScopedEnv mark("KAVERO_TEST_DRAW_FAULT_MARK", marks.string());
    const DrawWorkerSettings settings = Worker();
    EXPECT_EQ(settings.m_nAddressSpace, settings.m_library.nMemoryBudget + kWorkerAddressSpaceHeadroom);
    const Run run = Draw(pdf, MakeChildProcessDrawerFactory(settings), 1, Items());
    EXPECT_EQ(run.statuses, "DDDDDFDS");
    EXPECT_EQ(LinesOf(marks), 1);
}

// Stop while a worker hangs (and its time limit is far away): the run ends,
// every worker is killed and reaped, and no descriptor is left open.
TEST_F(DrawWorkerTest, StopDuringAHangKillsTheWorkersAndLeavesNothingBehind)
{
    const fs::path pdf = Document();
    ScopedEnv fault("KAVERO_TEST_DRAW_FAULT", "hang:page:3");
    ScopedEnv mark("KAVERO_TEST_DRAW_FAULT_MARK", marks.string());
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        std::error_code ec;
        fs::remove(marks, ec);
        const std::set<std::string> descriptors = WorkerDescriptors();
        // Stop as soon as a worker hangs.
        const Run run = Draw(pdf, MakeChildProcessDrawerFactory(Worker(std::chrono::hours(1))), threads, Items(),
                             [&] { return !fs::exists(marks); });
        EXPECT_FALSE(run.complete);
        EXPECT_EQ(LinesOf(marks), 1);
        EXPECT_LT(run.statuses.size(), 3u) << "page 3 was never handed over";
        EXPECT_TRUE(ChildrenOfThisProcess().empty());
        EXPECT_EQ(WorkerDescriptors(), descriptors);
    }
}

// No worker can be started (a program that is missing, one that does not
// speak the protocol): the drawers draw in this process, everything shows.
TEST_F(DrawWorkerTest, WithoutAWorkerTheDrawingHappensInThisProcess)
{
    const fs::path pdf = Document();
    const fs::path notAWorker = folder / "not-a-worker.sh";
    testpdf::Write(notAWorker, "#!/bin/sh\necho not a worker >&3\n");
    fs::permissions(notAWorker, fs::perms::owner_all);
    for (const fs::path& program : {fs::path("/nonexistent/kavero-worker"), notAWorker}) {
        SCOPED_TRACE(program.string());
        DrawWorkerSettings settings = Worker();
        settings.m_strProgram = program;
        const Run run = Draw(pdf, MakeChildProcessDrawerFactory(settings), 2, Items());
        EXPECT_EQ(run.statuses, "DDDDDDDS");
        EXPECT_TRUE(ChildrenOfThisProcess().empty());
    }
}

// A small logo: a 12 x 6 red image whose soft mask ramps from faint (left)
// to opaque (right), as object 4, on one page.
std::string LogoDocument()
{
    std::string mask, red;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x) mask += static_cast<char>(40 + x * 215 / 11);
    for (int i = 0; i < 72; ++i) red += std::string("\xD0\x10\x10", 3);
    const std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
        "<< /Type /XObject /Subtype /Image /Width 12 /Height 6 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
        "/SMask 5 0 R /Length " + std::to_string(red.size()) + " >>\nstream\n" + red + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width 12 /Height 6 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/Length " + std::to_string(mask.size()) + " >>\nstream\n" + mask + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The logo's alpha travels from the library through the worker's reply to
// the thumbnail: its soft edge fades to transparent, no white in it, and
// the 12 x 6 logo is shown at twice its size, not blown up to the cell.
TEST_F(DrawWorkerTest, ALogoKeepsItsAlphaThroughTheWorker)
{
    const fs::path pdf = folder / "logo.pdf";
    testpdf::Write(pdf, LogoDocument());
    for (const int side : {kThumbnailSize, 400}) {
        SCOPED_TRACE(side);
        const Run run = Draw(pdf, MakeChildProcessDrawerFactory(Worker()), 1,
                             {{DrawItem::Kind::ImageObject, 4, side}});
        ASSERT_EQ(run.statuses, "D");
        const QImage& thumb = run.images[0];
        ASSERT_EQ(thumb.size(), QSize(side, side));
        QRect shown;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QRgb p = thumb.pixel(x, y);
                const int a = qAlpha(p);
                if (a == 0) continue;
                shown |= QRect(x, y, 1, 1);
                // Premultiplied, no lighter than the logo's red at its alpha.
                ASSERT_LE(qGreen(p) * a / 255, 0x10 * a / 255 + 2) << x << "," << y << " alpha " << a;
                ASSERT_LE(qBlue(p) * a / 255, 0x10 * a / 255 + 2) << x << "," << y << " alpha " << a;
            }
        }
        EXPECT_EQ(shown.size(), QSize(24, 12));
        const int middle = shown.center().y();
        EXPECT_LT(qAlpha(thumb.pixel(shown.left(), middle)), 70);
        EXPECT_GT(qAlpha(thumb.pixel(shown.right(), middle)), 230);
    }
}

#ifdef KAVERO_PROGRAM
// The shipped program answers its hidden switch as a worker, before any of
// its command line or Qt starts.
TEST_F(DrawWorkerTest, TheProgramServesAsItsOwnWorker)
{
    const fs::path pdf = Document();
    DrawWorkerSettings settings = Worker();
    settings.m_strProgram = KAVERO_PROGRAM;
    settings.m_args = {kDrawWorkerSwitch};
    CDrawWorkerClient worker(settings);
    std::string why;
    ASSERT_EQ(worker.Open(pdf, why), CDrawWorkerClient::OpenResult::Opened) << why;
    EXPECT_NE(worker.WorkerPid(), 0);
    EXPECT_EQ(worker.PageCount(), 5);
    CRgbRaster raster;
    EXPECT_EQ(worker.DrawPage(1, kThumbnailSize, raster), CDrawWorkerClient::Outcome::Ok);
    EXPECT_EQ(std::max(raster.w, raster.h), kThumbnailSize);
    EXPECT_EQ(worker.IsImageObject(4), true);
    EXPECT_EQ(worker.IsImageObject(1), false);
}
#endif

// The preview's thumbnail step with the default drawers: a crash on page 2
// of 5 leaves four page thumbnails and the two images, and the count line
// names the page that could not be drawn.
TEST_F(DrawWorkerTest, PreviewSkipsAPageWhoseWorkerCrashed)
{
    const fs::path pdf = Document();
    const struct {
        const char* fault;
        int pagesNotDrawn;
        std::vector<std::string> tips;
    } cases[] = {
        {"", 0, {"Page 1", "Page 2", "Page 3", "Page 4", "Page 5", "Image 1", "Image 2"}},
        {"crash:page:2", 1, {"Page 1", "Page 3", "Page 4", "Page 5", "Image 1", "Image 2"}},
        {"crash:image:4", 0, {"Page 1", "Page 2", "Page 3", "Page 4", "Page 5", "Image 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ScopedEnv fault("KAVERO_TEST_DRAW_FAULT", c.fault);
        testpage::RecorderPage page;
        RunState().m_nProcessRunning.store(1);
        ThumbnailStep step;
        EXPECT_TRUE(ExtractImagesToList(page, pdf, step));
        EXPECT_EQ(step.m_nPagesNotDrawn, c.pagesNotDrawn);
        ASSERT_EQ(page.Items().size(), c.tips.size());
        for (std::size_t k = 0; k < c.tips.size(); ++k) EXPECT_EQ(page.ToolTip(static_cast<int>(k)), c.tips[k]);
        EXPECT_EQ(page.Thumbnails().size(), c.tips.size());
    }
    EXPECT_EQ(FormatThumbnailCount(6, 1), "6 (1 page could not be drawn)");
}

// The file is opened for the preview's counts by a worker too: one that
// crashes the library as it opens fails the step, not this process.
TEST_F(DrawWorkerTest, PreviewOfAFileThatCrashesTheLibraryAsItOpens)
{
    const fs::path pdf = Document();
    ScopedEnv fault("KAVERO_TEST_DRAW_FAULT", "crash:open");
    ScopedEnv mark("KAVERO_TEST_DRAW_FAULT_MARK", marks.string());
    testpage::RecorderPage page;
    RunState().m_nProcessRunning.store(1);
    ThumbnailStep step;
    EXPECT_FALSE(ExtractImagesToList(page, pdf, step));
    EXPECT_EQ(LinesOf(marks), 1);
    EXPECT_TRUE(page.Items().empty());
    EXPECT_TRUE(ChildrenOfThisProcess().empty());
}

// "Save Extracted Images": an image whose worker crashes is not written (no
// half file either), the others are, and the run still ends as done.
TEST_F(DrawWorkerTest, ExtractionSurvivesACrashInOneImage)
{
    const fs::path pdf = folder / "three-images.pdf";
    testpdf::Write(pdf, testpdf::Build({.pages = 1, .images = 3}));  // images 4, 5, 6
    const struct {
        const char* fault;
        std::vector<std::string> files;
    } cases[] = {
        {"", {"img-0004.png", "img-0005.png", "img-0006.png"}},
        {"crash:extract:5", {"img-0004.png", "img-0006.png"}},
        {"exit:extract:4,abort:extract:6", {"img-0005.png"}},
        {"crash:images", {"img-0004.png", "img-0005.png", "img-0006.png"}},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ScopedEnv fault("KAVERO_TEST_DRAW_FAULT", c.fault);
        testpage::RecorderPage page;
        RunState().m_nProcessRunning.store(1);
        const fs::path out = folder / ("images" + std::to_string(run++));
        const ExtractResult result = SaveExtractedImages(page, pdf, out);
        EXPECT_TRUE(result.m_bDone) << result.m_strProblem;
        EXPECT_EQ(result.m_nCount, static_cast<int>(c.files.size()));
        EXPECT_EQ(testpdf::List(out), c.files);
        EXPECT_TRUE(ChildrenOfThisProcess().empty());
    }
}

// Stop while the worker hangs on an image: the extraction says it was
// stopped, and no worker is left.
TEST_F(DrawWorkerTest, StopDuringAnExtractionThatHangs)
{
    const fs::path pdf = folder / "three-images.pdf";
    testpdf::Write(pdf, testpdf::Build({.pages = 1, .images = 3}));
    ScopedEnv fault("KAVERO_TEST_DRAW_FAULT", "hang:extract:5");
    ScopedEnv mark("KAVERO_TEST_DRAW_FAULT_MARK", marks.string());
    testpage::RecorderPage page;
    RunState().m_nProcessRunning.store(1);
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        while (!done && !fs::exists(marks)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        RunState().m_nProcessRunning.store(0);
    });
    const ExtractResult result = SaveExtractedImages(page, pdf, folder / "images");
    done = true;
    stopper.join();
    EXPECT_FALSE(result.m_bDone);
    EXPECT_EQ(result.m_strProblem, "the saving of the extracted images was stopped");
    EXPECT_EQ(testpdf::List(folder / "images"), std::vector<std::string>{"img-0004.png"});
    EXPECT_TRUE(ChildrenOfThisProcess().empty());
}

}  // namespace
}  // namespace kavero
