// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// How a recovery job drives a wizard page. The job calls CQtJobPage on its
// worker thread; every control change is queued to the page's GUI thread
// through the page's own queue, so the changes appear in exactly the order
// the job made them. The counts the job asks about (list items, thumbnails)
// are kept here on the calling side, so the worker never waits for the GUI
// thread. Engines report progress once per input line: repeated positions
// are dropped before they are queued, and positions that follow each other
// are merged into the one update still waiting in the queue, so a large
// file costs the GUI thread a handful of progress calls.
//
// Thumbnails are the one heavy call: the drawing pool makes them faster than
// a GUI thread can turn them into pixmaps and list items, and a burst of
// hundreds queued at once would hold the GUI thread for a long stretch. So
// ThumbnailsAdd waits while kMaxPendingThumbnails of them are still queued;
// every other call is queued without waiting.
//
// The thumbnail image list of the preview page lives on the GUI thread:
// CThumbnailImageList (widgets/thumbnail_grid.h), which keeps each picture
// encoded; the encoding is done here, on the job's thread. Its images reach
// the grid's items when the job has attached it to the list, as a list
// view's normal image list.

#include "widgets/thumbnail_grid.h"

#include "jobs/job_page.h"

#include <QPixmap>
#include <QSize>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <string>
#include <vector>


namespace kavero {

class CWizardPage;

// Texts both job pages use.
inline constexpr const char* kStopJobQuestionText = "Are you sure to stop the running process?";
inline constexpr const char* kSelectLocationTitle = "Select location to select file(s).";

// Most thumbnails queued to the GUI thread before the job waits for it: a
// few milliseconds of the GUI thread's work.
inline constexpr int kMaxPendingThumbnails = 12;

class CQtJobPage final : public IJobPage {
public:
    // thumbnails: the page's thumbnail image list, or null for a page
    // without one. Both must outlive every job that uses this object.
    CQtJobPage(CWizardPage& page, CThumbnailImageList* thumbnails);

    void ShowControl(int id, bool show) override;
    void EnableControl(int id, bool enable) override;
    void SetControlText(int id, const std::string& text) override;
    void SetProgressRange(int id, int lower, int upper) override;
    void SetProgressPos(int id, int pos) override;
    void ListDeleteAllItems(int id) override;
    void ListInsertItem(int id, int index, const std::string& text, int image) override;
    int ListItemCount(int id) override;
    void ListSetItemToolTip(int id, int index, const std::string& text) override;
    void ListAttachThumbnails(int id) override;
    void ThumbnailsClear() override;
    int ThumbnailsAdd(const QImage& image) override;
    int ThumbnailsCount() override;
    MessageAnswer ShowMessageBox(const std::string& text, MessageButtons buttons, MessageKind kind) override;
    void ShowWarningBox(const std::string& text) override;

    // GUI thread, while no job runs: the page empties its list and its
    // thumbnails itself (Back), and the counts follow.
    void ClearListAndThumbnails(int listId);
    // GUI thread, before a job starts: forget the progress positions of the
    // last one (the page may have moved its bars since).
    void BeginJob();

    // Thumbnails queued and not yet in the image list.
    int PendingThumbnails() const { return m_nPendingThumbnails.load(); }
    // True while ThumbnailsAdd waits for the GUI thread to catch up.
    bool IsWaitingForGui() const { return m_bWaitingForGui.load(); }

    // Tests and pictures: called on the job's thread after each call has
    // been queued, with the call in a short text form ("show 1027",
    // "text 1011 Please wait...", "pos 1027 500", "insert 1015 0 Image0 0",
    // "message ..."). It may block the job. Set it while no job runs.
    using Observer = std::function<void(const std::string& call)>;
    void SetObserver(Observer observer) { m_fnObserver = std::move(observer); }
    // The page shows the job's final message itself (with more than a box
    // can hold): the job's own box is then not shown. Set before a job runs.
    void SetPageShowsFinalMessage(bool page) { m_bPageShowsFinalMessage = page; }

private:
    void Notify(const std::string& call);
    CThumbnailView* List(int id) const;
    // Every call other than a progress position closes the open update.
    void Queue(std::function<void()> fn);

    CWizardPage& m_page;
    CThumbnailImageList* m_pThumbnails;
    // Calling side: what the list and the image list hold once every call
    // queued so far has been applied. A page has one list view.
    std::atomic<int> m_nListItems{0};
    std::atomic<int> m_nThumbnails{0};
    // Flow control of thumbnails: queued but not yet applied.
    std::atomic<int> m_nPendingThumbnails{0};
    std::atomic<bool> m_bWaitingForGui{false};
    std::mutex m_mutexDrained;
    std::condition_variable m_cvDrained;
    CProgressFilter m_filterProgress;
    CProgressCoalescer m_coalescerProgress;
    // GUI side: whether the list view shows the thumbnail images.
    bool m_bThumbnailsAttached = false;
    Observer m_fnObserver;
    bool m_bPageShowsFinalMessage = false;
};

}  // namespace kavero
