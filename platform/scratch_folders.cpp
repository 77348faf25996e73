// SPDX-License-Identifier: AGPL-3.0-or-later
#include "scratch_folders.h"

#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace kavero {

namespace fs = std::filesystem;

namespace {

// The registered folders, read by the signal handler: a slot's path is
// written before its state says it is in use.
constexpr std::size_t kMaxScratchPath = 4096;
enum SlotState : int { kFree = 0, kWriting = 1, kInUse = 2 };
struct Slot {
    std::atomic<int> state{kFree};
    char path[kMaxScratchPath];
};
Slot g_slots[kMaxScratchFolders];

#ifndef _WIN32

// Deepest folder level the handler descends to. The scratch folders are flat;
// the bound keeps a planted deep tree from exhausting the stack.
constexpr int kMaxRemoveDepth = 4;

struct LinuxDirent64 {
    std::uint64_t d_ino;
    std::int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[1];
};

// Empties the folder open as fd with system calls only (safe in a signal
// handler). Returns whether a pass removed something.
bool EmptyFolderAt(int fd, int depth)
{
    bool removedAny = false;
    char buffer[4096];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long offset = 0; offset < n;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffer + offset);
            offset += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            if (::unlinkat(fd, name, 0) == 0) {
                removedAny = true;
                continue;
            }
            if (errno != EISDIR && errno != EPERM) continue;
            if (depth >= kMaxRemoveDepth) continue;
            const int child = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) continue;
            for (int pass = 0; pass < 4 && EmptyFolderAt(child, depth + 1); ++pass) ::lseek(child, 0, SEEK_SET);
            ::close(child);
            if (::unlinkat(fd, name, AT_REMOVEDIR) == 0) removedAny = true;
        }
    }
    return removedAny;
}

void RemoveFolderNow(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    // Entries removed while the folder is read may hide others from the same
    // pass; a few passes catch them.
    for (int pass = 0; pass < 4 && EmptyFolderAt(fd, 1); ++pass) ::lseek(fd, 0, SEEK_SET);
    ::close(fd);
    ::rmdir(path);
}

extern "C" void OnTerminationSignal(int sig)
{
    const int savedErrno = errno;
    for (Slot& slot : g_slots)
        if (slot.state.load() == kInUse) RemoveFolderNow(slot.path);
    errno = savedErrno;
    // The handler was reset on entry (SA_RESETHAND): the signal, raised
    // again, ends the process as it would have without us.
    ::raise(sig);
}

void InstallHandlersOnce()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    for (int sig : {SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        // A signal ignored on purpose (nohup) stays ignored; a handler of
        // someone else's stays too.
        if (old.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(sig, &action, nullptr);
    }
}

// The process id in name after prefix ("kavero-preview-1234-AbC123"), or 0.
pid_t PidInName(const std::string& name, const std::string& prefix)
{
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    long long pid = 0;
    std::size_t i = prefix.size();
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
        pid = pid * 10 + (name[i] - '0');
        if (pid > 0x7FFFFFFF) return 0;
    }
    if (i == prefix.size() || i >= name.size() || name[i] != '-') return 0;
    return static_cast<pid_t>(pid);
}

bool ProcessRunning(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

enum class LockState { Missing, Held, Free };

// Looks at the lock of folder; when it is free, fd keeps it taken.
LockState TakeLock(const fs::path& folder, int& fd)
{
    fd = ::open((folder / kScratchLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? LockState::Missing : LockState::Held;  // unreadable: not ours to judge
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockState::Free;
    ::close(fd);
    fd = -1;
    return LockState::Held;
}

#endif  // !_WIN32

}  // namespace

bool RegisterScratchFolder(const fs::path& folder)
{
    const std::string text = folder.string();
    if (text.empty() || text.size() >= kMaxScratchPath) return false;
    for (Slot& slot : g_slots) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kWriting)) continue;
        std::memcpy(slot.path, text.c_str(), text.size() + 1);
        slot.state.store(kInUse);
#ifndef _WIN32
        InstallHandlersOnce();
#endif
        return true;
    }
    return false;
}

void UnregisterScratchFolder(const fs::path& folder)
{
    const std::string text = folder.string();
    for (Slot& slot : g_slots) {
        int expected = kInUse;
        if (slot.state.load() != kInUse || text != slot.path) continue;
        slot.state.compare_exchange_strong(expected, kFree);
    }
}

CScratchFolder::CScratchFolder(const fs::path& parent, const std::string& prefix)
{
#ifdef _WIN32
    std::error_code ec;
    fs::path folder = parent / (prefix + std::to_string(::_getpid()));
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) return;
    m_path = folder;
#else
    std::string pattern = (parent / (prefix + std::to_string(::getpid()) + "-XXXXXX")).string();
    const char* made = ::mkdtemp(pattern.data());
    if (!made) return;
    const fs::path folder(made);
    m_lockFd = ::open((folder / kScratchLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_lockFd >= 0) ::flock(m_lockFd, LOCK_EX | LOCK_NB);
    m_path = folder;
#endif
    RegisterScratchFolder(m_path);
}

CScratchFolder::~CScratchFolder()
{
    if (m_path.empty()) return;
    UnregisterScratchFolder(m_path);
    std::error_code ec;
    fs::remove_all(m_path, ec);
#ifndef _WIN32
    if (m_lockFd >= 0) ::close(m_lockFd);
#endif
}

bool ScratchFolderInUse(const fs::path& folder)
{
#ifdef _WIN32
    (void)folder;
    return true;
#else
    int fd = -1;
    const LockState state = TakeLock(folder, fd);
    if (fd >= 0) ::close(fd);
    return state == LockState::Held;
#endif
}

int RemoveStaleScratchFolders(const fs::path& parent, const std::string& prefix)
{
    int removed = 0;
#ifndef _WIN32
    // A folder whose lock is free while its process id runs is either being
    // made this moment or names a reused id: only an older one is stale.
    constexpr auto kCreationGrace = std::chrono::minutes(1);
    std::error_code ec;
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        int fd = -1;
        const LockState lock = TakeLock(it->path(), fd);
        if (lock == LockState::Held) continue;
        const pid_t pid = PidInName(name, prefix);
        bool stale = false;
        if (pid > 0 && !ProcessRunning(pid)) {
            stale = true;
        } else if (lock == LockState::Free) {
            const auto age = std::chrono::system_clock::now() -
                             std::chrono::system_clock::from_time_t(st.st_mtime);
            stale = pid <= 0 || age > kCreationGrace;
        }
        if (stale) {
            std::error_code rmEc;
            fs::remove_all(it->path(), rmEc);
            if (!rmEc) ++removed;
        }
        if (fd >= 0) ::close(fd);
    }
#else
    (void)parent;
    (void)prefix;
#endif
    return removed;
}

}  // namespace kavero
