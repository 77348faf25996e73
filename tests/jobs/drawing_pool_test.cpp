// SPDX-License-Identifier: AGPL-3.0-or-later
// The drawing pool with drawers that draw nothing of a PDF: results come
// back in item order whatever order the threads finish in, a drawer that
// cannot open or that throws costs its items, Stop ends the run, and the
// threads never run far ahead of the caller. The redrawer draws at another
// size what the grid asks for, the latest request first.

#include "jobs/drawing_pool.h"
#include "jobs/thumbnail_redraw.h"
#include "pdflib/pdf_limits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kavero {
namespace {

namespace fs = std::filesystem;
using Status = DrawResult::Status;

// Shared by every drawer of one run.
struct Ledger {
    std::atomic<int> opened{0};
    std::atomic<int> drawn{0};
    std::atomic<int> handed{0};      // set by the test's onResult
    std::atomic<int> maxAhead{0};    // furthest item drawn beyond the handed ones
    bool failOpen = false;
    int throwOn = -1;                // item number whose drawing throws
};

class FakeDrawer final : public IThumbnailDrawer {
public:
    explicit FakeDrawer(Ledger& ledger) : m_ledger(ledger) {}
    bool Open(const fs::path&) override
    {
        ++m_ledger.opened;
        return !m_ledger.failOpen;
    }
    DrawResult Draw(const DrawItem& item) override
    {
        const int ahead = item.m_nNumber - m_ledger.handed.load();
        int seen = m_ledger.maxAhead.load();
        while (ahead > seen && !m_ledger.maxAhead.compare_exchange_weak(seen, ahead)) {
        }
        // Uneven work, so threads finish out of order.
        if (item.m_nNumber % 3 == 0) std::this_thread::yield();
        if (item.m_nNumber == m_ledger.throwOn) throw std::runtime_error("drawer fault");
        ++m_ledger.drawn;
        DrawResult result;
        if (item.m_nNumber % 4 == 1) {
            result.m_status = Status::Skipped;
            return result;
        }
        result.m_status = Status::Drawn;
        result.m_image = QImage(1, 1, QImage::Format_ARGB32);
        result.m_image.fill(static_cast<uint>(item.m_nNumber));
        return result;
    }

private:
    Ledger& m_ledger;
};

std::vector<DrawItem> Items(int count)
{
    std::vector<DrawItem> items;
    for (int i = 0; i < count; ++i) items.push_back({DrawItem::Kind::Page, i});
    return items;
}

TEST(DrawingPoolTest, ResultsComeBackInItemOrderForAnyNumberOfThreads)
{
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        Ledger ledger;
        CDrawingPool pool([&] { return std::make_unique<FakeDrawer>(ledger); }, threads);
        const std::vector<DrawItem> items = Items(200);
        std::vector<std::size_t> order;
        const bool complete = pool.Run("doc.pdf", items, [] { return true; }, [&](std::size_t k, DrawResult& r) {
            order.push_back(k);
            ledger.handed = static_cast<int>(k) + 1;
            const int n = items[k].m_nNumber;
            EXPECT_EQ(r.m_status, n % 4 == 1 ? Status::Skipped : Status::Drawn) << n;
            if (r.m_status == Status::Drawn) {
                EXPECT_EQ(r.m_image.pixel(0, 0), static_cast<uint>(n));
            }
            return true;
        });
        EXPECT_TRUE(complete);
        ASSERT_EQ(order.size(), items.size());
        for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], k);
        EXPECT_EQ(ledger.drawn.load(), 200);
        EXPECT_EQ(ledger.opened.load(), std::min(threads, 200)) << "one drawer, one document per thread";
        // The lookahead bounds how far a thread may run ahead; the handed
        // count is published just after the caller got the item, hence + 1.
        EXPECT_LE(ledger.maxAhead.load(), kDrawingLookahead + 1);
    }
}

