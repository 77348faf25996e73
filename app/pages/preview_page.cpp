// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/preview_page.h"

#include "desktop/desktop.h"
#include "desktop/message_boxes.h"
#include "desktop/path_text.h"
#include "desktop/user_places.h"
#include "pages/save_page.h"
#include "resources/resource_ids.h"

#include "jobs/thumbnail.h"
#include "jobs/viewer_copy.h"
#include "jobs/work_folder.h"
#include "platform/run_state.h"

#include <QApplication>
#include <QListWidget>
#include <QPointer>

#include <system_error>

namespace kavero {

namespace fs = std::filesystem;

namespace {

// Room around each thumbnail in the list, and below it for its name.
constexpr int kThumbnailSpacing = 6;

void SetUpThumbnailList(QListWidget* list)
{
    list->setViewMode(QListView::IconMode);
    // Items in columns from the left edge, the way an icon view aligned
    // to the left lays them out: with room for one 200-pixel thumbnail
    // per column the list reads as a strip that scrolls sideways.
    list->setFlow(QListView::TopToBottom);
    list->setWrapping(true);
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setIconSize(QSize(kThumbnailSize, kThumbnailSize));
    list->setSpacing(kThumbnailSpacing);
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setTextElideMode(Qt::ElideRight);
    // White is the images' transparent colour: a light surface keeps them
    // reading as they would on a white list background.
    list->setStyleSheet(QStringLiteral(
        "QListWidget { background: #eceef1; color: #1b1d20; border: 1px solid #0e0f11; }"
        "QListWidget:focus { border: 1px solid #f0a030; }"
        "QListWidget::item { border: 1px solid transparent; border-radius: 3px; padding: 2px; }"
        "QListWidget::item:selected { background: #fbe6c2; color: #141414; border-color: #d48a24; }"));
}

}  // namespace

COrvelPDFFilePreviewDlg::COrvelPDFFilePreviewDlg(CWizardPage* parentPage)
    : CWizardPage(IDD_PREVIEW_PAGE, parentPage), m_jobPage(*this, &m_imlThumbnails)
{
    // A page is only created while nothing runs (every page refuses Next
    // while busy), so this only clears a flag left over by an earlier page.
    RunState().m_nProcessRunning = 0;
}

COrvelPDFFilePreviewDlg::~COrvelPDFFilePreviewDlg()
{
    // First close the page to its worker: queued changes are dropped and
    // nothing new is queued. m_job then stops and joins the worker.
    AbandonWorker();
}

QListWidget* COrvelPDFFilePreviewDlg::ThumbnailList() const
{
    return Item<QListWidget>(IDC_PREVIEW_LIST);
}

void COrvelPDFFilePreviewDlg::OnInitDialog()
{
    ShowControl(IDC_PREVIEW_HOME, true);
    ShowControl(IDC_PREVIEW_STOP, false);
    EnableControl(IDC_PREVIEW_SHOW_IN_VIEWER, false);

    m_imlThumbnails.Create(QSize(kThumbnailSize, kThumbnailSize));
    SetStep(WizardFlow::SingleFile, 2);

    const CAppRunState& state = RunState();
    m_strSourceFile = ToQString(state.m_strSelectedFile);
    m_nMode = state.m_nRecoveryMode;

    if (QListWidget* list = ThumbnailList()) SetUpThumbnailList(list);
    m_jobPage.ClearListAndThumbnails(IDC_PREVIEW_LIST);
    ShowControl(IDC_PREVIEW_COUNT_CAPTION, false);
    ShowControl(IDC_PREVIEW_COUNT, false);
    ShowControl(IDC_PREVIEW_STATUS, false);
    SetProgressPos(IDC_PREVIEW_PROGRESS, 0);
    ShowControl(IDC_PREVIEW_PROGRESS, false);

    setWindowTitle(QString::fromLatin1(kAppTitle));
    StartPreviewJob();
}

void COrvelPDFFilePreviewDlg::StartPreviewJob()
{
    if (m_job.IsRunning() || m_bJobActive) return;
    m_strWorkFolder = ToQString(PreparePreviewWorkFolder());

    PreviewJobInput input;
    input.m_strSourceFile = ToPath(m_strSourceFile);
    input.m_nMode = m_nMode;
    input.m_strWorkFolder = ToPath(m_strWorkFolder);
    m_jobPage.BeginJob();
    m_bJobActive = true;
    // The notice is queued on the worker after the job's last change, so the
    // page is idle again only once everything the job did is visible.
    const bool started = m_job.Start(m_jobPage, std::move(input), [this] {
        PostToGui([this] { OnPreviewJobEnded(); });
    });
    if (!started) m_bJobActive = false;
}

void COrvelPDFFilePreviewDlg::OnPreviewJobEnded()
{
    // The worker posted this as its last act; it is about to end.
    m_job.Join();
    m_bJobActive = false;
    m_strPreviewFile = ToQString(m_job.PreviewFile());
}

bool COrvelPDFFilePreviewDlg::IsBusy() const
{
    return m_bJobActive || m_job.IsRunning() || CWizardPage::IsBusy();
}

void COrvelPDFFilePreviewDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_PREVIEW_STOP:
        OnStop();
        break;
    case IDC_PREVIEW_SHOW_IN_VIEWER:
        OnShowPreviewInViewer();
        break;
    case IDC_PREVIEW_HOME:
        OnHome();
        break;
    case IDC_PREVIEW_BACK:
        OnBack();
        break;
    case IDC_PREVIEW_NEXT:
        OnNext();
        break;
    default:
        CWizardPage::OnCommand(id);
        break;
    }
}

