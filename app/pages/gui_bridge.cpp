// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/gui_bridge.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace kavero {

namespace {
struct CallState {
    bool m_bDone = false;
    bool m_bAbandoned = false;
};
}  // namespace

CGuiBridge::CGuiBridge(QObject* context) : m_pContext(context) {}

bool CGuiBridge::IsGuiThread() const
{
    return QThread::currentThread() == m_pContext->thread();
}

void CGuiBridge::Post(std::function<void()> fn)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bClosed) return;
    // Posting under the lock: Close() cannot slip in between the test and
    // the post, so nothing is queued on a page that has started to go away.
    QMetaObject::invokeMethod(m_pContext, std::move(fn), Qt::QueuedConnection);
}

bool CGuiBridge::Call(const std::function<void()>& fn)
{
    if (IsGuiThread()) {
        if (IsClosed()) return false;
        fn();
        return true;
    }
    auto state = std::make_shared<CallState>();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bClosed) return false;
    auto self = shared_from_this();
    QMetaObject::invokeMethod(
        m_pContext,
        [self, state, &fn] {
            {
                std::lock_guard<std::mutex> guard(self->m_mutex);
                // The waiter gave up (the bridge closed): fn's captures may
                // be gone.
                if (state->m_bAbandoned || self->m_bClosed) return;
            }
            fn();
            std::lock_guard<std::mutex> guard(self->m_mutex);
            state->m_bDone = true;
            self->m_cvDone.notify_all();
        },
        Qt::QueuedConnection);
    m_cvDone.wait(lock, [&] { return state->m_bDone || m_bClosed; });
    if (!state->m_bDone) state->m_bAbandoned = true;
    return state->m_bDone;
}

void CGuiBridge::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bClosed = true;
    m_cvDone.notify_all();
}

bool CGuiBridge::IsClosed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bClosed;
}

}  // namespace kavero
