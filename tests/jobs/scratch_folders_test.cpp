// SPDX-License-Identifier: AGPL-3.0-or-later
// Scratch folders do not outlive their process: removed when SIGTERM or
// SIGHUP ends it, and removed at the next start when it ended otherwise,
// but never while the copy that owns them still runs.

#include "platform/scratch_folders.h"
#include "test_pdf.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace kavero {
namespace {

namespace fs = std::filesystem;
using testpdf::TempFolder;

// A child process that makes a private folder with a few files, says where,
// and waits. The test then ends it as the row says.
struct Child {
    pid_t pid = -1;
    fs::path folder;
};

Child StartChild(const fs::path& parent, bool keepAlive = true)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        // Only system-level work here: the child of a threaded test process.
        CScratchFolder scratch(parent, kPreviewScratchPrefix);
        for (const char* name : {"Tmp1A2B.pdf", "PreviewTmp.pdf"}) {
            std::ofstream(scratch.Path() / name) << std::string(4096, 'x');
        }
        fs::create_directories(scratch.Path() / "sub" / "deeper");
        std::ofstream(scratch.Path() / "sub" / "deeper" / "page.png") << "png";
        const std::string path = scratch.Path().string();
        (void)!::write(pipeFds[1], path.c_str(), path.size() + 1);
        ::close(pipeFds[1]);
        if (keepAlive)
            for (;;) ::pause();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Child child;
    child.pid = pid;
    char buffer[4096] = {};
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], buffer + got, sizeof buffer - 1 - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got > 0 && buffer[got - 1] == '\0') break;
    }
    ::close(pipeFds[0]);
    child.folder = buffer;
    return child;
}

int EndChild(const Child& child, int sig)
{
    ::kill(child.pid, sig);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    return status;
}

TEST(ScratchFolders, GoWithTheProcessOrAtTheNextStart)
{
    const struct {
        const char* name;
        int signal;
        bool removedBySignal;  // the handler removes it; otherwise the next start does
    } cases[] = {
        {"SIGTERM", SIGTERM, true},
        {"SIGHUP at logout", SIGHUP, true},
        {"SIGKILL", SIGKILL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir{"scratch"};
        const Child child = StartChild(dir.path());
        ASSERT_GT(child.pid, 0);
        ASSERT_TRUE(fs::is_directory(child.folder)) << child.folder;
        EXPECT_TRUE(ScratchFolderInUse(child.folder));
        EXPECT_EQ(RemoveStaleScratchFolders(dir.path(), kPreviewScratchPrefix), 0) << "a running copy's folder stays";
        EXPECT_TRUE(fs::exists(child.folder / "PreviewTmp.pdf"));

        const int status = EndChild(child, c.signal);
        // The signal still ends the process as it would have.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(fs::exists(child.folder), !c.removedBySignal);
        EXPECT_EQ(RemoveStaleScratchFolders(dir.path(), kPreviewScratchPrefix), c.removedBySignal ? 0 : 1);
        EXPECT_FALSE(fs::exists(child.folder));
    }
}

TEST(ScratchFolders, StartCleansOnlyWhatIsStale)
{
    TempFolder dir{"scratch-stale"};
    const fs::path parent = dir.path();
    const struct {
        const char* name;
        std::string folder;
        bool removed;
    } cases[] = {
        // No lock file and a process id that no longer runs (the first
        // process id a system never reuses for a user's program is far off;
        // a very large one runs nowhere).
        {"dead process, no lock", std::string(kPreviewScratchPrefix) + "2147483646-AbC123", true},
        {"this process, no lock yet", std::string(kPreviewScratchPrefix) + std::to_string(::getpid()) + "-XyZ789",
         false},
        {"another program's folder", "other-program-2147483646", false},
        {"no process id, no lock", std::string(kPreviewScratchPrefix) + "AbC123", false},
    };
    for (const auto& c : cases) fs::create_directories(parent / c.folder);
    RemoveStaleScratchFolders(parent, kPreviewScratchPrefix);
    for (const auto& c : cases) EXPECT_EQ(fs::exists(parent / c.folder), !c.removed) << c.name;
}

TEST(ScratchFolders, FolderOfThisProcessGoesWithItsOwner)
{
    TempFolder dir{"scratch-own"};
    fs::path made;
    {
        CScratchFolder scratch(dir.path(), kPreviewScratchPrefix);
        made = scratch.Path();
        ASSERT_TRUE(fs::is_directory(made));
        EXPECT_EQ(made.filename().string().rfind(std::string(kPreviewScratchPrefix) + std::to_string(::getpid()) + "-", 0),
                  0u);
        std::ofstream(made / "file") << "x";
        EXPECT_TRUE(ScratchFolderInUse(made));
    }
    EXPECT_FALSE(fs::exists(made));
}

}  // namespace
}  // namespace kavero
