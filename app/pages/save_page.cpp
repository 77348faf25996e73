// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/save_page.h"

#include "desktop/desktop.h"
#include "desktop/message_boxes.h"
#include "desktop/path_text.h"
#include "desktop/user_places.h"
#include "pages/preview_page.h"
#include "resources/resource_ids.h"
#include "widgets/button_st.h"

#include "jobs/save_message.h"
#include "jobs/work_folder.h"
#include "platform/run_state.h"
#include "platform/temp_file.h"

#include <QLabel>

#include <system_error>

namespace kavero {

namespace fs = std::filesystem;

namespace {
bool IsFolder(const QString& path)
{
    std::error_code ec;
    return !path.isEmpty() && fs::is_directory(ToPath(path), ec);
}
}  // namespace

COrvelPDFSaveFileDlg::COrvelPDFSaveFileDlg(CWizardPage* parentPage)
    : CWizardPage(IDD_SAVE_PAGE, parentPage), m_jobPage(*this, nullptr)
{
    // The end of a save is shown by the page: details, the folder, another
    // folder when the destination could not be written.
    m_jobPage.SetPageShowsFinalMessage(true);
    // Pages are only created while nothing runs; see the preview page.
    RunState().m_nProcessRunning = 0;
}

COrvelPDFSaveFileDlg::~COrvelPDFSaveFileDlg()
{
    // Close the page to its worker first; m_job then stops and joins it.
    AbandonWorker();
}

void COrvelPDFSaveFileDlg::OnInitDialog()
{
    // Save, Stop, the information buttons and Browse carry their images and
    // tooltips from the template.
    for (int id : {IDC_SAVE_WAIT_LABEL, IDC_SAVE_STOP}) ShowControl(id, false);
    SetProgressPos(IDC_SAVE_PROGRESS, 0);
    ShowControl(IDC_SAVE_PROGRESS, false);
    ShowControl(IDC_SAVE_STATUS, false);
    SetProgressPos(IDC_SAVE_LIST_PROGRESS, 0);
    ShowControl(IDC_SAVE_LIST_PROGRESS, false);
    ShowControl(IDC_SAVE_LIST_LABEL, false);
    for (int id : {IDC_SAVE_BESIDE_SOURCE, IDC_SAVE_EXTRACT_IMAGES, IDC_SAVE_EXTRACT_TEXT}) SetCheck(id, false);
    // The one choice of the page that outlives a run: where the last save
    // went (empty when that folder is gone).
    SetDlgItemText(IDC_SAVE_DESTINATION, UserPlaces().Destination());

    const CAppRunState& state = RunState();
    m_nPageSelectionKind = state.m_nSelectionKind;
    m_nMode = state.m_nRecoveryMode;
    m_strSourceFile = ToQString(state.m_strSelectedFile);
    SetStep(m_nPageSelectionKind == 2 ? WizardFlow::FileList : WizardFlow::SingleFile, 3);
    // A list saves many files; the heading says so.
    if (m_nPageSelectionKind == 2)
        for (auto* heading : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (heading->property(kStyleProperty).toString() == QLatin1String("heading"))
                heading->setText(QStringLiteral("Save the repaired files"));
    // Only the name: this page keeps nothing in the work folder, so it does
    // not create it again after the preview page removed it.
    m_strWorkFolder = ToQString(WithTrailingSeparator(UserTempFolder() / kWorkFolderName));
}

bool COrvelPDFSaveFileDlg::IsBusy() const
{
    return m_bJobActive || m_job.IsRunning() || CWizardPage::IsBusy();
}

void COrvelPDFSaveFileDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_SAVE_BESIDE_SOURCE:
        OnBesideSourceClicked();
        break;
    case IDC_SAVE_BROWSE:
        OnBrowse();
        break;
    case IDC_SAVE_SAVE:
        OnSave();
        break;
    case IDC_SAVE_STOP:
        OnStop();
        break;
    case IDC_SAVE_INFO_IMAGES:
    case IDC_SAVE_INFO_TEXT:
    case IDC_SAVE_INFO_BESIDE_SOURCE:
        if (auto* info = Item<CButtonST>(id)) info->SetTipText(info->toolTip());
        break;
    case IDC_SAVE_HOME:
        OnHome();
        break;
    case IDC_SAVE_BACK:
        OnBack();
        break;
    default:
        CWizardPage::OnCommand(id);
        break;
    }
}

void COrvelPDFSaveFileDlg::OnBesideSourceClicked()
{
    const bool beside = IsChecked(IDC_SAVE_BESIDE_SOURCE);
    EnableControl(IDC_SAVE_DESTINATION, !beside);
    EnableControl(IDC_SAVE_BROWSE, !beside);
}

void COrvelPDFSaveFileDlg::OnBrowse()
{
    if (RefuseIfBusy(QString::fromLatin1(kSaveBusyText))) return;
    const QString chosen =
        Desktop().GetExistingDirectory(this, QString::fromLatin1(kSelectLocationTitle)).trimmed();
    if (!IsFolder(chosen)) return;
    SetDlgItemText(IDC_SAVE_DESTINATION, chosen);
    UserPlaces().RememberDialogFolder(chosen);
}