TEST(DrawingPoolTest, DrawersThatCannotOpenOrThrowCostTheirItemsOnly)
{
    {
        Ledger ledger;
        ledger.failOpen = true;
        CDrawingPool pool([&] { return std::make_unique<FakeDrawer>(ledger); }, 2);
        int failed = 0;
        pool.Run("doc.pdf", Items(10), [] { return true; }, [&](std::size_t, DrawResult& r) {
            failed += r.m_status == Status::Failed;
            return true;
        });
        EXPECT_EQ(failed, 10);
        EXPECT_EQ(ledger.drawn.load(), 0);
    }
    {
        Ledger ledger;
        ledger.throwOn = 6;
        CDrawingPool pool([&] { return std::make_unique<FakeDrawer>(ledger); }, 2);
        std::vector<Status> statuses;
        pool.Run("doc.pdf", Items(10), [] { return true; }, [&](std::size_t, DrawResult& r) {
            statuses.push_back(r.m_status);
            return true;
        });
        ASSERT_EQ(statuses.size(), 10u);
        EXPECT_EQ(statuses[6], Status::Failed);
        EXPECT_EQ(statuses[7], Status::Drawn) << "the run goes on after a fault";
    }
    {
        // No drawer at all.
        CDrawingPool pool([] { return std::unique_ptr<IThumbnailDrawer>(); }, 2);
        int failed = 0;
        pool.Run("doc.pdf", Items(3), [] { return true; }, [&](std::size_t, DrawResult& r) {
            failed += r.m_status == Status::Failed;
            return true;
        });
        EXPECT_EQ(failed, 3);
    }
}

