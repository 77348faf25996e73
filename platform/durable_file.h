// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Files that a kill at any moment leaves whole or absent: an output written
// under a temporary name and then given its name (never over another file),
// and a log whose lines are appended whole and flushed to the disk.

#include <filesystem>
#include <string>
#include <string_view>

namespace kavero {

// Flushes a file's or a folder's data to the disk. False when it cannot.
bool SyncToDisk(const std::filesystem::path& path);

enum class PublishResult { Done, NameTaken, Failed };

// Gives the finished file `temp` the name `target` in one step, unless a
// file of that name exists (then NameTaken, temp left for the caller).
// Both must be in the same folder. error says why on Failed.
PublishResult PublishFile(const std::filesystem::path& temp, const std::filesystem::path& target, std::string& error);

// A file opened for appending whole lines: each line is one write of the
// system's (which a kill does not split) and is on the disk when
// AppendLine returns. A file whose last line was cut by a kill gets a line
// break first, so that the cut line stays alone.
class CLineLog {
public:
    CLineLog() = default;
    ~CLineLog();
    CLineLog(const CLineLog&) = delete;
    CLineLog& operator=(const CLineLog&) = delete;

    bool Open(const std::filesystem::path& path, std::string& error);
    // line without its line break. False when it could not be written.
    bool AppendLine(std::string_view line);
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// This process's id and the machine's name, for temporary names that no
// other task on a shared folder can choose.
long CurrentProcessId();
std::string MachineName();
// Whether the process of that id on this machine is still there.
bool ProcessIsAlive(long pid);

}  // namespace kavero
