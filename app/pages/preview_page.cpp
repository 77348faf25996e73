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
#include <QPointer>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <system_error>

namespace kavero {

namespace fs = std::filesystem;

namespace {

void SetUpThumbnailList(CThumbnailView* list)
{
    // White is the images' transparent colour, and the paper their edges
    // were drawn on: on a white surface they show as they would in the
    // file, with no pale fringe around a logo.
    list->setStyleSheet(QStringLiteral(
        "QListView { background: #ffffff; color: #1b1d20; border: 1px solid #0e0f11; }"
        "QListView:focus { border: 1px solid #f0a030; }"
        "QListView::item { border: 1px solid transparent; border-radius: 3px; padding: 2px; }"
        "QListView::item:selected { background: #fbe6c2; color: #141414; border-color: #d48a24; }"));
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
    StopRedraws();
}

CThumbnailView* COrvelPDFFilePreviewDlg::ThumbnailList() const
{
    return Item<CThumbnailView>(IDC_PREVIEW_LIST);
}

void COrvelPDFFilePreviewDlg::SetThumbnailSide(int side)
{
    if (CThumbnailView* list = ThumbnailList()) list->SetThumbnailSide(side);
    if (auto* slider = Item<QSlider>(IDC_PREVIEW_SIZE); slider && slider->value() != side) slider->setValue(side);
}

void COrvelPDFFilePreviewDlg::OnGoToPage()
{
    CThumbnailView* list = ThumbnailList();
    auto* number = Item<QSpinBox>(IDC_PREVIEW_GOTO_NUMBER);
    if (!list || !number) return;
    list->ShowRow(list->Model()->RowOfPage(number->value()));
    list->setFocus();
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

    if (CThumbnailView* list = ThumbnailList()) {
        SetUpThumbnailList(list);
        // The page numbers the box offers follow the pages listed.
        CThumbnailModel* model = list->Model();
        const auto followPages = [this, model] {
            if (auto* number = Item<QSpinBox>(IDC_PREVIEW_GOTO_NUMBER)) number->setMaximum(std::max(1, model->LastPage()));
        };
        connect(model, &QAbstractItemModel::dataChanged, this, followPages);
        connect(model, &QAbstractItemModel::modelReset, this, followPages);
        model->SetRedraw([this](int side, const std::vector<int>& images) { return RequestRedraw(side, images); });
    }
    if (auto* slider = Item<QSlider>(IDC_PREVIEW_SIZE)) {
        slider->setRange(kMinThumbnailSide, kMaxThumbnailSide);
        slider->setSingleStep(10);
        slider->setPageStep(50);
        slider->setValue(kDefaultThumbnailSide);
        // Drawn again once the slider rests, not at every step of a drag.
        slider->setTracking(false);
        connect(slider, &QSlider::valueChanged, this, [this](int side) { SetThumbnailSide(side); });
        connect(slider, &QSlider::sliderMoved, this, [slider](int side) { slider->setToolTip(QStringLiteral("%1 pixels").arg(side)); });
    }
    if (auto* number = Item<QSpinBox>(IDC_PREVIEW_GOTO_NUMBER)) {
        number->setRange(1, 1);
        // Enter is swallowed on the pages; the button goes.
    }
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
    StopRedraws();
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

    const PreviewJobOutput output = m_job.LastOutput();
    StopRedraws();
    if (output.m_strThumbnailSource.empty()) return;
    m_vecThumbnailOrigins = output.m_vecThumbnailOrigins;
    const int generation = m_nRedrawGeneration;
    m_pRedrawer = std::make_unique<CThumbnailRedrawer>(
        output.m_strThumbnailSource, [this, generation](int image, const DrawItem& item, const QImage& picture) {
            PostToGui([this, generation, image, side = item.m_nBox, picture] {
                if (generation != m_nRedrawGeneration) return;
                if (CThumbnailView* list = ThumbnailList()) list->Model()->Redrawn(image, side, picture);
            });
        });
    // Cells shown at another size than the job's ask for their pictures.
    if (CThumbnailView* list = ThumbnailList()) list->viewport()->update();
}

bool COrvelPDFFilePreviewDlg::RequestRedraw(int side, const std::vector<int>& images)
{
    if (!m_pRedrawer) return false;
    std::vector<CThumbnailRedrawer::Wanted> wanted;
    wanted.reserve(images.size());
    for (const int image : images) {
        if (image < 0 || static_cast<std::size_t>(image) >= m_vecThumbnailOrigins.size()) continue;
        DrawItem item = m_vecThumbnailOrigins[static_cast<std::size_t>(image)];
        item.m_nBox = side;
        wanted.push_back({image, item});
    }
    m_pRedrawer->Request(std::move(wanted));
    return true;
}

void COrvelPDFFilePreviewDlg::StopRedraws()
{
    // Its drawer ends first (a worker still drawing is killed); what it
    // posted already is dropped by its generation.
    m_pRedrawer.reset();
    ++m_nRedrawGeneration;
    m_vecThumbnailOrigins.clear();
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
    case IDC_PREVIEW_GOTO:
        OnGoToPage();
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
    StopRedraws();
    CleanWorkFolder();
    ReturnHome();
}

void COrvelPDFFilePreviewDlg::OnBack()
{
    if (RefuseIfBusy(QString::fromLatin1(kPreviewBusyText))) return;
    StopRedraws();
    CleanWorkFolder();
    m_jobPage.ClearListAndThumbnails(IDC_PREVIEW_LIST);
    ReturnToParent();
}

void COrvelPDFFilePreviewDlg::OnNext()
{
    // The job hides Next while it runs; a click that comes anyway is refused.
    if (RefuseIfBusy(QString::fromLatin1(kPreviewBusyText))) return;
    StopRedraws();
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
