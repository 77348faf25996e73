// SPDX-License-Identifier: AGPL-3.0-or-later
#include "file.h"

#include "platform/native_path.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#if defined(__linux__)
#include <unistd.h>
// Linux only: CopyFrom then tries copy_file_range before copying by hand.
#define KAVERO_COPY_FILE_RANGE 1
#endif
#if !defined(_WIN32)
#include <unistd.h>
#else
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#endif

namespace kavero {

namespace {
// 1 MiB, used as the stdio buffer of a file being written and as the block size when CopyFrom
// copies by hand.
constexpr std::size_t kWriteBufferSize = 1 << 20;

#ifdef _WIN32
// The wide call, with the \\?\ prefix for long paths. A file being read may
// be read, written, renamed and deleted by others meanwhile, as on POSIX; a
// file being written may be read. Failures set `error` to a text, and errno.
std::FILE* OpenPath(const std::filesystem::path& path, bool write, std::string& error)
{
    // Writing uses CREATE_ALWAYS, which creates or truncates, and lets others only read. Reading
    // opens an existing file and shares every access, so others may still write, rename or delete
    // it.
    const HANDLE handle =
        CreateFileW(SystemPath(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                    write ? FILE_SHARE_READ : (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE), nullptr,
                    write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        switch (code) {
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            // Windows codes are mapped to errno values so callers can test errno the same way as
            // on POSIX.
            errno = EBUSY;
            error = kFileInUseText;
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            error = ErrorText(ENOENT);
            break;
        case ERROR_ACCESS_DENIED: {
            // What Windows says of a folder opened as a file, too.
            std::error_code ec;
            errno = std::filesystem::is_directory(SystemPath(path), ec) ? EISDIR : EACCES;
            error = ErrorText(errno);
            break;
        }
        default:
            errno = EIO;
            error = std::system_category().message(static_cast<int>(code));
        }
        return nullptr;
    }
    // The handle now belongs to the CRT descriptor; when that fails it is still ours and is closed
    // here.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (write ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        error = ErrorText(EMFILE);
        return nullptr;
    }
    std::FILE* fp = _fdopen(fd, write ? "wb" : "rb");
    if (!fp) {
        // Closing the descriptor also closes the handle it now owns.
        _close(fd);
        error = ErrorText(EMFILE);
    }
    return fp;
}
#else
std::FILE* OpenPath(const std::filesystem::path& path, bool write, std::string& error)
{
    std::FILE* fp = std::fopen(path.c_str(), write ? "wb" : "rb");
    // errno may be 0 when fopen failed without setting it, and ENOENT stands in then. Open clears
    // errno first so that a stale value is not picked up.
    if (!fp) error = ErrorText(errno ? errno : ENOENT);
    return fp;
}
#endif

bool Seek(std::FILE* fp, std::int64_t offset, int whence)
{
#ifdef _WIN32
    return _fseeki64(fp, offset, whence) == 0;
#else
    // fseeko and ftello use off_t, so offsets past 2 GiB work where off_t is 64-bit.
    return fseeko(fp, static_cast<off_t>(offset), whence) == 0;
#endif
}

std::int64_t Tell(std::FILE* fp)
{
#ifdef _WIN32
    return _ftelli64(fp);
#else
    return static_cast<std::int64_t>(ftello(fp));
#endif
}
}  // namespace

std::string ErrorText(int error)
{
    // generic_category gives the text for a POSIX errno value, also on Windows.
    return std::generic_category().message(error);
}

CFile::~CFile()
{
    CloseQuietly();
}

bool CFile::Open(const std::filesystem::path& path, Mode mode)
{
    // Reopening closes any previous file without throwing.
    CloseQuietly();
    m_path = path;
    m_bWrite = mode == Mode::CreateWrite;
    // m_nWritten counts the bytes accepted through this object since this Open, including those
    // CopyFrom adds.
    m_nWritten = 0;
    errno = 0;
    std::error_code ec;
    // On POSIX, fopen of a folder for reading can succeed, so folders are refused here with EISDIR
    // before opening.
    if (!m_bWrite && std::filesystem::is_directory(SystemPath(path), ec)) {
        m_strError = ErrorText(EISDIR);
        return false;
    }
    m_fp = OpenPath(path, m_bWrite, m_strError);
    if (!m_fp) return false;
    if (m_bWrite) {
        // The buffer must outlive m_fp; Close and CloseQuietly free it only after fclose.
        m_buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferSize);
        std::setvbuf(m_fp, m_buffer.get(), _IOFBF, kWriteBufferSize);
    }
    m_strError.clear();
    return true;
}

void CFile::Fail(const char* what, int error)
{
    m_strError = ErrorText(error);
    // Fail always throws. The message reads like "cannot read '<path>': <reason>", with the errno
    // value kept in the exception.
    throw CFileException(std::string(what) + " '" + PathToUtf8(m_path) + "': " + m_strError, error);
}

