// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Scratch folders in the user's temporary folder (the wizard's work folder,
// a command-line preview's private folder) must not outlive the process
// that fills them: a preview leaves hundreds of MB there.
//
// - Folders registered here are emptied and removed when the process is
//   ended by SIGTERM or SIGHUP (a logout). The handler uses system calls
//   only (no allocation, no locks), then lets the signal end the process
//   as it would have.
// - A private folder is made with a lock file inside that its process holds
//   for its life (released by the kernel however the process ends). At
//   start, RemoveStaleScratchFolders removes the private folders whose lock
//   is free: their process is gone. A folder whose lock is held belongs to
//   another running copy and is never touched.
// - The wizard's shared work folder has no lock of its own: the wizard's
//   single-instance lock says whether another wizard runs, so only the
//   first instance empties a work folder left behind (see the app).

#include <filesystem>
#include <string>

namespace kavero {

// Prefix of a command-line preview's private folder.
inline constexpr const char* kPreviewScratchPrefix = "kavero-preview-";
// The lock file inside a private folder.
inline constexpr const char* kScratchLockName = ".kavero-owner";

// Adds folder to those removed on SIGTERM and SIGHUP, and installs the
// handlers the first time. Up to kMaxScratchFolders at once; a path longer
// than the room for it is not registered (false).
inline constexpr int kMaxScratchFolders = 8;
bool RegisterScratchFolder(const std::filesystem::path& folder);
void UnregisterScratchFolder(const std::filesystem::path& folder);

// A new private folder parent/<prefix><pid>-XXXXXX, locked and registered
// for the life of this object; the destructor removes it with its contents.
class CScratchFolder {
public:
    CScratchFolder(const std::filesystem::path& parent, const std::string& prefix);
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    // Empty when the folder could not be made.
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    int m_lockFd = -1;
};

// Removes the private folders parent/<prefix>* of this user whose process is
// gone: the lock inside is free, or (a folder whose lock was never made) the
// process id in its name is not running. Returns how many were removed.
int RemoveStaleScratchFolders(const std::filesystem::path& parent, const std::string& prefix);

// Whether the lock of a private folder is held by a running process.
bool ScratchFolderInUse(const std::filesystem::path& folder);

}  // namespace kavero
