// SPDX-License-Identifier: AGPL-3.0-or-later
// Pictures of the pages that run the recovery jobs, taken while the jobs
// run: each job is held for a moment at a chosen call (through its page's
// job observer), the picture is taken, and the job goes on.

#include "shots.h"

#include "desktop/message_boxes.h"
#include "pages/home_page.h"
#include "pages/mode_page.h"
#include "pages/page_factory.h"
#include "pages/preview_page.h"
#include "pages/save_page.h"
#include "resources/resource_ids.h"

#include <QMessageBox>
#include <QProgressBar>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

using namespace kavero;

namespace shots {

namespace {

// Holds a job at the first call `when` accepts, until Release().
class CHold {
public:
    explicit CHold(std::function<bool(const std::string&)> when) : m_pState(std::make_shared<State>())
    {
        m_pState->m_fnWhen = std::move(when);
    }
    ~CHold() { Release(); }

    CQtJobPage::Observer Observer() const
    {
        std::shared_ptr<State> state = m_pState;
        return [state](const std::string& call) {
            std::unique_lock lock(state->m_mutex);
            if (state->m_bHeld || state->m_bReleased || !state->m_fnWhen(call)) return;
            state->m_bHeld = true;
            state->m_cv.wait(lock, [&] { return state->m_bReleased; });
        };
    }
    bool Held() const
    {
        std::lock_guard lock(m_pState->m_mutex);
        return m_pState->m_bHeld;
    }
    void Release()
    {
        {
            std::lock_guard lock(m_pState->m_mutex);
            m_pState->m_bReleased = true;
        }
        m_pState->m_cv.notify_all();
    }

private:
    struct State {
        std::function<bool(const std::string&)> m_fnWhen;
        std::mutex m_mutex;
        std::condition_variable m_cv;
        bool m_bHeld = false;
        bool m_bReleased = false;
    };
    std::shared_ptr<State> m_pState;
};

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// A progress position of bar 1027 at or past `atLeast`.
bool MainBarAt(const std::string& call, int atLeast)
{
    return StartsWith(call, "pos 1027 ") && std::atoi(call.c_str() + 9) >= atLeast;
}

}  // namespace

void TakeListSaveShots(COrvelPDFRecModeDlg* listModePage, CScriptedMessageBox& boxes, const QString& destination)
{
    listModePage->ClickControl(IDC_NEXT);
    auto* save = dynamic_cast<COrvelPDFSaveFileDlg*>(listModePage->SavePage());
    if (!save) return Fail("no save page for the list");
    save->SetDlgItemText(IDC_SAVE_DESTINATION, destination);
    save->SetCheck(IDC_SAVE_EXTRACT_IMAGES, true);
    Save(save, QStringLiteral("14-save-list"));

    // The second file, halfway through saving its images (the list runs in
    // Advanced Mode, whose rebuild leaves the status line empty).
    bool second = false;
    bool extracting = false;
    CHold hold([second, extracting](const std::string& call) mutable {
        if (StartsWith(call, "text 1015 File 2 of")) second = true;
        if (second && StartsWith(call, "text 1013 Please wait while images are extracting")) extracting = true;
        return extracting && MainBarAt(call, 6);
    });
    save->JobPage().SetObserver(hold.Observer());
    boxes.Clear();
    save->ClickControl(IDC_SAVE_SAVE);
    WaitUntil([&] { return hold.Held(); });
    WaitUntil([&] { return save->Item<QProgressBar>(IDC_SAVE_PROGRESS)->value() > 0; });
    Save(save, QStringLiteral("15-save-list-saving"));
    hold.Release();
    WaitUntil([&] { return !save->IsBusy(); });
    save->JobPage().SetObserver({});

    // The message that ends the run.
    if (!boxes.Texts().isEmpty()) {
        // A run that did not recover every file ends with a warning.
        std::unique_ptr<QMessageBox> box(
            boxes.Boxes().back().m_bWarning
                ? CQtMessageBox::BuildWarning(save, boxes.Texts().back())
                : CQtMessageBox::Build(save, boxes.Texts().back(), MessageButtons::Ok, MessageKind::Information));
        box->show();
        Save(box.get(), QStringLiteral("16-save-list-done"));
    } else {
        Fail("the list save showed no message");
    }
    save->ClickControl(IDC_HOME);
}

void TakeSingleFileShots(COrvelPDFRecDlgProjDlg& home, const QString& file, const QString& destination)
{
    home.ClickControl(IDC_RADIO_SINGLE);
    home.SetDlgItemText(IDC_EDIT_PATH, file);
    home.ClickControl(IDC_NEXT);
    COrvelPDFRecModeDlg* mode = home.ModePage();
    if (!mode) return Fail("no mode page for one file");

    // The preview while the thumbnails are made: a few pages done.
    bool extracting = false;
    CHold hold([extracting](const std::string& call) mutable {
        if (StartsWith(call, "text 1011 Please wait while images are extracting")) extracting = true;
        return extracting && MainBarAt(call, 3);
    });
    const CQtJobPage::Observer observer = hold.Observer();
    RegisterPageFactory(PageKind::Preview, [observer](CWizardPage* parent) -> std::unique_ptr<CWizardPage> {
        auto page = std::make_unique<COrvelPDFFilePreviewDlg>(parent);
        page->JobPage().SetObserver(observer);
        return page;
    });
    mode->ClickControl(IDC_NEXT);
    InstallPageFactories();
    auto* preview = dynamic_cast<COrvelPDFFilePreviewDlg*>(mode->PreviewPage());
    if (!preview) return Fail("no preview page");
    WaitUntil([&] { return hold.Held(); });
    WaitUntil([&] { return preview->Item<QProgressBar>(IDC_PREVIEW_PROGRESS)->value() >= 3; });
    Save(preview, QStringLiteral("17-preview-running"));
    hold.Release();
    WaitUntil([&] { return !preview->IsBusy(); });
    preview->JobPage().SetObserver({});

    // Done: the thumbnails, scrolled to where the last page (framed) meets
    // the first images, and the first image picked.
    if (CThumbnailView* list = preview->ThumbnailList(); list && list->count() > 8) {
        list->setCurrentIndex(list->Model()->index(7));
        list->scrollTo(list->Model()->index(7), QAbstractItemView::PositionAtCenter);
    }
    Save(preview, QStringLiteral("18-preview-thumbnails"));

    // The save page of one file, idle and while it saves.
    preview->ClickControl(IDC_NEXT);
    COrvelPDFSaveFileDlg* save = preview->SavePage();
    if (!save) return Fail("no save page for one file");
    save->SetDlgItemText(IDC_SAVE_DESTINATION, destination);
    Save(save, QStringLiteral("19-save-single"));
    // Standard Mode reports scan progress only at the rare line ends its
    // rule picks, so a small file's bar goes from empty to full: the
    // picture shows the repair that follows the scan.
    CHold saving([](const std::string& call) {
        return StartsWith(call, "text 1013 Please wait while pdf file is repairing");
    });
    save->JobPage().SetObserver(saving.Observer());
    save->ClickControl(IDC_SAVE_SAVE);
    WaitUntil([&] { return saving.Held(); });
    WaitUntil([&] { return save->GetDlgItemText(IDC_SAVE_STATUS).contains(QStringLiteral("repairing")); });
    Save(save, QStringLiteral("20-save-single-saving"));
    saving.Release();
    WaitUntil([&] { return !save->IsBusy(); });
    save->JobPage().SetObserver({});
}

}  // namespace shots
