// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/file_list_page.h"

#include "desktop/desktop.h"
#include "desktop/file_drop.h"
#include "desktop/message_boxes.h"
#include "desktop/path_text.h"
#include "desktop/user_places.h"
#include "pages/file_list_model.h"
#include "pages/file_search.h"
#include "pages/mode_page.h"
#include "resources/resource_ids.h"

#include "jobs/work_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <utility>

namespace kavero {

namespace {
constexpr int kFileNameColumnWidth = 600;
// Rows are set 4 pixels taller than this icon size, which gives 24-pixel rows.
constexpr int kFileIconSize = 20;
}  // namespace

COrvelMultiplePDFFilesDlg::COrvelMultiplePDFFilesDlg(CWizardPage* parentPage)
    : CWizardPage(IDD_FILE_LIST_PAGE, parentPage)
{
}

COrvelMultiplePDFFilesDlg::~COrvelMultiplePDFFilesDlg()
{
    m_nBusy = 0;  // ends a running walk at its next entry
    AbandonWorker();
    // The run state is cleared only if it still points at this page, so a registration made by
    // another page is left alone.
    if (RunState().m_pFileList == static_cast<IFileList*>(this)) RunState().m_pFileList = nullptr;
}

void COrvelMultiplePDFFilesDlg::OnInitDialog()
{
    // The model is parented to the page, so Qt deletes it with the page.
    m_pModel = new CFileListModel(this);
    if (QTableView* table = ListView()) {
        table->setModel(m_pModel);
        table->setIconSize(QSize(kFileIconSize, kFileIconSize));
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->horizontalHeader()->resizeSection(0, kFileNameColumnWidth);
        table->verticalHeader()->setDefaultSectionSize(kFileIconSize + 4);
    }
    // Progress, Stop and count controls stay hidden until an operation starts or the list has
    // rows.
    for (int id : {IDC_COUNT_CAPTION, IDC_COUNT, IDC_CURRENT_FILE, IDC_WAIT_LABEL, IDC_PROGRESS, IDC_STOP})
        ShowControl(id, false);
    RunState().m_pFileList = this;
    SetStep(WizardFlow::FileList, 1);
    AcceptFileDrops(this, [this](const DroppedFiles& files) { OnFilesDropped(files); });
}

QTableView* COrvelMultiplePDFFilesDlg::ListView() const
{
    return Item<QTableView>(IDC_FILE_LIST);
}

bool COrvelMultiplePDFFilesDlg::IsBusy() const
{
    // The flag is set from the moment a file or folder dialog opens, before any worker starts.
    // Either condition makes RefuseIfBusy turn commands away.
    return m_nBusy.load() == 1 || IsWorkerRunning();
}

std::vector<std::filesystem::path> COrvelMultiplePDFFilesDlg::FilePaths() const
{
    std::vector<std::filesystem::path> paths;
    // Before OnInitDialog has built the model, the list reads as empty.
    if (!m_pModel) return paths;
    for (const QString& p : m_pModel->Paths()) paths.push_back(ToPath(p));
    return paths;
}

QStringList COrvelMultiplePDFFilesDlg::ListedPaths() const
{
    return m_pModel ? m_pModel->Paths() : QStringList();
}

bool COrvelMultiplePDFFilesDlg::IsNotInFileList(const QString& path) const
{
    return !m_pModel || !m_pModel->Contains(path);
}

int COrvelMultiplePDFFilesDlg::SearchFolderForFiles(const std::filesystem::path& folder, std::string_view extension,
                                                    const SearchProgress& onFolder)
{
    // The walk is given m_nBusy, so clearing it ends the walk. Each call adds to m_nFoundCount,
    // which RunSearch uses for the final bar position.
    const int found = kavero::SearchFolderForFiles(folder, extension, m_nBusy, m_vecFoundFiles, onFolder);
    m_nFoundCount += found;
    return found;
}

void COrvelMultiplePDFFilesDlg::OnCommand(int id)
{
    switch (id) {
    case IDC_ADD_FILES:
        OnAddFiles();
        break;
    case IDC_SEARCH_FILES:
        OnSearchFiles();
        break;
    case IDC_REMOVE_FILES:
        OnRemoveFiles();
        break;
    case IDC_REMOVE_ALL:
        OnRemoveAll();
        break;
    case IDC_STOP:
        OnStop();
        break;
    case IDC_BACK:
        OnBack();
        break;
    case IDC_NEXT:
        OnNext();
        break;
    default:
        CWizardPage::OnCommand(id);
        break;
    }
}

void COrvelMultiplePDFFilesDlg::OnAddFiles()
{
    if (RefuseIfBusy(QString::fromLatin1(kAddBusyText))) return;
    // The flag is set before the dialog opens, so a drop or another command made while it is up is
    // refused.
    m_nBusy = 1;
    const QStringList paths = Desktop().GetOpenFileNames(nullptr, QString::fromLatin1(kAddFilter), QStringLiteral("pdf"));
    if (paths.isEmpty()) {
        EndOperationUi();
        return;
    }
    // Only the first chosen file's folder is remembered.
    UserPlaces().RememberDialogFolderOf(paths.front());
    StartAdd(paths);
}

void COrvelMultiplePDFFilesDlg::AddFiles(const QStringList& paths)
{
    if (RefuseIfBusy(QString::fromLatin1(kAddBusyText))) return;
    // An empty drop returns before the flag is set, so the page stays idle.
    if (paths.isEmpty()) return;
    m_nBusy = 1;
    StartAdd(paths);
}

void COrvelMultiplePDFFilesDlg::StartAdd(const QStringList& paths)
{
    BeginOperationUi();
    SetProgressRange(IDC_PROGRESS, 0, int(paths.size()));
    SetProgressPos(IDC_PROGRESS, 0);
    // If the worker cannot start, EndOperationUi restores the page and clears the flag.
    if (!StartWorker([this, paths](std::stop_token stop) { RunAddLoop(stop, paths); })) EndOperationUi();
}

void COrvelMultiplePDFFilesDlg::OnFilesDropped(const DroppedFiles& files)
{
    if (RefuseIfBusy(QString::fromLatin1(kAddBusyText))) return;
    // The count of dropped items that were left out is reported before the PDFs are added.
    if (files.m_nLeftOut > 0) Info(LeftOutText(files.m_nLeftOut));
    AddFiles(files.m_listPdfs);
}

void COrvelMultiplePDFFilesDlg::OnSearchFiles()
{
    if (RefuseIfBusy(QString::fromLatin1(kSearchBusyText))) return;
    m_nBusy = 1;
    const QString folder = Desktop().GetExistingDirectory(this, QString::fromLatin1(kSearchTitle)).trimmed();
    std::error_code ec;
    // A cancelled dialog gives an empty string. With the error_code overload, a folder that cannot
    // be checked also counts as not a directory.
    if (folder.isEmpty() || !std::filesystem::is_directory(ToPath(folder), ec)) {
        m_nBusy = 0;  // nothing chosen: the page is left as it was
        return;
    }
    UserPlaces().RememberDialogFolder(folder);
    BeginOperationUi();
    SetDlgItemText(IDC_CURRENT_FILE, SearchProgressText(folder, 0));
    // RunSearch reads m_vecFoundFiles after the walk, so it must start empty. The bar's range is
    // set on the worker once the count is known.
    m_vecFoundFiles.clear();
    SetProgressPos(IDC_PROGRESS, 0);
    const std::filesystem::path root = ToPath(folder);
    if (!StartWorker([this, root](std::stop_token stop) { RunSearch(stop, root); })) EndOperationUi();
}

void COrvelMultiplePDFFilesDlg::OnRemoveFiles()
{
    if (RefuseIfBusy(QString::fromLatin1(kRemoveBusyText))) return;
    if (m_pModel->rowCount() == 0) {
        Info(QString::fromLatin1(kNothingToRemoveText));
        return;
    }
    // selectedRows gives one index per fully selected row, in any order. RemoveRows sorts and
    // merges them.
    const QModelIndexList selected = ListView()->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        Info(QString::fromLatin1(kNoneSelectedText));
        return;
    }
    // The wait cursor covers the removal and the count refresh, and is restored after both.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<int> rows;
    for (const QModelIndex& index : selected) rows.push_back(index.row());
    m_pModel->RemoveRows(std::move(rows));
    UpdateCountLabels();
    QApplication::restoreOverrideCursor();
}

