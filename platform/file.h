// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Stand-in for the framework's file object: open an existing file for
// reading, or create (truncate) one for writing, with 64-bit lengths and
// positions. Open failures are a false result; read and write failures throw
// CFileException. Writes go through a buffer, so many small pieces cost few
// system calls.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavero {

class CFileException : public std::runtime_error {
public:
    CFileException(const std::string& what, int error) : std::runtime_error(what), m_nError(error) {}
    int m_nError;  // errno value, 0 when none applies
};

class CFile {
public:
    enum class Mode { Read, CreateWrite };

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // False when the file cannot be opened; LastErrorText() then says why.
    bool Open(const std::filesystem::path& path, Mode mode);
    bool IsOpen() const { return m_fp != nullptr; }

    std::uint64_t GetLength();                       // throws
    std::size_t Read(void* buffer, std::size_t count);  // throws; returns bytes read
    void Write(const void* data, std::size_t count);    // throws
    void Write(std::string_view data) { Write(data.data(), data.size()); }
    // Write position: bytes written so far by this object (buffered included).
    std::uint64_t GetPosition() const { return m_nWritten; }
    // Appends `length` bytes of `source` starting at `offset` (a file opened
    // for reading), letting the system copy between the files where it can
    // instead of passing the bytes through this process. Throws on failure,
    // and when the source holds fewer bytes than asked (it has changed).
    void CopyFrom(CFile& source, std::uint64_t offset, std::uint64_t length);
    // The system's descriptor of the open file, -1 when there is none.
    int NativeHandle() const;
    void Close();         // flushes; throws when the data could not be written
    void CloseQuietly();  // for cleanup paths: never throws

    const std::string& LastErrorText() const { return m_strError; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    [[noreturn]] void Fail(const char* what, int error);

    std::FILE* m_fp = nullptr;
    std::unique_ptr<char[]> m_buffer;
    std::filesystem::path m_path;
    std::string m_strError;
    std::uint64_t m_nWritten = 0;
    bool m_bWrite = false;
};

// True when both paths exist and name the same file (hard links included).
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// What Open says of a file that another program holds open without sharing
// it (Windows; POSIX has no such locks).
inline constexpr const char* kFileInUseText = "the file is in use by another program; close it there and try again";

// Text of an errno value.
std::string ErrorText(int error);

}  // namespace kavero
