// SPDX-License-Identifier: AGPL-3.0-or-later
#include "drawing_pool.h"

#include "jobs/draw_worker.h"
#include "jobs/thumbnail.h"
#include "pdflib/pdf_mgmt.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace kavero {

namespace fs = std::filesystem;

namespace {

// Builds the limits for one drawer's library context. The memory budget comes from
// DrawerMemoryBudget for this machine's thread count. The store gets an even share of
// kLibraryStoreBytes per thread, but never under 32 MiB; for example, 128 MiB over 8 threads would
// give 16 MiB, which is raised to 32 MiB.
CPDFMgmtcls::Limits DrawerLimits()
{
    CPDFMgmtcls::Limits limits;
    const int threads = DrawingThreadCount();
    limits.nMemoryBudget = DrawerMemoryBudget(threads);
    // threads is at least 1 because DrawingThreadCount clamps it, so the divisor is never zero.
    limits.nStoreBytes = std::max<std::size_t>(kLibraryStoreBytes / static_cast<std::size_t>(threads), 32u << 20);
    return limits;
}

// Draws with its own CPDFMgmtcls document, built with DrawerLimits, in the calling thread. The
// pool gives each drawing thread a separate drawer.
class CInProcessDrawer final : public IThumbnailDrawer {
public:
    CInProcessDrawer() : m_document(DrawerLimits()) {}
    bool Open(const fs::path& pdf) override { return m_document.open_document(pdf); }
    // False until Open has succeeded; after that it reports the open document's counts.
    bool Count(int& objects, int& pages) override
    {
        if (!m_document.IsOpen()) return false;
        objects = m_document.ObjectCount();
        pages = m_document.PageCount();
        return true;
    }

    DrawResult Draw(const DrawItem& item) override
    {
        DrawResult result;
        CRgbRaster raster;
        if (item.m_kind == DrawItem::Kind::Page) {
            // A failed render with kPdfLibNotAPage means this page-tree kid is not a page, so it
            // is Skipped. Any other failure leaves the image null and becomes Failed at the end.
            if (m_document.render_page_fit(item.m_nNumber, item.m_nBox, raster)) {
                result.m_image = MakeThumbnailFromRaster(raster, true, item.m_nBox);
            } else if (m_document.m_nError == kPdfLibNotAPage) {
                result.m_status = DrawResult::Status::Skipped;
                return result;
            }
        } else {
            // Objects that are not images are Skipped before any decoding is attempted.
            if (!m_document.is_image_object(item.m_nNumber)) {
                result.m_status = DrawResult::Status::Skipped;
                return result;
            }
            if (m_document.extract_image_fit(item.m_nNumber, item.m_nBox, raster))
                result.m_image = MakeThumbnailFromRaster(raster, false, item.m_nBox);
        }
        // A raster that was read but gives a null thumbnail also ends as Failed.
        result.m_status = result.m_image.isNull() ? DrawResult::Status::Failed : DrawResult::Status::Drawn;
        return result;
    }

private:
    CPDFMgmtcls m_document;
};

// A drawer whose pages and images are drawn by a drawing worker; a worker
// lost on an item costs that item (Failed). When no worker can be started
// at all it draws in this process instead.
class CChildProcessDrawer final : public IThumbnailDrawer {
public:
    explicit CChildProcessDrawer(DrawWorkerSettings settings) : m_client(std::move(settings)) {}

    void SetKeepGoing(std::function<bool()> keepGoing) override { m_client.SetKeepGoing(std::move(keepGoing)); }

    bool Count(int& objects, int& pages) override
    {
        // Once Open has fallen back to drawing in this process, that drawer answers every later
        // Count and Draw.
        if (m_pInProcess) return m_pInProcess->Count(objects, pages);
        objects = m_client.ObjectCount();
        pages = m_client.PageCount();
        return true;
    }

    bool Open(const fs::path& pdf) override
    {
        std::string why;
        // Only NoWorker falls through to the in-process fallback. NotOpened means a worker ran but
        // could not open the file, so it returns false without any fallback.
        switch (m_client.Open(pdf, why)) {
        case CDrawWorkerClient::OpenResult::Opened:
            return true;
        case CDrawWorkerClient::OpenResult::NotOpened:
            return false;
        case CDrawWorkerClient::OpenResult::NoWorker:
            break;
        }
        // The reason is reported before the fallback drawer is made; this drawer keeps it for the
        // rest of its life.
        NoteDrawingInProcess(why);
        m_pInProcess = MakeInProcessDrawer();
        return m_pInProcess->Open(pdf);
    }