void COrvelMultiplePDFFilesDlg::OnRemoveAll()
{
    if (RefuseIfBusy(QString::fromLatin1(kRemoveBusyText))) return;
    if (m_pModel->rowCount() == 0) {
        Info(QString::fromLatin1(kNothingToRemoveAllText));
        return;
    }
    // A list gathered by hand or by a long search is not thrown away on a
    // slip of the mouse.
    if (m_pModel->rowCount() > 1 &&
        ShowMessageBox(RemoveAllQuestion(m_pModel->rowCount()), MessageButtons::YesNo, MessageKind::Question) !=
            MessageAnswer::Yes)
        return;
    m_pModel->Clear();
    // Earlier search results go too, so they cannot resurface after the list is cleared.
    m_vecFoundFiles.clear();
    UpdateCountLabels();
}

void COrvelMultiplePDFFilesDlg::OnStop()
{
    // Clearing m_nBusy is what stops the work: AddBatch ends its batch when it sees 0, and the
    // folder walk watches the same flag.
    if (AskToStop(QString::fromLatin1(kStopQuestionText), [this] { return m_nBusy.load() == 1; })) m_nBusy = 0;
}

void COrvelMultiplePDFFilesDlg::OnBack()
{
    if (RefuseIfBusy(QString::fromLatin1(kWaitText))) return;
    CleanWorkFolder();
    ReturnToParent();
}

