// The file list page's add and search operations. Their loops run on the
// page's worker; each path is judged and added on the GUI thread in one
// step, so the list, the duplicate test and the messages stay on the thread
// that owns them, and a path is in the list before the next one is tested.

#include "file_list_page.h"

#include "desktop.h"
#include "file_list_model.h"
#include "file_search.h"
#include "message_boxes.h"
#include "path_text.h"
#include "resource_ids.h"

#include <QTableView>

#include <system_error>

namespace kavero {

bool COrvelMultiplePDFFilesDlg::AddOnePath(const QString& path, bool exists, int index, Operation operation,
                                           bool& silenceDuplicates)
{
    if (!IsNotInFileList(path)) {
        if (!silenceDuplicates)
            silenceDuplicates = WizardMessageBox().ShowDontShowAgain(nullptr, path + QString::fromLatin1(kDuplicateText));
        return true;
    }
    if (m_nBusy.load() == 0) return false;  // Stop
    if (!exists) {
        const QString text = operation == Operation::Add ? QString::fromLatin1(kNotValidText)
                                                         : path + QString::fromLatin1(kNotValidText);
        WizardMessageBox().ShowOwned(this, text, MessageButtons::Ok, MessageKind::Information);
        return true;
    }
    const int before = m_pModel->rowCount();
    m_pModel->Append(path);
    SetProgressPos(IDC_PROGRESS, index);
    SetDlgItemText(IDC_CURRENT_FILE, path);
    if (before > 0) ListView()->scrollTo(m_pModel->index(before - 1, 0));
    return true;
}

void COrvelMultiplePDFFilesDlg::AddPaths(const std::stop_token& stop, const QStringList& paths, Operation operation)
{
    bool silenceDuplicates = false;  // "Do not show again" holds for this operation only
    int index = 0;
    for (const QString& chosen : paths) {
        if (stop.stop_requested()) return;
        ++index;
        const QString path = operation == Operation::Add ? NormalizeDriveRoot(chosen) : chosen;
        std::error_code ec;
        const bool exists = std::filesystem::exists(ToPath(path), ec);
        bool goOn = true;
        if (!CallOnGui([&] { goOn = AddOnePath(path, exists, index, operation, silenceDuplicates); }) || !goOn) break;
    }
}

void COrvelMultiplePDFFilesDlg::RunAddLoop(const std::stop_token& stop, const QStringList& paths)
{
    AddPaths(stop, paths, Operation::Add);
    const int count = int(paths.size());
    PostToGui([this, count] {
        SetProgressPos(IDC_PROGRESS, count);
        EndOperationUi();
    });
}

void COrvelMultiplePDFFilesDlg::RunSearch(const std::stop_token& stop, const std::filesystem::path& folder)
{
    // The found-files array is the operation's own while the page is busy.
    SearchFolderForFiles(folder, "pdf");
    QStringList found;
    for (const std::filesystem::path& p : m_vecFoundFiles) found << ToQString(p);
    SetProgressRange(IDC_PROGRESS, 0, int(found.size()));
    AddPaths(stop, found, Operation::Search);
    PostToGui([this] {
        m_nBusy = 0;
        ShowControl(IDC_STOP, false);
        SetProgressPos(IDC_PROGRESS, m_nFoundCount);  // clamped: fills the bar
        EndOperationUi();
    });
}

}  // namespace kavero
