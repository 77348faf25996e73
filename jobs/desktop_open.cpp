#include "desktop_open.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace kavero {

namespace fs = std::filesystem;

namespace {
std::mutex g_openerMutex;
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
    return result > 32;
#else
    std::string program = "xdg-open";
    std::string argument = target.native();
    char* argv[] = {program.data(), argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    // The opener reads nothing from us.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Reap the opener when it ends, without making the caller wait for it.
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the child stays a zombie until we exit; nothing worse.
    }
    return true;
#endif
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
    return &OpenWithDesktop;
}

}  // namespace kavero
