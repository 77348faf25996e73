// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/durable_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kavero {

namespace fs = std::filesystem;

#ifdef _WIN32

bool SyncToDisk(const fs::path& path)
{
    std::error_code ec;
    // Directories report success at once, without being opened.
    if (fs::is_directory(path, ec)) return true;  // folders are not flushed on Windows
    // FlushFileBuffers requires a handle with write access, so the file is opened with
    // GENERIC_WRITE though nothing is written.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool ok = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return ok;
}

PublishResult PublishFile(const fs::path& temp, const fs::path& target, std::string& error)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is taken.
    if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return PublishResult::Done;
    const DWORD code = GetLastError();
    // A taken name leaves temp in place, for the caller to retry under another name.
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return PublishResult::NameTaken;
    error = std::system_category().message(static_cast<int>(code));
    return PublishResult::Failed;
}

CLineLog::~CLineLog()
{
    if (m_fd >= 0) _close(m_fd);
}

bool CLineLog::Open(const fs::path& path, std::string& error)
{
    m_fd = _wopen(path.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, 0644);
    if (m_fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool CLineLog::AppendLine(std::string_view line)
{
    std::string whole(line);
    whole += '\n';
    // A short write or a failed _commit, which flushes the file to disk, gives false.
    return m_fd >= 0 && _write(m_fd, whole.data(), static_cast<unsigned>(whole.size())) == static_cast<int>(whole.size()) &&
           _commit(m_fd) == 0;
}

long CurrentProcessId() { return static_cast<long>(_getpid()); }

std::string MachineName()
{
    char name[256] = {};
    DWORD size = sizeof name;
    // GetComputerNameA sets size to the name's length without its terminator; "host" is the
    // fallback when the call fails.
    return GetComputerNameA(name, &size) ? std::string(name, size) : std::string("host");
}

bool ProcessIsAlive(long pid)
{
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    // Access denied means the process exists but belongs to someone else, so it counts as alive;
    // any other failure counts as gone.
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
    // A zero-timeout wait: the process handle is signalled once the process has ended.
    const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

#else

bool SyncToDisk(const fs::path& path)
{
    // A read-only open works on folders as well, so the same call flushes a folder's entries.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // EINVAL, meaning this descriptor cannot be synced, is counted as success.
    const bool ok = fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot flush a folder
    close(fd);
    return ok;
}

PublishResult PublishFile(const fs::path& temp, const fs::path& target, std::string& error)
{
    // A hard link names the file only when the name is free, in one step;
    // the temporary name then goes.
    if (link(temp.c_str(), target.c_str()) == 0) {
        // After the link both names refer to the file; removing temp leaves only target.
        unlink(temp.c_str());
        return PublishResult::Done;
    }
    if (errno == EEXIST) return PublishResult::NameTaken;
    // errno is saved before renameat2 overwrites it, so Failed reports the link's reason.
    const int linkError = errno;
#ifdef RENAME_NOREPLACE
    // File systems without hard links may still rename without replacing.
    if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return PublishResult::Done;
    // As with link, an existing target means NameTaken, not Failed.
    if (errno == EEXIST) return PublishResult::NameTaken;
#endif
    error = std::strerror(linkError);
    return PublishResult::Failed;
}

CLineLog::~CLineLog()
{
    if (m_fd >= 0) close(m_fd);
}

bool CLineLog::Open(const fs::path& path, std::string& error)
{
    m_fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // A cut last line (a run killed inside its write) gets its line break.
    const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader >= 0) {
        struct stat info {};
        char last = '\n';
        // pread reads the last byte without moving any offset. An empty file, or one ending in
        // '\n', gets no extra break.
        if (fstat(reader, &info) == 0 && info.st_size > 0 && pread(reader, &last, 1, info.st_size - 1) == 1 &&
            last != '\n') {
            const char lineBreak = '\n';
            if (write(m_fd, &lineBreak, 1) != 1) {
                error = std::strerror(errno);
                close(reader);
                return false;
            }
        }
        close(reader);
    }
    return true;
}

bool CLineLog::AppendLine(std::string_view line)
{
    if (m_fd < 0) return false;
    std::string whole(line);
    whole += '\n';
    // One write: with O_APPEND the line lands whole after every other
    // writer's, also another task's on the same report.
    const ssize_t written = write(m_fd, whole.data(), whole.size());
    if (written != static_cast<ssize_t>(whole.size())) return false;
    // Each line is flushed to disk before returning; EINVAL is accepted as in SyncToDisk.
    return fsync(m_fd) == 0 || errno == EINVAL;
}

long CurrentProcessId() { return static_cast<long>(getpid()); }

std::string MachineName()
{
    char name[256] = {};
    // Passing one byte less than the buffer keeps the zeroed last byte, so a truncated name stays
    // terminated.
    if (gethostname(name, sizeof name - 1) != 0) return "host";
    return name;
}

bool ProcessIsAlive(long pid)
{
    // kill treats 0 and negative ids as process groups, so they are answered false first.
    if (pid <= 0) return false;
    // Signal 0 tests for existence without sending anything; EPERM means the process exists but
    // may not be signalled by us.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

#endif

}  // namespace kavero