    DrawResult Draw(const DrawItem& item) override
    {
        if (m_pInProcess) return m_pInProcess->Draw(item);
        DrawResult result;
        CRgbRaster raster;
        const bool page = item.m_kind == DrawItem::Kind::Page;
        // Most objects are no image: the worker's list answers for them
        // without a round trip each.
        if (!page && m_client.IsImageObject(item.m_nNumber) == false) {
            result.m_status = DrawResult::Status::Skipped;
            return result;
        }
        const CDrawWorkerClient::Outcome outcome = page ? m_client.DrawPage(item.m_nNumber, item.m_nBox, raster)
                                                        : m_client.DrawImage(item.m_nNumber, item.m_nBox, raster);
        // Outcomes other than Skipped and Ok, such as a lost worker, keep the default Failed
        // status. An Ok outcome whose thumbnail is null is also Failed.
        if (outcome == CDrawWorkerClient::Outcome::Skipped) {
            result.m_status = DrawResult::Status::Skipped;
        } else if (outcome == CDrawWorkerClient::Outcome::Ok) {
            result.m_image = MakeThumbnailFromRaster(raster, page, item.m_nBox);
            if (!result.m_image.isNull()) result.m_status = DrawResult::Status::Drawn;
        }
        return result;
    }

private:
    CDrawWorkerClient m_client;
    std::unique_ptr<IThumbnailDrawer> m_pInProcess;
};

// How often a waiting caller looks at the run flag: Stop is seen within
// this even while one item takes long to draw.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

// State shared by Run's calling thread and its drawing threads, always guarded by mutex. A drawing
// thread fills each results entry and the caller empties it on hand-over. next and handed bound
// the lookahead window; stop ends the drawing threads.
struct SharedRun {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<DrawResult>> results;
    std::size_t next = 0;     // next item to take
    std::size_t handed = 0;   // items handed over so far
    bool stop = false;
};

// Gives a default result (Failed, null image) when there is no drawer, it did not open, or Draw
// throws. Each item a thread takes therefore still gets a result, so the caller's in-order wait
// never hangs on it.
DrawResult DrawSafely(IThumbnailDrawer* drawer, bool opened, const DrawItem& item)
{
    if (!drawer || !opened) return {};
    try {
        return drawer->Draw(item);
    } catch (...) {
        return {};
    }
}

}  // namespace

std::unique_ptr<IThumbnailDrawer> MakeInProcessDrawer()
{
    return std::make_unique<CInProcessDrawer>();
}

std::function<std::unique_ptr<IThumbnailDrawer>()> MakeChildProcessDrawerFactory(const DrawWorkerSettings& settings)
{
    // settings is captured by copy; each call of the factory builds a fresh drawer with its own
    // worker client.
    return [settings]() -> std::unique_ptr<IThumbnailDrawer> { return std::make_unique<CChildProcessDrawer>(settings); };
}

std::unique_ptr<IThumbnailDrawer> MakeDefaultDrawer()
{
    DrawWorkerSettings settings = DefaultDrawWorkerSettings(DrawerLimits());
    // With an empty worker program there is nothing to start, so every drawer draws in this
    // process.
    if (settings.m_strProgram.empty()) {
        NoteDrawingInProcess("this program has no drawing worker");
        return MakeInProcessDrawer();
    }
    return std::make_unique<CChildProcessDrawer>(std::move(settings));
}

std::size_t DrawerMemoryBudget(int threads)
{
    // threads below 1 count as 1. The share is raised to kMinDrawerMemoryBudget (384 MiB); for
    // example, 1 GiB over 8 threads gives 128 MiB, which becomes 384 MiB.
    const std::size_t share = kLibraryMemoryBudget / static_cast<std::size_t>(std::max(threads, 1));
    return std::max(share, kMinDrawerMemoryBudget);
}

int DrawingThreadCount()
{
    // hardware_concurrency may return 0 when unknown; the clamp turns that into 1, and 16 cores
    // into 8.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, kMaxDrawingThreads);
}

CDrawingPool::CDrawingPool(DrawerFactory factory, int threads)
    : m_factory(std::move(factory)), m_nThreads(threads > 0 ? threads : DrawingThreadCount())
{
}

CDrawingPool::~CDrawingPool() = default;

CDrawingPool::Slot& CDrawingPool::OpenSlot(std::size_t index, const fs::path& pdf)
{
    // Idempotent: a slot that already has a drawer is returned as it is, opened or not, with no
    // second attempt.
    Slot& slot = m_slots[index];
    if (slot.m_pDrawer) return slot;
    try {
        slot.m_pDrawer = m_factory ? m_factory() : nullptr;
        if (slot.m_pDrawer) {
            // The keep-going flag is false once m_bStopping is set. Otherwise it is the caller's
            // flag while m_pCallerRunning points to one, and true when it does not.
            slot.m_pDrawer->SetKeepGoing([this] {
                if (m_bStopping.load()) return false;
                return !m_pCallerRunning || (*m_pCallerRunning)();
            });
        }
        slot.m_bOpened = slot.m_pDrawer && slot.m_pDrawer->Open(pdf);
    } catch (...) {
        slot.m_bOpened = false;
    }
    return slot;
}