std::uint64_t CFile::GetLength()
{
    if (!m_fp) Fail("file not open", EBADF);
    // Remembers the position, seeks to the end to measure, then goes back. For example, here 100
    // and end 5000 returns 5000 with the position back at 100.
    const std::int64_t here = Tell(m_fp);
    if (here < 0 || !Seek(m_fp, 0, SEEK_END)) Fail("cannot seek in", errno);
    const std::int64_t end = Tell(m_fp);
    if (end < 0 || !Seek(m_fp, here, SEEK_SET)) Fail("cannot seek in", errno);
    return static_cast<std::uint64_t>(end);
}

std::size_t CFile::Read(void* buffer, std::size_t count)
{
    if (!m_fp) Fail("file not open", EBADF);
    const std::size_t n = std::fread(buffer, 1, count, m_fp);
    // A short count at end of file is not an error; only a stream error throws.
    if (n < count && std::ferror(m_fp)) Fail("cannot read", errno ? errno : EIO);
    return n;
}

void CFile::Write(const void* data, std::size_t count)
{
    if (!m_fp) Fail("file not open", EBADF);
    if (count == 0) return;
    // fwrite mostly fills the 1 MiB buffer, so a write error may only surface at a later flush or
    // at Close.
    if (std::fwrite(data, 1, count, m_fp) != count) Fail("cannot write", errno ? errno : EIO);
    m_nWritten += count;
}

int CFile::NativeHandle() const
{
#ifdef _WIN32
    return m_fp ? _fileno(m_fp) : -1;
#else
    return m_fp ? fileno(m_fp) : -1;
#endif
}

void CFile::CopyFrom(CFile& source, std::uint64_t offset, std::uint64_t length)
{
    if (!m_fp || !source.m_fp) Fail("file not open", EBADF);
    if (length == 0) return;
    // Buffered bytes go out first because copy_file_range writes at the descriptor's offset, past
    // the stdio buffer; without this flush the copied range would land before them.
    if (std::fflush(m_fp) != 0) Fail("cannot write", errno ? errno : EIO);
    std::uint64_t done = 0;
#ifdef KAVERO_COPY_FILE_RANGE
    {
        // The kernel advances from, and the source's own file offset is left untouched.
        loff_t from = static_cast<loff_t>(offset);
        while (done < length) {
            // Pieces of at most 1 GiB, so 3.5 GiB takes at least four calls.
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 1u << 30));
            const ssize_t n = copy_file_range(source.NativeHandle(), &from, NativeHandle(), nullptr, piece, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Falling back is allowed only while nothing has been copied; after a partial copy
                // any error throws.
                if (done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                                  errno == EBADF || errno == EPERM))
                    break;  // not between these files: copied by hand below
                Fail("cannot write", errno);
            }
            // Zero before length is reached means the source is shorter than offset + length; the
            // bytes already copied are counted before throwing.
            if (n == 0) {
                m_nWritten += done;
                Fail("the input file changed while it was read; cannot copy to", EIO);
            }
            done += static_cast<std::uint64_t>(n);
        }
        m_nWritten += done;
        // After a fallback break, done is still 0 and the copy by hand covers the whole range.
        if (done == length) return;
    }
#endif
    // By hand: read the range and write it through this file's buffer.
    std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(kWriteBufferSize);
    while (done < length) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kWriteBufferSize));
#ifdef _WIN32
        // On Windows this moves the source stream's position; the POSIX pread below leaves it
        // alone.
        if (_fseeki64(source.m_fp, static_cast<std::int64_t>(offset + done), SEEK_SET) != 0) Fail("cannot seek in", errno);
        const std::size_t n = std::fread(block.get(), 1, want, source.m_fp);
#else
        const ssize_t got = pread(source.NativeHandle(), block.get(), want, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail("cannot read", errno);
        const std::size_t n = static_cast<std::size_t>(got);
#endif
        if (n == 0) Fail("the input file changed while it was read; cannot copy to", EIO);
        // Write sends the block through this file's buffer and adds it to m_nWritten.
        Write(block.get(), n);
        done += n;
    }
}

void CFile::Close()
{
    if (!m_fp) return;
    std::FILE* fp = m_fp;
    // m_fp is cleared before fclose, so a throwing Fail leaves the object closed. errno is read
    // right after fclose, before anything can change it.
    m_fp = nullptr;
    const bool failed = std::fclose(fp) != 0;
    const int error = errno;
    m_buffer.reset();
    // Only files being written report a failed close, since their last buffered bytes may not have
    // reached the file; for reads it is ignored.
    if (failed && m_bWrite) Fail("cannot write", error ? error : EIO);
}

void CFile::CloseQuietly()
{
    if (!m_fp) return;
    // The fclose result is ignored, so the destructor, which calls this, never throws.
    std::fclose(m_fp);
    m_fp = nullptr;
    m_buffer.reset();
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    // When equivalent fails, for example because either path is missing, the paths count as
    // different.
    return !ec && same;
}

}  // namespace kavero
