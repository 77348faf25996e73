// SPDX-License-Identifier: AGPL-3.0-or-later
#include "desktop/single_instance.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavero {

namespace {

constexpr mode_t kLockFileMode = 0644;  // everyone may open it to lock it

// Opens the lock file for reading, creating it when missing. An existing
// file is opened without O_CREAT: the kernel's protection of sticky folders
// refuses O_CREAT on another user's file, and nothing is ever truncated.
// O_NONBLOCK keeps a planted FIFO from hanging the start.
int OpenLockFile(const std::filesystem::path& path)
{
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::open(path.c_str(), kFlags);
        if (fd >= 0) return fd;
        if (errno != ENOENT) return -1;
        fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, kLockFileMode);
        if (fd >= 0) {
            ::fchmod(fd, kLockFileMode);  // whatever the umask took away
            return fd;
        }
        if (errno != EEXIST) return -1;
        // Someone else created it in between: open theirs.
    }
    return -1;
}

}  // namespace

std::string CSingleInstanceGuard::LockFileName(std::string_view name)
{
    std::string file;
    file.reserve(name.size() + 5);
    for (char c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        file += safe ? c : '_';
    }
    // A name of dots only would name the folder or its parent.
    if (file.find_first_not_of('.') == std::string::npos) file = "_" + file;
    return file + ".lock";
}

CSingleInstanceGuard::CSingleInstanceGuard(std::string_view name, const std::filesystem::path& lockFolder)
    : m_lockPath(lockFolder / LockFileName(name))
{
    const int fd = OpenLockFile(m_lockPath);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_fd = fd;  // held until this guard (or the process) ends
        m_result = InstanceCheck::First;
        return;
    }
    m_result = errno == EWOULDBLOCK ? InstanceCheck::AlreadyRunning : InstanceCheck::Unknown;
    ::close(fd);
}

CSingleInstanceGuard::~CSingleInstanceGuard()
{
    if (m_fd >= 0) ::close(m_fd);  // releases the lock; the file stays for the next start
}

}  // namespace kavero