void COrvelPDFFilePreviewDlg::OnStop()
{
    if (RunState().m_nProcessRunning.load() != 1) return;
    if (AskToStop(QString::fromLatin1(kStopJobQuestionText), [] { return RunState().m_nProcessRunning.load() == 1; }))
        m_job.Stop();
}

void COrvelPDFFilePreviewDlg::OnShowPreviewInViewer()
{
    // The button is disabled while a run writes the preview work file; a
    // call that comes anyway is refused, so nothing copies or deletes a file
    // being written.
    if (RefuseIfBusy(QString::fromLatin1(kPreviewBusyText))) return;
    const QString chosen = Desktop().GetExistingDirectory(this, QString::fromLatin1(kSelectLocationTitle));
    if (chosen.isEmpty()) return;  // cancelled: the preview work file stays for a later use
    UserPlaces().RememberDialogFolder(chosen);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    const DesktopOpener opener = [this](const fs::path& copy) {
        // Whether a viewer shows the copy is known only later; a failure
        // then names the copy, so the user can open it another way.
        const QString path = ToQString(copy);
        Desktop().OpenDocument(path, [page = QPointer<COrvelPDFFilePreviewDlg>(this), path](const QString& reason) {
            if (page) page->OnViewerFailed(path, reason);
        });
        return true;
    };
    const ViewerCopyResult result =
        ShowPreviewInViewer(m_job, QFile::encodeName(chosen).toStdString(), opener, CurrentTime());
    QApplication::restoreOverrideCursor();

    // A copy that could not be made is said, so the user does not wait for
    // a viewer that will never open.
    if (result.m_status == ViewerCopyResult::Status::CopyFailed)
        WizardMessageBox().ShowWarning(this, QStringLiteral("The preview could not be copied to the selected folder: %1")
                                                 .arg(QString::fromStdString(result.m_strError)));
}

void COrvelPDFFilePreviewDlg::OnViewerFailed(const QString& copy, const QString& reason)
{
    WizardMessageBox().ShowWarning(
        this, QStringLiteral("The PDF viewer could not be started: %1.\nThe repaired preview was saved as \"%2\"; "
                             "open it with a PDF viewer of your choice.")
                  .arg(reason, copy));
}

void COrvelPDFFilePreviewDlg::OnHome()
{
    if (RefuseIfBusy(QString::fromLatin1(kPreviewBusyText))) return;
    CleanWorkFolder();
    ReturnHome();
}

void COrvelPDFFilePreviewDlg::OnBack()
{
    if (RefuseIfBusy(QString::fromLatin1(kPreviewBusyText))) return;
    CleanWorkFolder();
    m_jobPage.ClearListAndThumbnails(IDC_PREVIEW_LIST);
    ReturnToParent();
}

void COrvelPDFFilePreviewDlg::OnNext()
{
    // The job hides Next while it runs; a click that comes anyway is refused.
    if (RefuseIfBusy(QString::fromLatin1(kPreviewBusyText))) return;
    m_pSavePage.reset();
    if (!m_strWorkFolder.isEmpty()) {
        const fs::path folder = ToPath(m_strWorkFolder);
        std::error_code ec;
        if (fs::is_directory(folder, ec)) {
            DeleteFolderContents(folder);
            fs::remove(folder, ec);
        }
    }
    m_pSavePage = std::make_unique<COrvelPDFSaveFileDlg>(this);
    ShowChildPage(m_pSavePage.get());
}

void COrvelPDFFilePreviewDlg::OnCloseCommand()
{
    if (RefuseIfBusy(QString::fromLatin1(kPreviewBusyText))) return;
    AskToCloseApplication();
}

}  // namespace kavero