TEST(DrawingPoolTest, StopEndsTheRunWithTheItemsHandedSoFar)
{
    const struct {
        const char* name;
        bool byFlag;  // the run flag turns false, or onResult says stop
    } cases[] = {{"run flag cleared", true}, {"caller says stop", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ledger ledger;
        CDrawingPool pool([&] { return std::make_unique<FakeDrawer>(ledger); }, 2);
        std::atomic<bool> running{true};
        int handed = 0;
        const bool complete = pool.Run("doc.pdf", Items(1000), [&] { return running.load(); },
                                       [&](std::size_t k, DrawResult&) {
                                           ++handed;
                                           ledger.handed = static_cast<int>(k) + 1;
                                           if (k == 9) {
                                               if (c.byFlag) running = false;
                                               else return false;
                                           }
                                           return true;
                                       });
        EXPECT_FALSE(complete);
        EXPECT_EQ(handed, 10);
        EXPECT_LT(ledger.drawn.load(), 1000) << "the threads stopped drawing";
    }
}

// The preview draws its pages, then its images, with one pool: the second
// run on the same file uses the drawers (documents, workers) of the first.
// Another file, or a run that was stopped, gets fresh ones.
TEST(DrawingPoolTest, DrawersServeTheNextRunOnTheSameFile)
{
    Ledger ledger;
    CDrawingPool pool([&] { return std::make_unique<FakeDrawer>(ledger); }, 2);
    auto run = [&](const char* pdf, int stopAfter) {
        ledger.handed = 0;
        return pool.Run(pdf, Items(50), [] { return true; }, [&](std::size_t k, DrawResult&) {
            ledger.handed = static_cast<int>(k) + 1;
            return static_cast<int>(k) + 1 != stopAfter;
        });
    };
    const struct {
        const char* what;
        const char* pdf;
        int stopAfter;  // items handed before the caller says stop; 0 never
        int opened;     // documents opened so far
    } steps[] = {
        {"first run", "a.pdf", 0, 2},
        {"same file again", "a.pdf", 0, 2},
        {"another file", "b.pdf", 0, 4},
        {"stopped on the same file", "b.pdf", 5, 4},
        {"after a stop", "b.pdf", 0, 6},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(run(step.pdf, step.stopAfter), step.stopAfter == 0);
        EXPECT_EQ(ledger.opened.load(), step.opened);
    }
}

TEST(DrawingPoolTest, DrawersShareTheWrappersMemoryBudget)
{
    const struct {
        int threads;
        std::size_t budget;
    } cases[] = {
        {1, kLibraryMemoryBudget},
        {2, kLibraryMemoryBudget / 2},
        {kMaxDrawingThreads, kMinDrawerMemoryBudget},
        {0, kLibraryMemoryBudget},
    };
    for (const auto& c : cases) EXPECT_EQ(DrawerMemoryBudget(c.threads), c.budget) << c.threads;
    EXPECT_GE(DrawingThreadCount(), 1);
    EXPECT_LE(DrawingThreadCount(), kMaxDrawingThreads);
}

TEST(DrawingPoolTest, NoItemsIsACompleteRun)
{
    CDrawingPool pool(MakeInProcessDrawer, 2);
    int calls = 0;
    EXPECT_TRUE(pool.Run("missing.pdf", {}, [] { return true; }, [&](std::size_t, DrawResult&) { return ++calls, true; }));
    EXPECT_EQ(calls, 0);
}

TEST(DrawingPoolTest, InProcessDrawerOnAMissingFileFailsEveryItem)
{
    CDrawingPool pool(MakeInProcessDrawer, 2);
    int failed = 0;
    pool.Run("/nonexistent/kavero/doc.pdf", Items(4), [] { return true; }, [&](std::size_t, DrawResult& r) {
        failed += r.m_status == Status::Failed;
        return true;
    });
    EXPECT_EQ(failed, 4);
}


// Drawing again at another size: each request replaces what is still
// waiting of the last, the item being drawn is finished, and every item is
// drawn at the size asked for.
TEST(ThumbnailRedrawerTest, ANewRequestReplacesTheItemsStillWaiting)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool firstStarted = false;
    bool releaseFirst = false;
    std::vector<std::pair<int, int>> drawn;      // (number, box) as the drawer saw them
    std::vector<std::pair<int, int>> delivered;  // (key, image width)
    std::atomic<int> opened{0};

    class BlockingDrawer final : public IThumbnailDrawer {
    public:
        explicit BlockingDrawer(std::function<DrawResult(const DrawItem&)> draw, std::atomic<int>& opened)
            : m_draw(std::move(draw)), m_opened(opened)
        {
        }
        bool Open(const fs::path&) override
        {
            ++m_opened;
            return true;
        }
        DrawResult Draw(const DrawItem& item) override { return m_draw(item); }

    private:
        std::function<DrawResult(const DrawItem&)> m_draw;
        std::atomic<int>& m_opened;
    };
    const auto draw = [&](const DrawItem& item) {
        std::unique_lock lock(mutex);
        drawn.emplace_back(item.m_nNumber, item.m_nBox);
        if (drawn.size() == 1) {
            firstStarted = true;
            changed.notify_all();
            changed.wait(lock, [&] { return releaseFirst; });
        }
        DrawResult result;
        if (item.m_nNumber == 99) return result;  // could not be drawn
        result.m_status = Status::Drawn;
        result.m_image = QImage(item.m_nBox, item.m_nBox, QImage::Format_ARGB32);
        return result;
    };
    {
        CThumbnailRedrawer redrawer(
            "doc.pdf",
            [&](int key, const DrawItem&, const QImage& image) {
                std::lock_guard lock(mutex);
                delivered.emplace_back(key, image.isNull() ? 0 : image.width());
                changed.notify_all();
            },
            [&] { return std::make_unique<BlockingDrawer>(draw, opened); });
        std::vector<CThumbnailRedrawer::Wanted> first;
        for (int page = 1; page <= 10; ++page) first.push_back({page - 1, {DrawItem::Kind::Page, page, 300}});
        redrawer.Request(first);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return firstStarted; }));
        }
        // The view moved on while page 1 was being drawn: pages 2 to 10 are
        // stale.
        redrawer.Request({{40, {DrawItem::Kind::Page, 41, 120}},
                          {41, {DrawItem::Kind::ImageObject, 99, 120}},
                          {42, {DrawItem::Kind::Page, 43, 120}}});
        {
            std::lock_guard lock(mutex);
            releaseFirst = true;
        }
        changed.notify_all();
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return delivered.size() == 4; }));
    }
    EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{{1, 300}, {41, 120}, {99, 120}, {43, 120}}));
    EXPECT_EQ(delivered, (std::vector<std::pair<int, int>>{{0, 300}, {40, 120}, {41, 0}, {42, 120}}));
    EXPECT_EQ(opened.load(), 1) << "the file is opened once";
}

// A redrawer that is never asked opens nothing; one that goes away while
// items wait leaves them undrawn.
TEST(ThumbnailRedrawerTest, OpensOnFirstUseAndStopsWithItsOwner)
{
    std::atomic<int> opened{0};
    std::atomic<int> drawn{0};
    Ledger ledger;
    {
        CThumbnailRedrawer idle("doc.pdf", {}, [&] {
            ++opened;
            return std::make_unique<FakeDrawer>(ledger);
        });
    }
    EXPECT_EQ(opened.load(), 0);
    {
        CThumbnailRedrawer busy(
            "doc.pdf", [&](int, const DrawItem&, const QImage&) { ++drawn; },
            [&] { return std::make_unique<FakeDrawer>(ledger); });
        std::vector<CThumbnailRedrawer::Wanted> many;
        for (int i = 0; i < 100000; ++i) many.push_back({i, {DrawItem::Kind::Page, i * 4 + 2, 150}});
        busy.Request(many);
    }
    EXPECT_LT(drawn.load(), 100000);
}

}  // namespace
}  // namespace kavero
