// SPDX-License-Identifier: AGPL-3.0-or-later
// The file list page's add and search operations. Their loops run on the
// page's worker, which also tests that each path exists; the paths are
// judged and added on the GUI thread in batches, so the list, the duplicate
// test and the messages stay on the thread that owns them, and a path is in
// the duplicate test before the next one is judged. A batch holds the GUI
// thread for about 15 ms at most and its new paths become rows in one
// insertion: a search finding 20,000 files neither freezes the page nor
// makes its table update 20,000 times.

#include "pages/file_list_page.h"

#include "desktop/desktop.h"
#include "desktop/message_boxes.h"
#include "desktop/path_text.h"
#include "pages/file_list_model.h"
#include "pages/file_search.h"
#include "resources/resource_ids.h"

#include <QElapsedTimer>
#include <QTableView>

#include <system_error>

namespace kavero {

namespace {
// Most paths one batch carries from the worker to the GUI thread.
constexpr int kBatchPaths = 4096;
// How long a batch may hold the GUI thread (checked after each path; a
// message box it shows does not count), and how long the worker spends
// testing paths before it hands over what it has, so rows keep coming on a
// slow disk.
constexpr qint64 kBatchMilliseconds = 15;
}  // namespace

void COrvelMultiplePDFFilesDlg::ShowStagedPaths(const PathToAdd* last)
{
    if (m_pModel->Flush() == 0 || !last) return;
    SetProgressPos(IDC_PROGRESS, last->m_nIndex);
    SetDlgItemText(IDC_CURRENT_FILE, last->m_strPath);
    // The row before the last one is scrolled into view, as after each file.
    const int lastRow = m_pModel->rowCount() - 1;
    if (lastRow > 0) ListView()->scrollTo(m_pModel->index(lastRow - 1, 0));
}

int COrvelMultiplePDFFilesDlg::AddBatch(const std::vector<PathToAdd>& batch, Operation operation,
                                        bool& goOn)
{
    QElapsedTimer clock;
    clock.start();
    const PathToAdd* lastStaged = nullptr;
    // A message shows the list as it is up to the path it names.
    auto showStaged = [&] {
        ShowStagedPaths(lastStaged);
        lastStaged = nullptr;
    };
    std::size_t taken = 0;
    for (; taken < batch.size(); ++taken) {
        if (taken > 0 && clock.hasExpired(kBatchMilliseconds)) break;
        const PathToAdd& item = batch[taken];
        if (m_pModel->Contains(item.m_strPath)) {
            // Said once at the end, not in a box per file over the page
            // (and over a Stop question).
            if (!m_setDuplicates.contains(item.m_strPath)) {
                m_setDuplicates.insert(item.m_strPath);
                m_listDuplicates << item.m_strPath;
            }
            continue;
        }
        if (m_nBusy.load() == 0) {  // Stop
            goOn = false;
            break;
        }
        if (!item.m_bExists) {
            showStaged();
            const QString text = operation == Operation::Add ? QString::fromLatin1(kNotValidText)
                                                             : item.m_strPath + QString::fromLatin1(kNotValidText);
            WizardMessageBox().ShowOwned(this, text, MessageButtons::Ok, MessageKind::Information);
            clock.restart();
            continue;
        }
        m_pModel->Stage(item.m_strPath);
        lastStaged = &item;
    }
    showStaged();
    return static_cast<int>(taken);
}

void COrvelMultiplePDFFilesDlg::AddPaths(const std::stop_token& stop, const QStringList& paths, Operation operation)
{
    std::vector<PathToAdd> batch;
    int next = 0;  // the first path not yet in a batch
    QElapsedTimer clock;
    for (;;) {
        if (stop.stop_requested()) return;
        clock.start();
        while (next < paths.size() && int(batch.size()) < kBatchPaths &&
               (batch.empty() || !clock.hasExpired(kBatchMilliseconds))) {
            const QString& chosen = paths[next];
            PathToAdd item;
            item.m_strPath = operation == Operation::Add ? NormalizeDriveRoot(chosen) : chosen;
            std::error_code ec;
            item.m_bExists = std::filesystem::exists(ToPath(item.m_strPath), ec);
            item.m_nIndex = ++next;
            batch.push_back(std::move(item));
        }
        if (batch.empty()) return;
        int taken = 0;
        bool goOn = true;
        if (!CallOnGui([&] { taken = AddBatch(batch, operation, goOn); }) || !goOn) return;
        batch.erase(batch.begin(), batch.begin() + taken);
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
    // The folder being searched and the count so far show as the walk goes,
    // a few times a second.
    constexpr qint64 kShowEveryMs = 100;
    QElapsedTimer shown;
    shown.start();
    SearchFolderForFiles(folder, "pdf", [&](const std::filesystem::path& current, std::size_t found) {
        if (!shown.hasExpired(kShowEveryMs)) return;
        shown.restart();
        PostToGui([this, text = SearchProgressText(ToQString(current), int(found))] {
            SetDlgItemText(IDC_CURRENT_FILE, text);
        });
    });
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
