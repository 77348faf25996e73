// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Hands work from a page's worker threads to the GUI thread. Posted calls
// run in the order they were posted; a blocking call waits for its result.
// When the page goes away it closes the bridge: posted calls are dropped and
// every waiting worker wakes up with "not run", so a worker never blocks a
// page that is being destroyed and never touches it afterwards. (A page is
// not destroyed from inside a call it is running for its worker, such as a
// message box the worker asked for.)

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace kavero {

class CGuiBridge : public std::enable_shared_from_this<CGuiBridge> {
public:
    // context: the object whose thread runs the calls, and whose
    // destruction drops the calls still queued.
    explicit CGuiBridge(QObject* context);

    bool IsGuiThread() const;
    // Any thread; runs fn later on the GUI thread. Dropped once closed.
    void Post(std::function<void()> fn);
    // Any thread; runs fn on the GUI thread (at once when called there) and
    // returns true, or false when the bridge closed before fn ran.
    bool Call(const std::function<void()>& fn);
    // GUI thread: drop what is queued and release every waiting worker.
    void Close();
    bool IsClosed() const;

private:
    QObject* m_pContext;
    mutable std::mutex m_mutex;
    std::condition_variable m_cvDone;
    bool m_bClosed = false;
};

}  // namespace kavero
