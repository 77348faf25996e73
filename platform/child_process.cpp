// SPDX-License-Identifier: AGPL-3.0-or-later
#include "child_process.h"

#include <cerrno>
#include <cstring>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/close_range.h>
#endif
#else
#include <windows.h>
#endif

namespace kavero {

namespace fs = std::filesystem;

#ifndef _WIN32

namespace {

// Moves a descriptor of ours to 10 or above (close-on-exec), so that the
// child's dup2 onto 0 and 3 never lands on one it still needs.
int MoveAbove(int fd)
{
    if (fd < 0 || fd >= 10) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

void CloseIf(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::string DescribeEnd(int status)
{
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = ::strsignal(sig);
        return "ended by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : std::string());
    }
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

// Both ends of a channel and a status pipe, close-on-exec from the start
// where the system can (Linux); elsewhere just after, which the child's
// CloseOnExecFrom covers for a fork of another thread in between.
bool MakeSocketPair(int fds[2])
{
#ifdef SOCK_CLOEXEC
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
#else
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
#if !defined(MSG_NOSIGNAL) && defined(SO_NOSIGPIPE)
    const int on = 1;
    ::setsockopt(fds[0], SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return true;
}

bool MakePipe(int fds[2])
{
#ifdef __linux__
    return ::pipe2(fds, O_CLOEXEC) == 0;
#else
    if (::pipe(fds) != 0) return false;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
#endif
}

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;  // SO_NOSIGPIPE on the socket instead
#endif

// Marks every descriptor from `from` on close-on-exec. Runs in the child
// between fork and exec: system calls only.
void CloseOnExecFrom(int from, long openMax)
{
#if defined(__linux__) && defined(SYS_close_range) && defined(CLOSE_RANGE_CLOEXEC)
    if (::syscall(SYS_close_range, static_cast<unsigned>(from), ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
    // Linux before 5.11 and other systems: one call per possible descriptor.
    for (long fd = from; fd < openMax; ++fd) ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
}

}  // namespace

CChildProcess::~CChildProcess()
{
    Kill();
}

bool CChildProcess::Start(const fs::path& program, const std::vector<std::string>& args,
                          const ChildProcessLimits& limits, std::string& error)
{
    Kill();
    error.clear();
    if (args.empty()) {
        error = "no program arguments";
        return false;
    }
    // Everything the child needs is made before fork: after it, only
    // async-signal-safe calls are allowed (another thread may hold a lock of
    // the allocator).
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string file = program.string();
    rlimit addressSpace{};
    addressSpace.rlim_cur = addressSpace.rlim_max = static_cast<rlim_t>(limits.m_nAddressSpaceBytes);
    const bool limitAddressSpace = limits.m_nAddressSpaceBytes > 0;
    long openMax = ::sysconf(_SC_OPEN_MAX);
    if (openMax <= 0 || openMax > 65536) openMax = 65536;

    int channel[2] = {-1, -1};
    int status[2] = {-1, -1};  // the exec's errno, when it fails
    int devNull = -1;
    auto closeAll = [&] {
        CloseIf(channel[0]);
        CloseIf(channel[1]);
        CloseIf(status[0]);
        CloseIf(status[1]);
        CloseIf(devNull);
    };
    // A socket rather than two pipes: writing to a child that died fails
    // with EPIPE (MSG_NOSIGNAL) instead of raising SIGPIPE in this process.
    if (!MakeSocketPair(channel) || !MakePipe(status) ||
        (devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) {
        error = std::string("cannot make the channel: ") + std::strerror(errno);
        closeAll();
        return false;
    }
    channel[1] = MoveAbove(channel[1]);
    status[1] = MoveAbove(status[1]);
    devNull = MoveAbove(devNull);
    if (channel[1] < 0 || status[1] < 0 || devNull < 0) {
        error = std::string("cannot make the channel: ") + std::strerror(errno);
        closeAll();
        return false;
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        error = std::string("cannot start a process: ") + std::strerror(errno);
        closeAll();
        return false;
    }
    if (pid == 0) {
        // The child. The calling thread may have signals blocked; the
        // program starts with none.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (::dup2(devNull, 0) < 0 || ::dup2(channel[1], kChildChannelFd) < 0) {
            const int e = errno;
            (void)!::write(status[1], &e, sizeof e);
            ::_exit(127);
        }
        if (limitAddressSpace && ::setrlimit(RLIMIT_AS, &addressSpace) != 0) {
            const int e = errno;
            (void)!::write(status[1], &e, sizeof e);
            ::_exit(127);
        }
        CloseOnExecFrom(kChildChannelFd + 1, openMax);
        ::execv(file.c_str(), argv.data());
        const int e = errno;
        (void)!::write(status[1], &e, sizeof e);
        ::_exit(127);
    }

    CloseIf(channel[1]);
    CloseIf(status[1]);
    CloseIf(devNull);
    // EOF: the exec succeeded (the pipe closed on exec); an int: it failed.
    int childErrno = 0;
    ssize_t got = 0;
    do {
        got = ::read(status[0], &childErrno, sizeof childErrno);
    } while (got < 0 && errno == EINTR);
    CloseIf(status[0]);
    m_nPid = pid;
    m_nChannel = channel[0];
    channel[0] = -1;
    if (got > 0) {
        Reap(true);
        error = "cannot run " + file + ": " + std::strerror(childErrno);
        return false;
    }
    return true;
}

bool SendOnChannel(int channel, const void* data, std::size_t size)
{
    if (channel < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(channel, p, size, kSendFlags);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CChildProcess::Send(const void* data, std::size_t size)
{
    return SendOnChannel(m_nChannel, data, size);
}

int ReceiveAllOnChannel(int channel, void* data, std::size_t size)
{
    char* p = static_cast<char*>(data);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(channel, p + got, size - got);
        if (n == 0) return got == 0 ? 0 : -1;
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        got += static_cast<std::size_t>(n);
    }
    return 1;
}

void LowerOwnPriority(int niceness)
{
    errno = 0;
    const int result = ::nice(niceness);
    static_cast<void>(result);
}

CChildProcess::Wait CChildProcess::Receive(void* data, std::size_t size, std::chrono::steady_clock::time_point deadline,
                                           const std::function<bool()>& keepGoing)
{
    if (m_nChannel < 0) return Wait::Closed;
    char* p = static_cast<char*>(data);
    while (size > 0) {
        if (keepGoing && !keepGoing()) return Wait::Stopped;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return Wait::TimedOut;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const auto slice = keepGoing ? std::min(left, kStopPoll) : left;
        pollfd pfd{m_nChannel, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(slice.count(), 1)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Wait::Failed;
        }
        if (ready == 0) continue;
        const ssize_t n = ::recv(m_nChannel, p, size, MSG_DONTWAIT);
        if (n == 0) return Wait::Closed;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return errno == ECONNRESET ? Wait::Closed : Wait::Failed;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return Wait::Done;
}

std::string CChildProcess::Reap(bool kill)
{
    CloseIf(m_nChannel);
    if (m_nPid <= 0) return {};
    // The pid stays ours until waitpid below, so the signal cannot reach a
    // stranger that reused the number.
    if (kill) ::kill(static_cast<pid_t>(m_nPid), SIGKILL);
    int status = 0;
    pid_t r = 0;
    do {
        r = ::waitpid(static_cast<pid_t>(m_nPid), &status, 0);
    } while (r < 0 && errno == EINTR);
    m_nPid = 0;
    return r > 0 ? DescribeEnd(status) : std::string("ended");
}

std::string CChildProcess::Kill()
{
    return Reap(true);
}

void CChildProcess::Finish(std::chrono::milliseconds grace)
{
    CloseIf(m_nChannel);
    if (m_nPid <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(static_cast<pid_t>(m_nPid), &status, WNOHANG);
        if (r == static_cast<pid_t>(m_nPid) || (r < 0 && errno != EINTR)) {
            m_nPid = 0;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Reap(true);
}

#else  // _WIN32: no child processes yet; the drawing falls back to this process.

CChildProcess::~CChildProcess() = default;

bool CChildProcess::Start(const fs::path&, const std::vector<std::string>&, const ChildProcessLimits&,
                          std::string& error)
{
    error = "child processes are not supported on this platform";
    return false;
}

bool SendOnChannel(int, const void*, std::size_t)
{
    return false;
}

int ReceiveAllOnChannel(int, void*, std::size_t)
{
    return -1;
}

void LowerOwnPriority(int niceness)
{
    if (niceness > 0) SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS);
}

bool CChildProcess::Send(const void*, std::size_t)
{
    return false;
}

CChildProcess::Wait CChildProcess::Receive(void*, std::size_t, std::chrono::steady_clock::time_point,
                                           const std::function<bool()>&)
{
    return Wait::Closed;
}

std::string CChildProcess::Reap(bool)
{
    return {};
}

std::string CChildProcess::Kill()
{
    return {};
}

void CChildProcess::Finish(std::chrono::milliseconds) {}

#endif

}  // namespace kavero
