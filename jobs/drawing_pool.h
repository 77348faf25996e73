// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The preview's drawing pool: draws the thumbnails of one repaired file on
// every core and hands them back in list order, each as soon as it and all
// before it are done.
//
// Threading contract
//  - Run() is called on the job's worker thread and returns when every item
//    was handed over, or the run was stopped. It starts one drawing thread
//    per drawer; each thread uses its drawer (and so its own library
//    context and document, or its own worker) for the whole run and takes
//    the next item not yet taken.
//  - The pool keeps its drawers, their documents open, from one Run() to
//    the next on the same file (the preview's pages, then its images); a
//    run on another file, a stopped run or the pool's end drops them.
//  - onResult is called on the calling thread only, strictly in item order,
//    once per item until it returns false or `running` turns false; the
//    drawing threads never touch the page.
//  - Drawing threads run at most kDrawingLookahead items ahead of the item
//    handed over last, so a document of many thousands of pages holds a few
//    dozen thumbnails in memory, not all of them.
//  - Stop (running() false, or onResult false): drawers are told at once
//    (SetKeepGoing); a drawer in this process finishes the item it draws, a
//    child-process drawer kills its worker. Run() joins the threads before
//    it returns. Drawers waiting on a worker ask `running` from the drawing
//    threads, so it must be safe to call from any thread (the jobs' run
//    flag is atomic).
//
// Drawers: by default each thread's drawer speaks to a drawing worker, a
// child process of ours (jobs/draw_worker.h), so that a crash, an
// out-of-memory or a hang in the PDF library costs one thumbnail (Failed),
// not the program. Where no worker can be started the drawer draws in this
// process, with one line on stderr.

#include "jobs/thumbnail.h"

#include <QImage>

#include <atomic>
#include <cstddef>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace kavero {

struct DrawItem {
    enum class Kind { Page, ImageObject };
    Kind m_kind = Kind::Page;
    int m_nNumber = 0;  // page number from 1, or object number
    // Side of the thumbnail's cell in pixels.
    int m_nBox = kThumbnailSize;
};

struct DrawResult {
    enum class Status {
        Drawn,    // m_image holds the thumbnail
        Skipped,  // nothing to show and nothing failed: an object that is no
                  // image, a page-tree kid that is no page
        Failed,   // it could not be drawn or decoded
    };
    Status m_status = Status::Failed;
    QImage m_image;
};

// Draws items of one document; used by one thread at a time.
class IThumbnailDrawer {
public:
    virtual ~IThumbnailDrawer() = default;
    // Opens the document; false when it cannot be opened.
    virtual bool Open(const std::filesystem::path& pdf) = 0;
    virtual DrawResult Draw(const DrawItem& item) = 0;
    // Called before Open on the drawer's thread; keepGoing turns false (from
    // any thread) when the run stops, and a drawer may ask it while it waits.
    virtual void SetKeepGoing(std::function<bool()> /*keepGoing*/) {}
    // Objects (entry 0 included) and pages of the open document; false when
    // the drawer cannot tell.
    virtual bool Count(int& /*objects*/, int& /*pages*/) { return false; }
};

// A drawer inside this process, with the PDF library wrapper. Its library
// context gets a share of the wrapper's memory budget (see below).
std::unique_ptr<IThumbnailDrawer> MakeInProcessDrawer();

struct DrawWorkerSettings;
// Drawers that each start a drawing worker with settings (tests pass their
// own worker program and time limit). A drawer whose worker cannot be
// started at all draws in this process.
std::function<std::unique_ptr<IThumbnailDrawer>()> MakeChildProcessDrawerFactory(const DrawWorkerSettings& settings);

// The pool's default: a child-process drawer with the process-wide worker
// program (DefaultDrawWorkerSettings) and a share of the memory budget, or
// an in-process drawer when the program has none.
std::unique_ptr<IThumbnailDrawer> MakeDefaultDrawer();

// Memory of one drawer's library context: the wrapper's budget shared by
// the drawing threads, so that a pool on many cores asks no more of the
// machine than one document did, but never less than an image at the
// wrapper's pixmap limit needs to be decoded and converted (2 x 128 MiB,
// plus the document).
inline constexpr std::size_t kMinDrawerMemoryBudget = std::size_t{384} << 20;
std::size_t DrawerMemoryBudget(int threads);

// Most items drawn ahead of the one handed over last.
inline constexpr int kDrawingLookahead = 32;

// Drawing threads for this machine: one per core, at least one, at most
// kMaxDrawingThreads (each holds a document and a library context).
int DrawingThreadCount();
inline constexpr int kMaxDrawingThreads = 8;

using DrawerFactory = std::function<std::unique_ptr<IThumbnailDrawer>()>;

class CDrawingPool {
public:
    // threads < 1 means DrawingThreadCount().
    explicit CDrawingPool(DrawerFactory factory = MakeDefaultDrawer, int threads = 0);

    // Draws items of pdf. A thread whose drawer cannot open the document
    // reports its items as Failed. Returns false when stopped early.
    bool Run(const std::filesystem::path& pdf, const std::vector<DrawItem>& items,
             const std::function<bool()>& running,
             const std::function<bool(std::size_t index, DrawResult& result)>& onResult);

    // Opens pdf with the first thread's drawer (kept for the runs on pdf)
    // and tells its objects and pages, so that this process never opens the
    // file with the PDF library itself. False when it cannot be opened or
    // the run flag turned false. Called on the thread that calls Run().
    bool Count(const std::filesystem::path& pdf, const std::function<bool()>& running, int& objects, int& pages);

    ~CDrawingPool();
    CDrawingPool(const CDrawingPool&) = delete;
    CDrawingPool& operator=(const CDrawingPool&) = delete;

private:
    struct Slot {
        std::unique_ptr<IThumbnailDrawer> m_pDrawer;
        bool m_bOpened = false;
    };
    // The drawer of thread `index`, made and opened on first use.
    Slot& OpenSlot(std::size_t index, const std::filesystem::path& pdf);

    DrawerFactory m_factory;
    int m_nThreads;
    std::filesystem::path m_strPdf;  // the file the slots' drawers opened
    std::vector<Slot> m_slots;
    // Drawers ask these while they wait: set when a run stops; the
    // caller's flag only while the caller's own thread draws.
    std::atomic<bool> m_bStopping{false};
    const std::function<bool()>* m_pCallerRunning = nullptr;
};

}  // namespace kavero
