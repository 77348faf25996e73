// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/job_page_bridge.h"

#include "desktop/desktop.h"
#include "desktop/message_boxes.h"
#include "pages/wizard_page.h"


#include <chrono>

namespace kavero {

CQtJobPage::CQtJobPage(CWizardPage& page, CThumbnailImageList* thumbnails) : m_page(page), m_pThumbnails(thumbnails) {}

void CQtJobPage::Notify(const std::string& call)
{
    if (m_fnObserver) m_fnObserver(call);
}

CThumbnailView* CQtJobPage::List(int id) const
{
    return m_page.Item<CThumbnailView>(id);
}

void CQtJobPage::Queue(std::function<void()> fn)
{
    m_coalescerProgress.Seal();
    m_page.PostToGui(std::move(fn));
}

void CQtJobPage::BeginJob()
{
    m_filterProgress.Forget();
    m_coalescerProgress.Seal();
}

void CQtJobPage::ShowControl(int id, bool show)
{
    m_coalescerProgress.Seal();
    m_page.ShowControl(id, show);
    if (m_fnObserver) Notify((show ? "show " : "hide ") + std::to_string(id));
}

void CQtJobPage::EnableControl(int id, bool enable)
{
    m_coalescerProgress.Seal();
    m_page.EnableControl(id, enable);
    if (m_fnObserver) Notify((enable ? "enable " : "disable ") + std::to_string(id));
}

void CQtJobPage::SetControlText(int id, const std::string& text)
{
    m_coalescerProgress.Seal();
    m_page.SetDlgItemText(id, QString::fromStdString(text));
    if (m_fnObserver) Notify("text " + std::to_string(id) + " " + text);
}

void CQtJobPage::SetProgressRange(int id, int lower, int upper)
{
    m_coalescerProgress.Seal();
    m_filterProgress.Forget(id);  // the range may move the bar
    m_page.SetProgressRange(id, lower, upper);
    if (m_fnObserver) Notify("range " + std::to_string(id) + " " + std::to_string(lower) + " " + std::to_string(upper));
}

void CQtJobPage::SetProgressPos(int id, int pos)
{
    if (!m_filterProgress.Pass(id, pos)) return;
    // Merged into the update still waiting in the queue when there is one;
    // otherwise a new update is queued, which shows the latest position
    // offered to it when the GUI thread gets to it.
    if (std::shared_ptr<CProgressCoalescer::Update> update = m_coalescerProgress.Offer(id, pos)) {
        m_page.PostToGui([this, id, update] { m_page.SetProgressPos(id, update->Take()); });
    }
    if (m_fnObserver) Notify("pos " + std::to_string(id) + " " + std::to_string(pos));
}

void CQtJobPage::ListDeleteAllItems(int id)
{
    m_nListItems.store(0);
    Queue([this, id] {
        if (CThumbnailView* list = List(id)) list->Model()->Clear();
    });
    if (m_fnObserver) Notify("list-clear " + std::to_string(id));
}

void CQtJobPage::ListInsertItem(int id, int index, const std::string& text, int image)
{
    m_nListItems.fetch_add(1);
    Queue([this, id, index, text = QString::fromStdString(text), image] {
        if (CThumbnailView* list = List(id))
            list->Model()->Insert(index, text, m_bThumbnailsAttached && m_pThumbnails ? image : -1);
    });
    if (m_fnObserver)
        Notify("insert " + std::to_string(id) + " " + std::to_string(index) + " " + text + " " + std::to_string(image));
}

void CQtJobPage::ListSetItemToolTip(int id, int index, const std::string& text)
{
    Queue([this, id, index, tip = QString::fromStdString(text)] {
        if (CThumbnailView* list = List(id)) list->Model()->SetToolTip(index, tip);
    });
    if (m_fnObserver) Notify("tip " + std::to_string(id) + " " + std::to_string(index) + " " + text);
}

int CQtJobPage::ListItemCount(int /*id*/)
{
    return m_nListItems.load();
}

void CQtJobPage::ListAttachThumbnails(int id)
{
    Queue([this, id] {
        m_bThumbnailsAttached = m_pThumbnails != nullptr;
        if (CThumbnailView* list = List(id); list && m_pThumbnails) list->Model()->AttachImages(m_pThumbnails);
    });
    if (m_fnObserver) Notify("attach " + std::to_string(id));
}

void CQtJobPage::ThumbnailsClear()
{
    m_nThumbnails.store(0);
    Queue([this] {
        if (m_pThumbnails) m_pThumbnails->Clear();
    });
    if (m_fnObserver) Notify("thumbs-clear");
}

int CQtJobPage::ThumbnailsAdd(const QImage& image)
{
    // Flow control: wait while the GUI thread has enough thumbnails to
    // apply. A page that goes away closes its bridge and drops what is
    // queued, so the wait also ends then.
    if (m_nPendingThumbnails.load() >= kMaxPendingThumbnails) {
        std::unique_lock lock(m_mutexDrained);
        m_bWaitingForGui = true;
        while (m_nPendingThumbnails.load() >= kMaxPendingThumbnails && !m_page.IsGuiBridgeClosed())
            m_cvDrained.wait_for(lock, std::chrono::milliseconds(20));
        m_bWaitingForGui = false;
    }
    const int index = m_nThumbnails.fetch_add(1);
    m_nPendingThumbnails.fetch_add(1);
    // Encoded here, on the job's thread: the GUI thread only keeps the
    // bytes, and decodes the few pictures the grid shows.
    Queue([this, encoded = CThumbnailImageList::EncodeThumbnail(image)] {
        if (m_pThumbnails) m_pThumbnails->Add(encoded);
        {
            std::lock_guard lock(m_mutexDrained);
            m_nPendingThumbnails.fetch_sub(1);
        }
        m_cvDrained.notify_all();
    });
    if (m_fnObserver) Notify("thumb-add " + std::to_string(index));
    return index;
}

int CQtJobPage::ThumbnailsCount()
{
    return m_nThumbnails.load();
}

MessageAnswer CQtJobPage::ShowMessageBox(const std::string& text, MessageButtons buttons, MessageKind kind)
{
    // Jobs show a box only as their last act and only with OK: it is queued
    // behind the job's last control change and the job does not wait.
    if (!m_bPageShowsFinalMessage) {
        Queue([this, text = QString::fromStdString(text), buttons, kind] {
            m_page.ShowMessageBox(text, buttons, kind);
        });
    }
    if (m_fnObserver) Notify("message " + text);
    return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

void CQtJobPage::ShowWarningBox(const std::string& text)
{
    if (!m_bPageShowsFinalMessage)
        Queue([this, text = QString::fromStdString(text)] { WizardMessageBox().ShowWarning(&m_page, text); });
    if (m_fnObserver) Notify("warning " + text);
}

void CQtJobPage::ClearListAndThumbnails(int listId)
{
    if (CThumbnailView* list = List(listId)) list->Model()->Clear();
    if (m_pThumbnails) m_pThumbnails->Clear();
    m_nListItems.store(0);
    m_nThumbnails.store(0);
}

}  // namespace kavero
