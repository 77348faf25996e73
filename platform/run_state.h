// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The process-wide run state the wizard, the jobs and both engines share.
//
// m_nProcessRunning is 1 while a job runs and is the only cancellation signal:
// the user's Stop clears it from the GUI thread while a worker polls it, so it
// is atomic. Only the values 0 and 1 are ever stored.

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace kavero {

// What the save job reads from the file list page: the paths of its list.
class IFileList {
public:
    virtual ~IFileList() = default;
    virtual std::vector<std::filesystem::path> FilePaths() const = 0;
};

struct CAppRunState {
    std::atomic<int> m_nProcessRunning{0};
    int m_nSelectionKind = 0;   // 1 single file, 2 list, 0 not chosen
    int m_nRecoveryMode = 0;    // 1 "Standard Mode", 2 "Advanced Mode", 0 not chosen
    std::filesystem::path m_strSelectedFile;
    IFileList* m_pFileList = nullptr;

    bool IsRunning() const { return m_nProcessRunning.load(std::memory_order_relaxed) != 0; }
};

// The one run state of the process (the application object's members).
CAppRunState& RunState();

}  // namespace kavero
