// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The file list page: collects the PDF files of a list selection. Files are
// added through the open-file chooser or found by searching a folder tree;
// both run on the page's worker with a progress bar, the file being added
// and a Stop command. The page publishes itself as the run state's file
// list, from which the save job reads the paths.
//
// The page counts as busy from the moment an add or a search starts (while
// its chooser is still open) until its worker has ended, and refuses the
// other commands meanwhile.
//
// Files dropped on the page, or handed to the wizard from outside, are
// added as Add files adds the chosen ones.

#include "pages/file_search.h"
#include "pages/wizard_page.h"
#include "platform/run_state.h"

#include <QSet>
#include <QStringList>

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

class QTableView;

namespace kavero {

class CFileListModel;
struct DroppedFiles;
class COrvelPDFRecModeDlg;

inline constexpr const char* kAddBusyText = "Please stop the running process to add file(s) in the list.";
inline constexpr const char* kSearchBusyText = "Please stop the running process to search file(s) in the selected folder.";
inline constexpr const char* kRemoveBusyText = "Please stop the running process to remove file(s) from the list.";
inline constexpr const char* kNothingToRemoveText = "No file(s) is present in the list to remove.";
inline constexpr const char* kNoneSelectedText = "No file(s) selected to remove.";
inline constexpr const char* kNothingToRemoveAllText = "No file is present in the list to remove";
inline constexpr const char* kWaitText = "Please wait while process is running....";
inline constexpr const char* kEmptyListText = "Please add PDF file(s) to continue the recovery process.";
inline constexpr const char* kStopQuestionText = "Are you sure to stop the running process?";
inline constexpr const char* kNotValidText = "Selected file is not valid.";
inline constexpr const char* kDuplicateText = "already exist in the list.";
inline constexpr const char* kSearchTitle = "Select folder to search file(s)";
inline constexpr const char* kAddFilter = "PDF File(s) (*.pdf)";

// "Remove all 12 files from the list?"
QString RemoveAllQuestion(int count);
// The one notice of an operation's duplicates: the path for one, a count
// (with the paths in its details area) for more.
QString DuplicatesText(const QStringList& duplicates);
// What the current-file label shows while a folder is searched.
QString SearchProgressText(const QString& folder, int found);

class COrvelMultiplePDFFilesDlg : public CWizardPage, public IFileList {
    Q_OBJECT
public:
    explicit COrvelMultiplePDFFilesDlg(CWizardPage* parentPage);
    ~COrvelMultiplePDFFilesDlg() override;

    void OnCommand(int id) override;
    void OnCloseCommand() override;

    // The add operation on these paths, as if chosen in the chooser;
    // refused with the Add files message while the page is busy.
    void AddFiles(const QStringList& paths);
    bool IsBusy() const override;

    // IFileList: the paths of the list, from any thread.
    std::vector<std::filesystem::path> FilePaths() const override;

    // True when no item of the list has this path, ignoring case.
    bool IsNotInFileList(const QString& path) const;
    // Searches folder for files with extension and keeps what it finds in
    // the found-files array; returns how many it found.
    int SearchFolderForFiles(const std::filesystem::path& folder, std::string_view extension,
                             const SearchProgress& onFolder = {});

    QStringList ListedPaths() const;
    const std::vector<std::filesystem::path>& FoundFiles() const { return m_vecFoundFiles; }
    int FoundCount() const { return m_nFoundCount; }
    QTableView* ListView() const;
    COrvelPDFRecModeDlg* ModePage() const { return m_pModePage.get(); }

protected:
    void OnInitDialog() override;

private:
    enum class Operation { Add, Search };

    void OnAddFiles();
    void StartAdd(const QStringList& paths);
    void OnFilesDropped(const DroppedFiles& files);
    void OnSearchFiles();
    void OnRemoveFiles();
    void OnRemoveAll();
    void OnStop();
    void OnBack();
    void OnNext();

    // One path on its way into the list: whether it existed when the
    // worker looked, and its number (from 1) in the operation's paths.
    struct PathToAdd {
        QString m_strPath;
        bool m_bExists = false;
        int m_nIndex = 0;
    };

    // Worker side.
    void RunAddLoop(const std::stop_token& stop, const QStringList& paths);
    void RunSearch(const std::stop_token& stop, const std::filesystem::path& folder);
    void AddPaths(const std::stop_token& stop, const QStringList& paths, Operation operation);
    // GUI side of a batch of paths, taken in order until the batch or the
    // time allowed for it runs out; returns how many it took. goOn turns
    // false when Stop ended the operation.
    int AddBatch(const std::vector<PathToAdd>& batch, Operation operation, bool& goOn);
    // Shows the paths staged by AddBatch as rows, with the last of them as
    // the current file and its number on the progress bar.
    void ShowStagedPaths(const PathToAdd* last);

    void BeginOperationUi();
    void EndOperationUi();
    // The paths an operation found in the list already, said once at its end.
    void ShowDuplicatesNotice();
    void UpdateCountLabels();

    QStringList m_listDuplicates;        // of the running operation, each once, GUI thread
    QSet<QString> m_setDuplicates;
    int m_nFoundCount = 0;               // found by folder searches over the page's life
    std::atomic<int> m_nBusy{0};         // 1 from an operation's start to its end
    std::vector<std::filesystem::path> m_vecFoundFiles;
    CFileListModel* m_pModel = nullptr;  // owned by the page (Qt child)
    std::unique_ptr<COrvelPDFRecModeDlg> m_pModePage;
};

}  // namespace kavero
