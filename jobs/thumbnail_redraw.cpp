// SPDX-License-Identifier: AGPL-3.0-or-later
#include "thumbnail_redraw.h"

#include <memory>

namespace kavero {

// The member order matters here: the path, delivery and factory are set before m_thread starts
// Run, which reads them at once.
CThumbnailRedrawer::CThumbnailRedrawer(std::filesystem::path pdf, Delivery deliver, DrawerFactory factory)
    : m_strPdf(std::move(pdf)), m_deliver(std::move(deliver)), m_factory(std::move(factory)), m_thread([this] { Run(); })
{
}

CThumbnailRedrawer::~CThumbnailRedrawer()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so Run's wait, its check after drawing and the drawer's keep-going
        // callback all see the stop.
        m_bStop = true;
        m_queue.clear();
    }
    m_cvWork.notify_all();
    // Returns once Run leaves its loop; a drawing in progress ends early because the keep-going
    // callback now answers false.
    m_thread.join();
}

void CThumbnailRedrawer::Request(std::vector<Wanted> wanted)
{
    {
        std::lock_guard lock(m_mutex);
        // The queue is replaced, not appended to, so items still waiting are dropped; an empty
        // vector just clears the queue.
        m_queue.assign(std::make_move_iterator(wanted.begin()), std::make_move_iterator(wanted.end()));
    }
    m_cvWork.notify_all();
}

std::size_t CThumbnailRedrawer::Waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void CThumbnailRedrawer::Run()
{
    std::unique_ptr<IThumbnailDrawer> drawer;
    bool opened = false;
    bool tried = false;
    for (;;) {
        Wanted next;
        {
            std::unique_lock lock(m_mutex);
            // The predicate guards against spurious wakeups, and a stop is seen even while items
            // remain queued.
            m_cvWork.wait(lock, [&] { return m_bStop || !m_queue.empty(); });
            if (m_bStop) break;
            next = m_queue.front();
            m_queue.pop_front();
        }
        // The file is opened on the first request: a preview whose grid
        // stays at its size never starts a worker for it.
        if (!tried) {
            // Set before opening, so a null factory, a failed Open or a throw is never retried;
            // every later item is then delivered with a null image.
            tried = true;
            try {
                drawer = m_factory ? m_factory() : nullptr;
                if (drawer) {
                    // The drawer calls this from Draw while Run holds no lock, so taking m_mutex
                    // here cannot deadlock.
                    drawer->SetKeepGoing([this] {
                        std::lock_guard lock(m_mutex);
                        return !m_bStop;
                    });
                    opened = drawer->Open(m_strPdf);
                }
            } catch (...) {
                opened = false;
            }
        }
        QImage image;
        if (opened) {
            try {
                // Any status other than Drawn, or an exception, leaves image null, and the item is
                // still delivered.
                DrawResult result = drawer->Draw(next.m_item);
                if (result.m_status == DrawResult::Status::Drawn) image = std::move(result.m_image);
            } catch (...) {
            }
        }
        {
            std::lock_guard lock(m_mutex);
            // Checked again after the drawing so deliver never runs once the destructor has asked
            // to stop.
            if (m_bStop) break;
        }
        // Called without the mutex held.
        if (m_deliver) m_deliver(next.m_nKey, next.m_item, image);
    }
    // A worker still drawing is killed: its drawer sees the stop.
    drawer.reset();
}

}  // namespace kavero
