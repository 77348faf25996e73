#include "file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kavero {

namespace {
constexpr std::size_t kWriteBufferSize = 1 << 20;

std::FILE* OpenPath(const std::filesystem::path& path, bool write)
{
#ifdef _WIN32
    return _wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
    return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

bool Seek(std::FILE* fp, std::int64_t offset, int whence)
{
#ifdef _WIN32
    return _fseeki64(fp, offset, whence) == 0;
#else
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
    return std::generic_category().message(error);
}

CFile::~CFile()
{
    CloseQuietly();
}

bool CFile::Open(const std::filesystem::path& path, Mode mode)
{
    CloseQuietly();
    m_path = path;
    m_bWrite = mode == Mode::CreateWrite;
    m_nWritten = 0;
    errno = 0;
    std::error_code ec;
    if (!m_bWrite && std::filesystem::is_directory(path, ec)) {
        m_strError = ErrorText(EISDIR);
        return false;
    }
    m_fp = OpenPath(path, m_bWrite);
    if (!m_fp) {
        m_strError = ErrorText(errno ? errno : ENOENT);
        return false;
    }
    if (m_bWrite) {
        m_buffer = std::make_unique_for_overwrite<char[]>(kWriteBufferSize);
        std::setvbuf(m_fp, m_buffer.get(), _IOFBF, kWriteBufferSize);
    }
    m_strError.clear();
    return true;
}

void CFile::Fail(const char* what, int error)
{
    m_strError = ErrorText(error);
    throw CFileException(std::string(what) + " '" + m_path.string() + "': " + m_strError, error);
}

std::uint64_t CFile::GetLength()
{
    if (!m_fp) Fail("file not open", EBADF);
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
    if (n < count && std::ferror(m_fp)) Fail("cannot read", errno ? errno : EIO);
    return n;
}

void CFile::Write(const void* data, std::size_t count)
{
    if (!m_fp) Fail("file not open", EBADF);
    if (count == 0) return;
    if (std::fwrite(data, 1, count, m_fp) != count) Fail("cannot write", errno ? errno : EIO);
    m_nWritten += count;
}

void CFile::Close()
{
    if (!m_fp) return;
    std::FILE* fp = m_fp;
    m_fp = nullptr;
    const bool failed = std::fclose(fp) != 0;
    const int error = errno;
    m_buffer.reset();
    if (failed && m_bWrite) Fail("cannot write", error ? error : EIO);
}

void CFile::CloseQuietly()
{
    if (!m_fp) return;
    std::fclose(m_fp);
    m_fp = nullptr;
    m_buffer.reset();
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec;
    const bool same = std::filesystem::equivalent(a, b, ec);
    return !ec && same;
}

}  // namespace kavero
