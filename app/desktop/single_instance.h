// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The single-instance guard. On Linux the name becomes a lock file in /tmp,
// which every user's copy sees, locked with flock(): the kernel releases the
// lock when the process ends, also after a crash, so no stale lock survives.
// The file is readable by everyone (a lock needs no more), opened without
// following links and never truncated, so it cannot be used to damage
// another file.

#include <filesystem>
#include <string>
#include <string_view>

namespace kavero {

// The name the single-instance lock is known by.
inline constexpr const char* kInstanceMutexName = "Global\\{PDF_RECOVERY-53120kqe-71wd42-p8806-KAVERO_ZUZ_EZIDEV}";

enum class InstanceCheck {
    First,           // this process holds the lock
    AlreadyRunning,  // another process holds it
    Unknown,         // the lock could not be taken or tested; start anyway
};

class CSingleInstanceGuard {
public:
    explicit CSingleInstanceGuard(std::string_view name = kInstanceMutexName,
                                  const std::filesystem::path& lockFolder = "/tmp");
    ~CSingleInstanceGuard();
    CSingleInstanceGuard(const CSingleInstanceGuard&) = delete;
    CSingleInstanceGuard& operator=(const CSingleInstanceGuard&) = delete;

    InstanceCheck Result() const { return m_result; }
    const std::filesystem::path& LockPath() const { return m_lockPath; }

    // The lock file's name: the name with every character other than
    // letters, digits, '.', '-' and '_' replaced by '_', and ".lock" added.
    static std::string LockFileName(std::string_view name);

private:
    std::filesystem::path m_lockPath;
    int m_fd = -1;
    InstanceCheck m_result = InstanceCheck::Unknown;
};

}  // namespace kavero