bool CDrawingPool::Count(const fs::path& pdf, const std::function<bool()>& running, int& objects, int& pages)
{
    objects = pages = 0;
    // A different file drops every drawer; the same file keeps slot 0 for the Run calls that
    // follow.
    if (pdf != m_strPdf) {
        m_slots.clear();
        m_strPdf = pdf;
    }
    m_bStopping.store(false);
    if (m_slots.empty()) m_slots.resize(1);
    // This thread waits for the drawer, so the drawer may ask its flag.
    m_pCallerRunning = &running;
    Slot& slot = OpenSlot(0, pdf);
    m_pCallerRunning = nullptr;
    // The flag is checked after opening. A stop marks the pool as stopping, drops the slots and
    // forgets the file, so the next call opens it afresh.
    if (!running()) {
        m_bStopping.store(true);  // its worker is killed, not waited for
        m_slots.clear();
        m_strPdf.clear();
        return false;
    }
    try {
        // Also false when the drawer's Count throws.
        return slot.m_bOpened && slot.m_pDrawer->Count(objects, pages);
    } catch (...) {
        return false;
    }
}

bool CDrawingPool::Run(const fs::path& pdf, const std::vector<DrawItem>& items, const std::function<bool()>& running,
                       const std::function<bool(std::size_t, DrawResult&)>& onResult)
{
    const std::size_t count = items.size();
    // An empty list returns true at once and leaves the kept drawers untouched.
    if (count == 0) return true;
    SharedRun run;
    run.results.resize(count);
    // The drawers of the last run serve this one when it draws the same
    // file: the preview's pages and images share their workers.
    if (pdf != m_strPdf) {
        m_slots.clear();
        m_strPdf = pdf;
    }
    // Clears the mark left by an earlier stopped run, so the kept drawers can go on.
    m_bStopping.store(false);
    m_pCallerRunning = nullptr;
    // For example, 8 threads and 3 items give 3 threads. Slots only grow here, so extra drawers
    // from an earlier run on the same file stay.
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(m_nThreads), count);
    if (m_slots.size() < wanted) m_slots.resize(wanted);

    auto work = [&](std::size_t slotIndex) {
        Slot& slot = OpenSlot(slotIndex, pdf);
        for (;;) {
            std::size_t index = 0;
            {
                std::unique_lock lock(run.mutex);
                run.changed.wait(lock, [&] {
                    // Wakes on stop, on an exhausted list, or when the next item is inside the
                    // window. With handed at 10, indices up to 41 can be taken; 42 waits until
                    // item 10 is handed over.
                    return run.stop || run.next >= count || run.next < run.handed + kDrawingLookahead;
                });
                if (run.stop || run.next >= count) return;
                index = run.next++;
            }
            // Drawing runs outside the lock so that other threads and the caller are not blocked.
            DrawResult result = DrawSafely(slot.m_pDrawer.get(), slot.m_bOpened, items[index]);
            {
                std::lock_guard lock(run.mutex);
                run.results[index] = std::move(result);
            }
            // Wakes the caller waiting for this index, and any drawing threads.
            run.changed.notify_all();
        }
    };

    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < wanted; ++t) {
        try {
            // If creating a thread throws, the run goes on with the threads started so far.
            threads.emplace_back(work, t);
        } catch (const std::system_error&) {
            break;  // fewer threads; with none at all this thread draws
        }
    }

    bool complete = true;
    Slot* own = nullptr;
    // Only when no thread started at all does this thread open slot 0 and draw itself.
    if (threads.empty()) {
        // This thread draws, so its drawer may ask the caller's flag.
        m_pCallerRunning = &running;
        own = &OpenSlot(0, pdf);
    }
    for (std::size_t k = 0; k < count; ++k) {
        DrawResult result;
        if (threads.empty()) {
            if (!running()) {
                complete = false;
                break;
            }
            result = DrawSafely(own->m_pDrawer.get(), own->m_bOpened, items[k]);
        } else {
            std::unique_lock lock(run.mutex);
            bool stopped = false;
            // running() is asked without holding the lock, so drawing threads can still store
            // results. wait_for re-asks it at least every kStopPoll.
            while (!run.results[k].has_value()) {
                lock.unlock();
                stopped = !running();
                lock.lock();
                if (stopped) break;
                run.changed.wait_for(lock, kStopPoll, [&] { return run.results[k].has_value(); });
            }
            if (stopped) {
                complete = false;
                break;
            }
            // Taking the result out frees its image. Advancing handed widens the window, and the
            // notify wakes threads held back by the lookahead.
            result = std::move(*run.results[k]);
            run.results[k].reset();
            run.handed = k + 1;
            lock.unlock();
            run.changed.notify_all();
        }
        // running() is also checked after each item, and a false answer from onResult ends the run
        // the same way.
        if (!running() || !onResult(k, result)) {
            complete = false;
            break;
        }
    }

    {
        std::lock_guard lock(run.mutex);
        // Set under the lock so that every waiting predicate sees it.
        run.stop = true;
    }
    // A stopped run kills its workers now, busy or idle, and leaves no
    // drawer for the next run.
    if (!complete) m_bStopping.store(true);
    run.changed.notify_all();
    // The threads refer to run, the slots and items, so they are all joined before Run returns.
    for (std::thread& thread : threads) thread.join();
    m_pCallerRunning = nullptr;
    if (!complete) {
        m_slots.clear();
        m_strPdf.clear();
    }
    return complete;
}

}  // namespace kavero
