// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Runs a shell command for a test (a peer tool such as qpdf), with its
// output and error text collected.

#include <cstdio>
#include <string>
#if __has_include(<sys/wait.h>)
#include <sys/wait.h>
#endif

namespace kavero::test {

// The command's exit status (-1 when it could not run or did not exit).
inline int RunCommand(const std::string& command, std::string& output)
{
    output.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
#if __has_include(<sys/wait.h>)
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#else
    return status;  // without POSIX's wait status (Windows): the exit code itself
#endif
}

}  // namespace kavero::test
