// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// IJobPage: the narrow set of control operations through which a job drives
// the page that started it, keyed by the controls' resource ids
// (jobs/control_ids.h). The wizard's Qt pages implement it by queuing each
// call onto the GUI thread; tests implement it with a recorder; the command
// line implements it as a terminal progress line.
//
// Threading contract
//  - Every method is called on the job's worker thread, never on two threads
//    at once, in the order in which the user must see the changes. The page
//    applies mutations in exactly that order (a FIFO queue onto its own
//    thread); a mutation may return before it is visible.
//  - Queries (ListItemCount, ThumbnailsCount) answer as if every earlier call
//    of the job had already taken effect. The page should answer them from
//    counters it keeps on the calling side when it queues the mutations, so
//    that the worker does not wait for the GUI thread.
//  - ThumbnailsAdd is the one call that may wait: a page may hold the job
//    back while it still has a few thumbnails to apply, so that a job that
//    draws faster than the GUI thread lists cannot flood it. It waits for
//    nothing else and never once the page is going away.
//  - ShowMessageBox, ShowWarningBox: jobs only show boxes with an OK button,
//    as their last act; the page may queue the box and return Ok at once.
//  - SendMessage (CMessageTarget) is how the engines report progress, on the
//    worker thread, synchronously and possibly once per input line. The
//    default moves the main progress bar (IDC_JOB_PROGRESS) through
//    SetProgressPos when wParam is not 0 and returns 1. A page that queues
//    calls should drop repeated positions (CProgressFilter) and merge
//    positions that follow each other in its queue (CProgressCoalescer).
//  - The page outlives the job: its CJobWorker joins the thread before the
//    page goes away, so no call ever reaches a destroyed page.

#include "jobs/control_ids.h"
#include "platform/message_box.h"
#include "platform/message_target.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace kavero {

class IJobPage : public CMessageTarget {
public:
    // --- Plain controls -------------------------------------------------
    virtual void ShowControl(int id, bool show) = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    // Label or edit text, UTF-8.
    virtual void SetControlText(int id, const std::string& text) = 0;

    // --- Progress bars --------------------------------------------------
    virtual void SetProgressRange(int id, int lower, int upper) = 0;
    virtual void SetProgressPos(int id, int pos) = 0;

    // --- The list view of thumbnails (icon view) -------------------------
    virtual void ListDeleteAllItems(int id) = 0;
    // Inserts an item at index with its text and the index of its image in
    // the thumbnail image list.
    virtual void ListInsertItem(int id, int index, const std::string& text, int image) = 0;
    virtual int ListItemCount(int id) = 0;
    // The tooltip of the item at index ("Page 3", "Image 2"). Pages without
    // tooltips ignore it.
    virtual void ListSetItemToolTip(int /*id*/, int /*index*/, const std::string& /*text*/) {}
    // Makes the thumbnail image list the list view's normal (large icon)
    // image list.
    virtual void ListAttachThumbnails(int id) = 0;

    // --- The page's thumbnail image list (200 x 200 images) --------------
    virtual void ThumbnailsClear() = 0;
    // Appends a copy of image (200 x 200, ARGB32, transparent around the
    // picture and where an image was white) and returns its index.
    virtual int ThumbnailsAdd(const QImage& image) = 0;
    virtual int ThumbnailsCount() = 0;

    // --- Message box owned by the page, caption kAppTitle ----------------
    virtual MessageAnswer ShowMessageBox(const std::string& text, MessageButtons buttons, MessageKind kind) = 0;
    // The same with an OK button and a warning icon: how a job says that
    // nothing or not everything was recovered. The default shows it as an
    // information box, for pages without a warning icon.
    virtual void ShowWarningBox(const std::string& text)
    {
        ShowMessageBox(text, MessageButtons::Ok, MessageKind::Information);
    }

    // --- Engine progress ---------------------------------------------------
    std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
};

// A page that shows nothing: for a file saved while others are (several
// files cannot share one status label and one engine bar) and for
// measuring a job's own work. It keeps only the counts a job reads back.
class CSilentJobPage final : public IJobPage {
public:
    void ShowControl(int, bool) override {}
    void EnableControl(int, bool) override {}
    void SetControlText(int, const std::string&) override {}
    void SetProgressRange(int, int, int) override {}
    void SetProgressPos(int, int) override {}
    void ListDeleteAllItems(int) override { m_nItems = 0; }
    void ListInsertItem(int, int, const std::string&, int) override { ++m_nItems; }
    int ListItemCount(int) override { return m_nItems; }
    void ListAttachThumbnails(int) override {}
    void ThumbnailsClear() override { m_nThumbnails = 0; }
    int ThumbnailsAdd(const QImage&) override { return m_nThumbnails++; }
    int ThumbnailsCount() override { return m_nThumbnails; }
    MessageAnswer ShowMessageBox(const std::string&, MessageButtons, MessageKind) override { return MessageAnswer::Ok; }
    std::intptr_t SendMessage(unsigned, std::uintptr_t, std::intptr_t) override { return 1; }

private:
    int m_nItems = 0;
    int m_nThumbnails = 0;
};

// Remembers the last position sent to each progress bar and lets only
// changes through. Used on the calling (worker) side of a page: Forget(id)
// when the bar's range is set (a range change may clamp the position), and
// Forget() when the page's own thread moves a bar by itself.
class CProgressFilter {
public:
    // True when pos differs from the last position passed for id.
    bool Pass(int id, int pos);
    void Forget(int id) { m_last.erase(id); }
    void Forget() { m_last.clear(); }

private:
    std::unordered_map<int, int> m_last;
};

// Merges progress positions that would follow each other in a page's queue
// to its GUI thread, so an engine that reports thousands of positions costs
// a handful of queued calls, while the visible order of changes stays that
// of the job: a position is only merged into an update that is still the
// last thing queued and not yet shown.
//
// Worker side: for each position, Offer(); when it returns an update, queue
// a call that shows update->Take() on the bar. Before queuing any other
// call, Seal(). GUI side: Take() gives the latest position offered to it.
class CProgressCoalescer {
public:
    class Update {
    public:
        // GUI thread: the position to show now.
        int Take();

    private:
        friend class CProgressCoalescer;
        std::atomic<int> m_nValue{0};
        std::atomic<bool> m_bTaken{false};
    };

    // Worker thread. Null when the update queued last, for the same bar and
    // not yet taken, will show pos.
    std::shared_ptr<Update> Offer(int id, int pos);
    // Worker thread: another call is about to be queued after the open update.
    void Seal() { m_pOpen.reset(); }

private:
    std::shared_ptr<Update> m_pOpen;
    int m_nOpenId = 0;
};

}  // namespace kavero