void COrvelPDFSaveFileDlg::OnSave()
{
    // The job hides Save while it runs; a click that comes anyway is refused.
    if (RefuseIfBusy(QString::fromLatin1(kSaveBusyText))) return;
    const bool besideSource = IsChecked(IDC_SAVE_BESIDE_SOURCE);
    const QString destination = GetDlgItemText(IDC_SAVE_DESTINATION);
    // The destination must be a folder: a plain file of that name passes a
    // bare existence test but can hold no output folder.
    if (!besideSource && !IsFolder(destination)) {
        Info(QString::fromLatin1(kInvalidDestinationText));
        return;
    }

    SaveJobInput input;
    input.m_strSourceFile = ToPath(m_strSourceFile);
    input.m_nMode = m_nMode;
    input.m_nPageSelectionKind = m_nPageSelectionKind;
    // The list is read here, on the page's thread: the job never touches
    // the file list page.
    if (m_nPageSelectionKind == 2 && RunState().m_pFileList) input.m_vecSourceFiles = RunState().m_pFileList->FilePaths();
    input.m_bBesideSource = besideSource;
    input.m_bSaveImages = IsChecked(IDC_SAVE_EXTRACT_IMAGES);
    input.m_bSaveText = IsChecked(IDC_SAVE_EXTRACT_TEXT);
    input.m_strDestination = QFile::encodeName(destination).toStdString();
    // What the preview found for this file: pages it could not draw are
    // named in the final message too.
    if (m_nPageSelectionKind == 1) {
        if (auto* preview = dynamic_cast<COrvelPDFFilePreviewDlg*>(ParentPage())) {
            const PreviewJobOutput& found = preview->LastPreview();
            input.m_nPreviewPages = found.m_nPages;
            input.m_nPreviewPagesNotDrawn = found.m_nPagesNotDrawn;
        }
    }

    m_jobPage.BeginJob();
    m_bJobActive = true;
    const bool started = m_job.Start(m_jobPage, std::move(input), [this] {
        PostToGui([this] { OnSaveJobEnded(); });
    });
    if (!started) {
        m_bJobActive = false;
        return;
    }
    if (!besideSource) UserPlaces().RememberDestination(destination);
}

void COrvelPDFSaveFileDlg::OnSaveJobEnded()
{
    // The worker posted this as its last act; it is about to end.
    m_job.Join();
    m_bJobActive = false;
    m_lastSummary = m_job.LastSummary();
    ShowSaveReport();
}

void COrvelPDFSaveFileDlg::ShowSaveReport()
{
    const SaveRunSummary& summary = m_lastSummary;
    CSaveReport report;
    report.m_strText = QString::fromStdString(summary.m_bList ? ListHeadline(summary) : summary.m_strMessage);
    if (summary.m_bList) report.m_strDetails = QString::fromStdString(ComposeSaveDetails(summary));
    report.m_bWarning = summary.m_vecFiles.empty() || summary.Recovered() != static_cast<int>(summary.m_vecFiles.size()) ||
                        summary.m_nPreviewPagesNotDrawn > 0;
    for (const FileSaveResult& file : summary.m_vecFiles) report.m_bWarning |= IsPartial(file);
    report.m_strFolder = ToQString(SavedFolder(summary));
    // Another folder saves the run again: offered when the destination kept
    // every file out, so that nothing already saved is saved twice.
    if (summary.Recovered() == 0)
        for (const FileSaveResult& file : summary.m_vecFiles) report.m_bOfferOtherFolder |= file.m_bFolderNotWritable;

    switch (WizardMessageBox().ShowReport(this, report)) {
    case ReportAnswer::OpenFolder:
        Desktop().OpenWithShell(report.m_strFolder);
        break;
    case ReportAnswer::ChooseOtherFolder:
        ChooseOtherFolderAndSave();
        break;
    case ReportAnswer::Ok:
        break;
    }
}

void COrvelPDFSaveFileDlg::ChooseOtherFolderAndSave()
{
    const QString chosen =
        Desktop().GetExistingDirectory(this, QString::fromLatin1(kSelectLocationTitle)).trimmed();
    if (!IsFolder(chosen)) return;  // cancelled: the page stays as it was
    UserPlaces().RememberDialogFolder(chosen);
    SetCheck(IDC_SAVE_BESIDE_SOURCE, false);
    OnBesideSourceClicked();
    SetDlgItemText(IDC_SAVE_DESTINATION, chosen);
    OnSave();
}

void COrvelPDFSaveFileDlg::OnStop()
{
    if (RunState().m_nProcessRunning.load() != 1) return;
    if (AskToStop(QString::fromLatin1(kStopJobQuestionText), [] { return RunState().m_nProcessRunning.load() == 1; }))
        m_job.Stop();
}

void COrvelPDFSaveFileDlg::OnHome()
{
    if (RefuseIfBusy(QString::fromLatin1(kSaveBusyText))) return;
    CleanWorkFolder();
    ReturnHome();
}

void COrvelPDFSaveFileDlg::OnBack()
{
    if (RefuseIfBusy(QString::fromLatin1(kSaveBusyLongText))) return;
    CleanWorkFolder();
    auto* preview = dynamic_cast<COrvelPDFFilePreviewDlg*>(ParentPage());
    ReturnToParent();
    // For one file the parent is the preview page, whose preview went with
    // the work folder: it runs again.
    if (m_nPageSelectionKind == 1 && preview) preview->StartPreviewJob();
}

void COrvelPDFSaveFileDlg::OnCloseCommand()
{
    if (RefuseIfBusy(QString::fromLatin1(kSaveBusyLongText))) return;
    AskToCloseApplication();
}

}  // namespace kavero
