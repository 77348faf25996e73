// SPDX-License-Identifier: AGPL-3.0-or-later
#include "temp_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#else
#include "platform/native_path.h"
#include <windows.h>
#endif

namespace kavero {

std::filesystem::path UserTempFolder()
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::temp_directory_path(ec);
    if (ec || p.empty()) p = "/tmp";
    return p;
}

namespace {
// Creates the file only when it does not exist yet.
bool CreateExclusive(const std::filesystem::path& path, bool& exists)
{
    exists = false;
#ifdef _WIN32
    const HANDLE handle = CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        return false;
    }
    CloseHandle(handle);
    return true;
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        exists = errno == EEXIST;
        return false;
    }
    ::close(fd);
    return true;
#endif
}
}  // namespace

std::filesystem::path CreateUniqueTempFile(const std::filesystem::path& folder, const std::string& prefix)
{
    // Like the system's unique names: the prefix and up to four hexadecimal
    // digits, starting from a time-seeded counter and probing upwards.
    static std::atomic<unsigned> counter{static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ std::random_device{}())};
    for (unsigned attempt = 0; attempt < 0x10000; ++attempt) {
        const unsigned value = (counter.fetch_add(1) & 0xFFFF);
        if (value == 0) continue;
        char name[16];
        std::snprintf(name, sizeof name, "%X.tmp", value);
        std::filesystem::path candidate = folder / (prefix + name);
        bool exists = false;
        if (CreateExclusive(candidate, exists)) return candidate;
        if (!exists) return {};  // the folder is missing or not writable
    }
    return {};
}

}  // namespace kavero
