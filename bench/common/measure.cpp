// SPDX-License-Identifier: AGPL-3.0-or-later
#include "bench/common/measure.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The parent's environment, passed on to the child unchanged.
extern char** environ;

namespace kavero::bench {

namespace {
Measurement Wait(pid_t pid, std::chrono::steady_clock::time_point start)
{
    Measurement m;
    int status = 0;
    rusage usage{};
    // wait4 reaps this one child and fills usage with its own resource figures. If the pid is
    // invalid or the wait fails, only status is set, to -1.
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MiB.
        m.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
        m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // A child killed by a signal reports 128 plus the signal number, as shells do.
        m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        m.status = -1;
    }
    return m;
}
}  // namespace

Measurement MeasureCommand(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to /dev/null.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The clock starts before the spawn, so the spawn's cost counts in the time.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // When the spawn fails: zero time and memory, status -1.
    if (rc != 0) return Measurement{0, 0, -1};
    return Wait(pid, start);
}

Measurement BestOf(int runs, const std::function<Measurement()>& once)
{
    Measurement best;
    for (int i = 0; i < runs; ++i) {
        const Measurement m = once();
        // The fastest run's figures are kept, but peakMiB is the largest over all runs. With runs
        // below 1, a default Measurement is returned.
        if (i == 0 || m.seconds < best.seconds) {
            const double peak = std::max(best.peakMiB, m.peakMiB);
            best = m;
            best.peakMiB = peak;
        } else {
            best.peakMiB = std::max(best.peakMiB, m.peakMiB);
        }
    }
    return best;
}

bool CommandExists(const std::string& name)
{
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace kavero::bench