void COrvelMultiplePDFFilesDlg::OnNext()
{
    if (RefuseIfBusy(QString::fromLatin1(kWaitText))) return;
    if (m_pModel->rowCount() == 0) {
        Info(QString::fromLatin1(kEmptyListText));
        return;
    }
    m_pModePage.reset();
    // As on the home page, the old mode page is destroyed before its replacement is built.
    m_pModePage = std::make_unique<COrvelPDFRecModeDlg>(this);
    ShowChildPage(m_pModePage.get());
}

void COrvelMultiplePDFFilesDlg::OnCloseCommand()
{
    if (RefuseIfBusy(QString::fromLatin1(kWaitText))) return;
    AskToCloseApplication();
}

void COrvelMultiplePDFFilesDlg::BeginOperationUi()
{
    SetDlgItemText(IDC_CURRENT_FILE, QString());
    for (int id : {IDC_STOP, IDC_WAIT_LABEL, IDC_CURRENT_FILE, IDC_PROGRESS}) ShowControl(id, true);
    // Next is hidden for the whole operation, so the list cannot move on while rows are still
    // arriving.
    for (int id : {IDC_NEXT, IDC_COUNT_CAPTION, IDC_COUNT}) ShowControl(id, false);
}

void COrvelMultiplePDFFilesDlg::EndOperationUi()
{
    // The flag is cleared first, so the page accepts commands again once the controls below are
    // restored.
    m_nBusy = 0;
    for (int id : {IDC_PROGRESS, IDC_STOP, IDC_WAIT_LABEL, IDC_CURRENT_FILE}) ShowControl(id, false);
    ShowControl(IDC_NEXT, true);
    UpdateCountLabels();
    ShowDuplicatesNotice();
}

void COrvelMultiplePDFFilesDlg::ShowDuplicatesNotice()
{
    if (m_listDuplicates.isEmpty()) return;
    // Taking the list empties it, and clearing the set lets a later operation report the same
    // paths again.
    const QStringList duplicates = std::exchange(m_listDuplicates, {});
    m_setDuplicates.clear();
    CSaveReport notice;
    notice.m_strText = DuplicatesText(duplicates);
    // The paths are listed in the details only when there are several, because a single one is
    // already named in the text.
    if (duplicates.size() > 1) notice.m_strDetails = duplicates.join(QLatin1Char('\n'));
    WizardMessageBox().ShowReport(this, notice);
}

QString RemoveAllQuestion(int count)
{
    return QStringLiteral("Remove all %1 files from the list?").arg(count);
}

QString DuplicatesText(const QStringList& duplicates)
{
    // One duplicate gives its path followed by kDuplicateText. Three give "3 files already exist
    // in the list and were not added again."
    if (duplicates.size() == 1) return duplicates.front() + QString::fromLatin1(kDuplicateText);
    return QStringLiteral("%1 files already exist in the list and were not added again.").arg(duplicates.size());
}

QString SearchProgressText(const QString& folder, int found)
{
    // For example, folder "/data" with 1 found gives: Searching "/data": 1 PDF file found. Any
    // other count uses "files".
    return QStringLiteral("Searching \"%1\": %2 PDF %3 found").arg(folder).arg(found).arg(found == 1 ? "file" : "files");
}

void COrvelMultiplePDFFilesDlg::UpdateCountLabels()
{
    const int count = m_pModel->rowCount();
    // An empty list hides the caption and the count rather than showing 0.
    if (count == 0) {
        ShowControl(IDC_COUNT_CAPTION, false);
        SetDlgItemText(IDC_COUNT, QString());
        ShowControl(IDC_COUNT, false);
    } else {
        ShowControl(IDC_COUNT_CAPTION, true);
        ShowControl(IDC_COUNT, true);
        SetDlgItemText(IDC_COUNT, QString::number(count));
    }
}

}  // namespace kavero
