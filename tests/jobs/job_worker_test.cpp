// SPDX-License-Identifier: AGPL-3.0-or-later
// The worker a page owns: it runs the job on its own thread, knows when the
// job has ended, and its destructor stops and waits for the job.

#include "jobs/job_worker.h"
#include "platform/run_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace kavero {
namespace {

// A job that runs until the run flag is cleared, as engines do.
void LoopUntilStopped(std::atomic<int>& passes)
{
    RunState().m_nProcessRunning.store(1);
    while (RunState().m_nProcessRunning.load() == 1) {
        ++passes;
        std::this_thread::yield();
    }
}

TEST(JobWorker, RunsTheBodyOnAnotherThreadAndReportsItsEnd)
{
    CJobWorker worker;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread::id bodyThread;
    ASSERT_TRUE(worker.Start([&] {
        bodyThread = std::this_thread::get_id();
        released.wait();
    }));
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_FALSE(worker.Start([] {})) << "one job at a time";
    release.set_value();
    worker.Join();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_NE(bodyThread, std::this_thread::get_id());
    EXPECT_TRUE(worker.Start([] {})) << "a finished worker starts again";
    worker.Join();
}

TEST(JobWorker, OnFinishedRunsAfterTheBodyWhileStillRunning)
{
    CJobWorker worker;
    std::atomic<int> order{0};
    int bodyAt = -1, finishedAt = -1;
    bool runningInFinished = false;
    worker.Start([&] { bodyAt = order++; },
                 [&] {
                     finishedAt = order++;
                     runningInFinished = worker.IsRunning();
                 });
    worker.Join();
    EXPECT_EQ(bodyAt, 0);
    EXPECT_EQ(finishedAt, 1);
    EXPECT_TRUE(runningInFinished);
}

TEST(JobWorker, StopClearsTheFlagAndTheJobEnds)
{
    CJobWorker worker;
    std::atomic<int> passes{0};
    worker.Start([&] { LoopUntilStopped(passes); });
    while (passes.load() == 0) std::this_thread::yield();
    worker.Stop();
    worker.Join();
    EXPECT_EQ(RunState().m_nProcessRunning.load(), 0);
}

TEST(JobWorker, DestructorStopsAndWaitsEvenWhenTheJobSetsTheFlagLate)
{
    std::atomic<bool> ended{false};
    std::atomic<int> passes{0};
    {
        CJobWorker worker;
        worker.Start([&] {
            // The job sets the flag only after a first Stop could have come.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            LoopUntilStopped(passes);
            ended = true;
        });
        worker.Stop();
    }
    EXPECT_TRUE(ended.load()) << "the destructor returned only after the job ended";
}

TEST(JobWorker, ExceptionInTheBodyEndsTheJobQuietly)
{
    CJobWorker worker;
    bool finished = false;
    worker.Start([] { throw std::runtime_error("boom"); }, [&] { finished = true; });
    worker.Join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(worker.IsRunning());
}

TEST(JobWorker, StopWhileIdleLeavesTheFlagAlone)
{
    CJobWorker worker;
    RunState().m_nProcessRunning.store(1);  // another page's job
    worker.Stop();
    EXPECT_EQ(RunState().m_nProcessRunning.load(), 1);
    RunState().m_nProcessRunning.store(0);
}

}  // namespace
}  // namespace kavero
