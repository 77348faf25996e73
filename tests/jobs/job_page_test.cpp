// SPDX-License-Identifier: AGPL-3.0-or-later
// The page side of engine progress, and the repeat filter for queued pages.

#include "jobs/job_page.h"
#include "recorder_page.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace kavero {
namespace {

using testpage::RecorderPage;

// WM_JOB_PROGRESS is reported as handled (1) for every wParam. Only a non-zero wParam becomes an
// "engine-pos" event on bar 1027, so 0 cannot move the bar to its start.
TEST(JobPageProgress, MovesTheMainBarOnlyForNonZeroPositions)
{
    RecorderPage page;
    EXPECT_EQ(page.SendMessage(WM_JOB_PROGRESS, 0, 0), 1);
    EXPECT_TRUE(page.Events().empty()) << "wParam 0 leaves the bar where it is";
    EXPECT_EQ(page.SendMessage(WM_JOB_PROGRESS, 1000, 0), 1);
    EXPECT_EQ(page.SendMessage(WM_JOB_PROGRESS, 1, 0), 1);
    // Positions go through in the order sent: 1000 and then the lower 1 both show. This path does
    // no repeat or backwards filtering.
    EXPECT_EQ(page.Events(), (std::vector<std::string>{"engine-pos 1027 1000", "engine-pos 1027 1"}));
}

TEST(JobPageProgress, OtherMessagesAreNotHandled)
{
    RecorderPage page;
    // Any other message returns 0 and records nothing, so the page's other handlers still get it.
    EXPECT_EQ(page.SendMessage(WM_JOB_PROGRESS + 1, 500, 0), 0);
    EXPECT_TRUE(page.Events().empty());
}

TEST(JobPageProgress, HugePositionIsClampedNotWrapped)
{
    RecorderPage page;
    // The largest uintptr_t does not fit in an int. The expected event carries INT_MAX, so the
    // position is clamped to the top of the int range instead of being cut to its low bits.
    page.SendMessage(WM_JOB_PROGRESS, std::numeric_limits<std::uintptr_t>::max(), 0);
    EXPECT_EQ(page.Events(),
              (std::vector<std::string>{"engine-pos 1027 " + std::to_string(std::numeric_limits<int>::max())}));
}

// Pass answers true only when the position differs from the last one passed for that bar id. Each
// bar keeps its own last value. Forget(id) clears one bar and Forget() clears every bar, so the
// next position passes even if it repeats.
TEST(ProgressFilter, DropsRepeatsPerBar)
{
    CProgressFilter filter;
    EXPECT_TRUE(filter.Pass(1027, 5));
    EXPECT_FALSE(filter.Pass(1027, 5));
    EXPECT_TRUE(filter.Pass(1014, 5)) << "another bar has its own memory";
    EXPECT_TRUE(filter.Pass(1027, 6));
    EXPECT_TRUE(filter.Pass(1027, 5)) << "going back is a change";
    filter.Forget(1027);
    EXPECT_TRUE(filter.Pass(1027, 5)) << "after a range change the same position is sent again";
    // Forget(1027) left bar 1014's remembered 5 from the earlier call in place.
    EXPECT_FALSE(filter.Pass(1014, 5));
    filter.Forget();
    EXPECT_TRUE(filter.Pass(1014, 5));
}

// Offer returns a new update to queue, or null when the position was merged into that bar's
// still-open update. Take hands out the latest position and closes the update. Seal, or an update
// for another bar, also closes it, so later positions cannot jump ahead of what was queued
// between.
TEST(ProgressCoalescer, MergesOnlyIntoTheLastQueuedUpdateOfTheSameBar)
{
    CProgressCoalescer coalescer;
    auto first = coalescer.Offer(1027, 5);
    ASSERT_TRUE(first);
    EXPECT_FALSE(coalescer.Offer(1027, 6)) << "merged into the queued update";
    EXPECT_EQ(first->Take(), 6);
    auto second = coalescer.Offer(1027, 7);
    ASSERT_TRUE(second) << "the first was shown already";
    coalescer.Seal();  // e.g. a label text queued after it
    auto third = coalescer.Offer(1027, 8);
    ASSERT_TRUE(third) << "a position after the text must show after it";
    EXPECT_EQ(second->Take(), 7);
    auto other = coalescer.Offer(1014, 1);
    ASSERT_TRUE(other) << "another bar gets its own update";
    auto fourth = coalescer.Offer(1027, 9);
    ASSERT_TRUE(fourth) << "the bar's open update is no longer the last one queued";
    EXPECT_EQ(third->Take(), 8);
    EXPECT_EQ(other->Take(), 1);
    EXPECT_EQ(fourth->Take(), 9);
}

TEST(ProgressCoalescer, TheLastPositionAlwaysReachesTheGuiThread)
{
    // A worker offers rising positions while a GUI thread shows the queued
    // updates; however they interleave, the bar ends at the last position and
    // never moves backwards.
    constexpr int kLast = 200000;
    CProgressCoalescer coalescer;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::shared_ptr<CProgressCoalescer::Update>> queue;
    bool done = false;
    int shown = -1;
    bool backwards = false;
    int updates = 0;
    std::thread gui([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            // The predicate covers spurious wake-ups. It also covers a done flag set before this
            // thread first waits.
            cv.wait(lock, [&] { return done || !queue.empty(); });
            while (!queue.empty()) {
                auto update = queue.front();
                queue.pop_front();
                // The lock is released while Take runs, so the worker can Offer, and merge into
                // this same update, at the same moment. That is the interleaving the test
                // exercises.
                lock.unlock();
                const int pos = update->Take();
                backwards = backwards || pos < shown;
                shown = pos;
                lock.lock();
            }
            // The thread returns only after the queue is drained, so every update queued before
            // done was set is taken.
            if (done) return;
        }
    });
    for (int pos = 1; pos <= kLast; ++pos) {
        if (auto update = coalescer.Offer(1027, pos)) {
            ++updates;
            std::lock_guard lock(mutex);
            queue.push_back(std::move(update));
            cv.notify_one();
        }
    }
    {
        std::lock_guard lock(mutex);
        // done is set under the mutex, so the GUI thread cannot check the predicate, miss this
        // store and then sleep through the notify.
        done = true;
        cv.notify_one();
    }
    gui.join();
    EXPECT_EQ(shown, kLast);
    EXPECT_FALSE(backwards);
    // Fewer queued updates than positions shows that at least one Offer merged instead of queuing.
    EXPECT_LT(updates, kLast);
}

}  // namespace
}  // namespace kavero
