// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Paths and names as the system takes them. The core keeps paths as
// std::filesystem::path and text as UTF-8; what differs on Windows stays
// here: paths are UTF-16 and go through the wide calls, a path longer than
// the old 260-character limit needs the \\?\ prefix, the command line's
// narrow argv is only the ANSI code page's approximation of the words, and
// some names (CON.pdf, "name.") are refused by the system or silently
// changed.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavero {

// UTF-8 text to a path and back, whatever the system's narrow encoding is
// (a path built from a std::string takes the ANSI code page on Windows, and
// throws on what it cannot convert).
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

// The form of `path` that the system's calls accept whatever its length:
// on Windows a path longer than the old limit is made absolute and gets the
// \\?\ prefix (\\?\UNC\ for a share); short paths, and every path elsewhere,
// stay as they are.
std::filesystem::path SystemPath(const std::filesystem::path& path);

// The program's arguments (without the program's name) as UTF-8. On Windows
// they are read from the wide command line; elsewhere they are argv.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Prepares the console for the program's UTF-8 messages (on Windows, its
// output code page). Standard output and error stay in text mode there, so
// each "\n" of a message reaches the console as CR LF.
void PrepareConsole();

// Why Windows refuses `name` as the name of a file or folder, or empty: a
// reserved device name with or without an extension ("CON.pdf", "aux",
// "COM1.txt"), a trailing dot or space (the system drops them, so the file
// would get another name than asked), or a character Windows does not allow
// in names (< > : " / \ | ? * and control characters). The same answer on
// every system, so that it can be tested anywhere.
std::string WindowsNameProblem(std::string_view name);

// `name` made acceptable to Windows: forbidden characters and trailing dots
// and spaces become '_', and a reserved device stem gets '_' appended
// ("CON.pdf" -> "CON_.pdf"). Names without a problem are returned as they
// are.
std::string WindowsSafeName(std::string_view name);

// WindowsSafeName on Windows; elsewhere `name` as it is (every byte but '/'
// and NUL is allowed there).
std::string PlatformSafeName(std::string_view name);

// WindowsNameProblem on Windows; elsewhere empty.
std::string PlatformNameProblem(std::string_view name);

// Moves the file `from` onto `to`, replacing a file there, as one step where
// both are on one volume (a rename; on Windows MoveFileExW with
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH, copying between
// volumes). False, with the reason in `error`, when it could not be moved;
// `from` then still exists.
bool MoveIntoPlace(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error);

// A C stream on a path through the wide calls on Windows; `mode` as fopen's.
// Null when it cannot be opened.
std::FILE* OpenStdioFile(const std::filesystem::path& path, const char* mode);
// fseek to a 64-bit offset from the start.
bool SeekStdioFile(std::FILE* file, std::uint64_t offset);

}  // namespace kavero
