// SPDX-License-Identifier: AGPL-3.0-or-later
#include "desktop_open.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// The process environment, passed to posix_spawnp so that each child inherits this process's
// variables.
extern char** environ;
#endif

namespace kavero {

namespace fs = std::filesystem;

namespace {
std::mutex g_openerMutex;
// Guarded by g_openerMutex. CurrentDesktopOpener hands out a copy, so a caller keeps a working
// opener even if another thread replaces it meanwhile.
DesktopOpener g_opener;
}  // namespace

bool OpenWithDesktop(const fs::path& path)
{
    std::error_code ec;
    // An absolute path never begins with '-', so the opener cannot take it
    // for an option.
    const fs::path target = fs::absolute(path, ec);
    if (ec || target.empty()) return false;
#ifdef _WIN32
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW returns a value greater than 32 on success; smaller values are error codes.
    return result > 32;
#else
    std::string program = "xdg-open";
    std::string argument = target.native();
    // posix_spawnp takes non-const char pointers, so argv points into these local strings, which
    // live until the call returns.
    char* argv[] = {program.data(), argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    // The opener reads nothing from us.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // The p variant searches PATH for "xdg-open", so no path to the opener is needed.
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Reap the opener when it ends, without making the caller wait for it.
    try {
        std::thread([pid] {
            int status = 0;
            // Retries only when interrupted; any other error ends the wait.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the child stays a zombie until we exit; nothing worse.
    }
    return true;
#endif
}

#ifndef _WIN32
namespace {

// Runs argv with stdin from /dev/null and waits for it; its exit status, or
// -1 when it could not be started. Its standard output is collected into
// *output when given (at most a few kilobytes), else it goes to /dev/null.
int RunAndWait(std::vector<std::string> args, std::string* output)
{
    // The pointers refer into args, which is taken by value, so they stay valid for the whole
    // call.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // A pipe is made only when output is wanted; otherwise pipeFds stay -1 and are never closed.
    if (output && pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        if (output) {
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        return -1;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        // After dup2 the child closes both original pipe ends, so only its standard output refers
        // to the write end.
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    }
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end at once, so read returns 0 once the child's copies are
    // closed.
    if (output) close(pipeFds[1]);
    if (rc != 0) {
        if (output) close(pipeFds[0]);
        return -1;
    }
    if (output) {
        char buffer[512];
        for (;;) {
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0) {
                // Reading goes on past 4096 bytes but appending stops, so the child never blocks
                // on a full pipe. The text may still end up to 4096 + 511 bytes long.
                if (output->size() < 4096) output->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        close(pipeFds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child that did not exit normally, such as one killed by a signal, gives 128: nonzero, so
    // callers take it as failure.
    return 128;
}

}  // namespace
#endif

std::string DefaultPdfHandler()
{
#ifdef _WIN32
    return {};
#else
    std::string out;
    // Not installed (-1) and a nonzero exit both give the empty string.
    if (RunAndWait({"xdg-mime", "query", "default", "application/pdf"}, &out) != 0) return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
#endif
}

void OpenWithDesktopChecked(const fs::path& path, const std::string& ownDesktopId, OpenFailureHandler onFailure)
{
    std::error_code ec;
    const fs::path target = fs::absolute(path, ec);
    // fail holds its own copy of onFailure, so it still works on the detached thread after this
    // function has returned.
    auto fail = [onFailure](const std::string& reason) {
        if (onFailure) onFailure(reason);
    };
    if (ec || target.empty()) {
        fail("the file's path could not be resolved");
        return;
    }
    // Everything is captured by value because body may run on a detached thread after the caller's
    // arguments are gone.
    auto body = [target, ownDesktopId, fail] {
#ifdef _WIN32
        if (!OpenWithDesktop(target)) fail("no program is associated with PDF files");
#else
        if (!ownDesktopId.empty()) {
            const std::string handler = DefaultPdfHandler();
            // The id is accepted with or without the ".desktop" suffix. For example, ownDesktopId
            // "app" matches a handler of "app" or of "app.desktop".
            if (handler == ownDesktopId || handler == ownDesktopId + ".desktop") {
                fail("this program is the system's default PDF viewer, and it does not show PDF files");
                return;
            }
        }
        // Unlike OpenWithDesktop, this waits for xdg-open, to learn its exit status; it blocks
        // only this body, not the caller.
        const int status = RunAndWait({"xdg-open", target.native()}, nullptr);
        // RunAndWait also returns -1 when the pipe, the file actions or waitpid fail, and those
        // cases get this same reason.
        if (status == -1) fail("xdg-open, which starts the PDF viewer, is not installed");
        else if (status != 0) fail("xdg-open could not start a PDF viewer (exit status " + std::to_string(status) + ")");
#endif
    };
    try {
        std::thread(body).detach();
    } catch (const std::system_error&) {
        // With no thread available, body runs here and blocks the caller until xdg-open ends;
        // onFailure is then called on the caller's thread.
        body();
    }
}

void SetDesktopOpener(DesktopOpener opener)
{
    std::lock_guard lock(g_openerMutex);
    g_opener = std::move(opener);
}

DesktopOpener CurrentDesktopOpener()
{
    std::lock_guard lock(g_openerMutex);
    if (g_opener) return g_opener;
    // The default when no opener is set, also after SetDesktopOpener was given an empty function.
    return &OpenWithDesktop;
}

}  // namespace kavero
