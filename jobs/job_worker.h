// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// CJobWorker: the worker thread a page owns for its job. The page starts the
// job through it, asks it whether the job still runs, and its destructor
// stops the job and waits for the thread, so a job never outlives the page
// it drives.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kavero {

class CJobWorker {
public:
    CJobWorker() = default;
    // Stop(), then waits until the body has returned.
    ~CJobWorker();
    CJobWorker(const CJobWorker&) = delete;
    CJobWorker& operator=(const CJobWorker&) = delete;

    // Runs body on a new thread and returns at once. onFinished, when given,
    // runs on the worker thread after body returned (also when it threw),
    // just before IsRunning() turns false: a Qt page can queue its "job
    // ended" notice there, after the job's last control change. Returns
    // false, starting nothing, while an earlier body still runs or when no
    // thread could be started.
    bool Start(std::function<void()> body, std::function<void()> onFinished = {});

    // True from a successful Start until body and onFinished have returned.
    bool IsRunning() const { return m_bRunning.load(std::memory_order_acquire); }

    // While a body runs: clears the run flag (m_nProcessRunning), which makes
    // the job and its engines leave their loops. Does not wait.
    void Stop();

    // Waits until the body has returned. Must not be called from the body.
    void Join();

    // Stop() and Join(), clearing the run flag again until the body has
    // returned: a job that set the flag to 1 just after a single Stop still
    // ends.
    void StopAndJoin();

private:
    void Reap();

    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    std::mutex m_mutex;
    std::condition_variable m_cvDone;
};

}  // namespace kavero
