// SPDX-License-Identifier: AGPL-3.0-or-later
#include "job_worker.h"

#include "platform/run_state.h"

#include <chrono>
#include <system_error>

namespace kavero {

// Stops and joins any running body, so no thread outlives the worker or reaches the objects it
// uses.
CJobWorker::~CJobWorker()
{
    StopAndJoin();
}

void CJobWorker::Reap()
{
    // Never joins from the job's own thread, which would deadlock. An unjoinable thread is left
    // alone.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

bool CJobWorker::Start(std::function<void()> body, std::function<void()> onFinished)
{
    if (IsRunning()) return false;
    Reap();  // an earlier body has returned; collect its thread
    // Set before the thread exists, so IsRunning is true as soon as Start returns true.
    m_bRunning.store(true, std::memory_order_release);
    try {
        m_thread = std::thread([this, body = std::move(body), onFinished = std::move(onFinished)] {
            // No exception leaves a job: it ends quietly as if it had returned.
            try {
                if (body) body();
            } catch (...) {
            }
            try {
                if (onFinished) onFinished();
            } catch (...) {
            }
            {
                // Cleared under the mutex before the notify, so a Join or StopAndJoin waiting on
                // m_cvDone cannot miss the change.
                std::lock_guard lock(m_mutex);
                m_bRunning.store(false, std::memory_order_release);
            }
            m_cvDone.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread was created, so the worker goes back to idle and Start reports failure.
        m_bRunning.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

void CJobWorker::Stop()
{
    // Only clears the process-wide run flag and does not wait; the body must notice it.
    if (IsRunning()) RunState().m_nProcessRunning.store(0);
}

void CJobWorker::Join()
{
    {
        std::unique_lock lock(m_mutex);
        m_cvDone.wait(lock, [this] { return !m_bRunning.load(std::memory_order_acquire); });
    }
    Reap();
}

void CJobWorker::StopAndJoin()
{
    {
        std::unique_lock lock(m_mutex);
        // Clears the flag again on each 20 ms wake until the body ends, so a flag set back to
        // nonzero in the meantime is cleared again.
        while (m_bRunning.load(std::memory_order_acquire)) {
            RunState().m_nProcessRunning.store(0);
            m_cvDone.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    Reap();
}

}  // namespace kavero
