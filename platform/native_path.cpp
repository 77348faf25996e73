// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/native_path.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <wchar.h>
#else
#include <cstdio>
#endif

namespace kavero {

namespace fs = std::filesystem;

fs::path PathFromUtf8(std::string_view text)
{
    // The bytes are taken as UTF-8 through char8_t, so the path converts them to its native
    // encoding (wide characters on Windows).
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string PathToUtf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

namespace {

// Control bytes below 0x20 are caught by the first test, NUL included.
bool IsForbiddenInWindowsName(unsigned char c)
{
    return c < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr;
}

// The stem (before the first dot, trailing blanks removed, as Windows
// compares it) names a device.
bool IsReservedStem(std::string_view name)
{
    // For example, "con .txt" leaves the stem "con " and then "con", which is reserved;
    // "nul.tar.gz" gives "nul".
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    // Only stems of three or four characters can be device names, so longer ones return early.
    if (stem.size() != 3 && stem.size() != 4) return false;
    std::string upper(stem);
    // ASCII-only upper-casing, independent of locale, because every reserved name is ASCII.
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    static constexpr std::array<std::string_view, 4> kThree = {"CON", "PRN", "AUX", "NUL"};
    for (std::string_view r : kThree)
        if (upper == r) return true;
    // COM1-COM9 and LPT1-LPT9 (and the superscript digits, which Windows
    // also maps to them, are not ASCII and so never in a 4-byte stem).
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

}  // namespace

// An empty string means the name is acceptable. Otherwise it returns the first problem found,
// checking emptiness, then each character, then trailing dots and blanks, then device names. A
// control byte is shown as '?'.
std::string WindowsNameProblem(std::string_view name)
{
    if (name.empty()) return "the name is empty";
    for (unsigned char c : name)
        if (IsForbiddenInWindowsName(c)) return "Windows does not allow the character '" + std::string(1, static_cast<char>(c >= 0x20 ? c : '?')) + "' in names";
    if (name.back() == '.' || name.back() == ' ') return "Windows drops a name's trailing dots and spaces";
    if (IsReservedStem(name)) return "Windows reserves the name '" + std::string(name.substr(0, name.find('.'))) + "' for a device";
    return {};
}

std::string WindowsSafeName(std::string_view name)
{
    std::string safe(name);
    for (char& c : safe)
        if (IsForbiddenInWindowsName(static_cast<unsigned char>(c))) c = '_';
    // Every trailing dot or blank becomes '_', from the end backwards; for example, "a. " becomes
    // "a__".
    for (std::size_t i = safe.size(); i > 0 && (safe[i - 1] == '.' || safe[i - 1] == ' '); --i) safe[i - 1] = '_';
    // The check runs after the replacements above, so "con " (now "con_") is no longer reserved. A
    // reserved stem gets '_' before its first dot: "aux.txt" becomes "aux_.txt", and "COM1"
    // becomes "COM1_".
    if (IsReservedStem(safe)) {
        std::size_t end = safe.find('.');
        if (end == std::string::npos) end = safe.size();
        safe.insert(end, 1, '_');
    }
    return safe;
}

std::string PlatformSafeName(std::string_view name)
{
#ifdef _WIN32
    return WindowsSafeName(name);
#else
    // Off Windows, names pass unchanged, and PlatformNameProblem reports no problem.
    return std::string(name);
#endif
}

std::string PlatformNameProblem(std::string_view name)
{
#ifdef _WIN32
    return WindowsNameProblem(name);
#else
    (void)name;
    return {};
#endif
}

#ifdef _WIN32

namespace {

// MAX_PATH less the room CreateDirectoryW keeps for an 8.3 name: longer
// paths need the prefix.
constexpr std::size_t kShortPathLimit = MAX_PATH - 12;

std::string WideToUtf8(const wchar_t* text, int length)
{
    if (length == 0) return {};
    // The first call only measures the UTF-8 length; the second fills the string. If the
    // conversion fails, the result is empty.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring WideMode(const char* mode)
{
    std::wstring wide;
    // Each byte is widened on its own, which holds for ASCII mode strings such as "rb".
    for (const char* p = mode; *p; ++p) wide += static_cast<wchar_t>(*p);
    return wide;
}

}  // namespace

fs::path SystemPath(const fs::path& path)
{
    const std::wstring& text = path.native();
    if (text.size() < kShortPathLimit || text.starts_with(L"\\\\?\\")) return path;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return path;
    std::wstring full = absolute.lexically_normal().native();
    for (wchar_t& c : full)
        if (c == L'/') c = L'\\';
    if (full.starts_with(L"\\\\?\\")) return fs::path(full);
    // A network path keeps its server part under the UNC form: \\server\share\x becomes
    // \\?\UNC\server\share\x.
    if (full.starts_with(L"\\\\")) return fs::path(L"\\\\?\\UNC\\" + full.substr(2));
    return fs::path(L"\\\\?\\" + full);
}

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    // The wide command line gives the arguments in full Unicode, while argv is limited to the
    // system code page. If the split fails, argv is used instead. Entry 0, the program, is skipped
    // in both cases, and the array must be returned with LocalFree.
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    if (!words) {
        for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
        return out;
    }
    for (int i = 1; i < count; ++i) out.push_back(WideToUtf8(words[i], static_cast<int>(wcslen(words[i]))));
    LocalFree(words);
    return out;
}

void PrepareConsole()
{
    // Lets the console show the program's UTF-8 text as written.
    SetConsoleOutputCP(CP_UTF8);
}

bool MoveIntoPlace(const fs::path& from, const fs::path& to, std::string& error)
{
    const fs::path source = SystemPath(from), target = SystemPath(to);
    // This replaces an existing target, may copy across volumes, and does not return until the
    // data is written through.
    if (MoveFileExW(source.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD code = GetLastError();
    error = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED
                ? "the file '" + PathToUtf8(to) + "' is in use by another program or cannot be replaced"
                : "cannot move the output into place as '" + PathToUtf8(to) + "': " +
                      std::system_category().message(static_cast<int>(code));
    return false;
}

std::FILE* OpenStdioFile(const fs::path& path, const char* mode)
{
    // Others may read, write and delete the file meanwhile, as on POSIX.
    return _wfsopen(SystemPath(path).c_str(), WideMode(mode).c_str(), _SH_DENYNO);
}

bool SeekStdioFile(std::FILE* file, std::uint64_t offset)
{
    // _fseeki64 takes the offset as 64 bits; plain fseek takes a long, which is 32 bits on
    // Windows.
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
}

#else  // POSIX

fs::path SystemPath(const fs::path& path)
{
    return path;
}

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    // argv[0] is skipped, and an argc of zero gives an empty list.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

void PrepareConsole() {}

bool MoveIntoPlace(const fs::path& from, const fs::path& to, std::string& error)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    // Only a cross-device failure gets the copy route; any other rename error is reported as it
    // is.
    if (ec == std::errc::cross_device_link) {
        // Another volume: copied beside the target first, then renamed, so
        // that the target never holds part of the file.
        fs::path beside = to;
        beside += ".part";
        fs::copy_file(from, beside, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::rename(beside, to, ec);
        if (!ec) {
            fs::remove(from, ec);
            return true;
        }
        // The partial copy is removed, and errors from that removal are ignored, so that ec keeps
        // the failure of the copy or rename for the message.
        std::error_code ignored;
        fs::remove(beside, ignored);
    }
    error = "cannot move the output into place as '" + to.string() + "': " + ec.message();
    return false;
}

std::FILE* OpenStdioFile(const fs::path& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

bool SeekStdioFile(std::FILE* file, std::uint64_t offset)
{
    // fseeko takes off_t, so the offset is not narrowed to long.
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

#endif

}  // namespace kavero
