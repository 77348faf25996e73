// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Thumbnails drawn again at another size, after the preview job: when the
// grid's size slider moves, the pages and images in and near the view are
// drawn from the repaired file at the new size instead of being scaled.
//
// Threading contract
//  - Request() and the destructor are called on one thread (the GUI
//    thread); they never wait for a drawing.
//  - One drawing thread of its own takes the requests in the order given,
//    with one drawer (by default a drawing worker, see drawing_pool.h) that
//    opens the file on first use and keeps it open.
//  - A Request() replaces every item of the last one not yet taken: what
//    scrolled out of view or was asked at an old size is never drawn. The
//    item being drawn is finished and delivered.
//  - deliver is called on the drawing thread, once per item drawn (a null
//    image for an item that could not be drawn), never after the
//    destructor returned; the destructor stops the drawer (a worker is
//    killed) and joins the thread.

#include "jobs/drawing_pool.h"

#include <QImage>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavero {

class CThumbnailRedrawer {
public:
    // An item to draw and the caller's key for it (the index of its image).
    struct Wanted {
        int m_nKey = 0;
        DrawItem m_item;
    };
    using Delivery = std::function<void(int key, const DrawItem& item, const QImage& image)>;

    CThumbnailRedrawer(std::filesystem::path pdf, Delivery deliver, DrawerFactory factory = MakeDefaultDrawer);
    ~CThumbnailRedrawer();
    CThumbnailRedrawer(const CThumbnailRedrawer&) = delete;
    CThumbnailRedrawer& operator=(const CThumbnailRedrawer&) = delete;

    // Draws wanted, first to last, instead of whatever was still waiting.
    void Request(std::vector<Wanted> wanted);
    // Items waiting (for tests).
    std::size_t Waiting() const;

private:
    void Run();

    const std::filesystem::path m_strPdf;
    const Delivery m_deliver;
    const DrawerFactory m_factory;
    mutable std::mutex m_mutex;
    std::condition_variable m_cvWork;
    std::deque<Wanted> m_queue;
    bool m_bStop = false;
    std::thread m_thread;  // last: started once the rest is ready
};

}  // namespace kavero
