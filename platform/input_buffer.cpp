// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/input_buffer.h"

#include "platform/large_buffer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#if !defined(_WIN32)
#include <sys/stat.h>
#else
#include <windows.h>
#include <io.h>
#endif
#if defined(__linux__) || defined(__APPLE__)
#define KAVERO_MAP_INPUT 1
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#ifndef MAP_NORESERVE
#define MAP_NORESERVE 0
#endif
#endif

namespace kavero {

#ifdef KAVERO_MAP_INPUT
namespace {

// Mappings the SIGBUS handler may repair. Slots are claimed and released by
// their owners; the handler only reads them, so atomics suffice.
struct Region {
    std::atomic<char*> begin{nullptr};
    std::atomic<std::size_t> size{0};
    std::atomic<int> changed{0};
};
constexpr int kMaxRegions = 64;  // engines running at once; more fall back to reading
Region g_regions[kMaxRegions];
std::atomic<std::size_t> g_pageSize{4096};
struct sigaction g_previous;
std::once_flag g_installOnce;

void OnSigbus(int signal, siginfo_t* info, void* context)
{
    char* address = static_cast<char*>(info->si_addr);
    for (Region& region : g_regions) {
        char* begin = region.begin.load();
        const std::size_t size = region.size.load();
        if (!begin || address < begin || address >= begin + size) continue;
        // The file lost the page under the fault: the rest of the mapping
        // becomes zeros, and the owner is told.
        const std::size_t page = g_pageSize.load();
        char* from = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(address) & ~(page - 1));
        void* zeros = mmap(from, static_cast<std::size_t>(begin + size - from), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) {
            region.changed.store(1);
            return;
        }
    }
    // Not ours: whatever handled it before.
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
    } else {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &fallback, nullptr);
        raise(SIGBUS);
    }
}

void InstallHandler()
{
    std::call_once(g_installOnce, [] {
        g_pageSize.store(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
        struct sigaction action {};
        action.sa_sigaction = OnSigbus;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previous);
    });
}

int ClaimRegion(char* begin, std::size_t size)
{
    for (int i = 0; i < kMaxRegions; ++i) {
        char* expected = nullptr;
        if (g_regions[i].begin.compare_exchange_strong(expected, reinterpret_cast<char*>(1))) {
            g_regions[i].changed.store(0);
            g_regions[i].size.store(size);
            g_regions[i].begin.store(begin);
            return i;
        }
    }
    return -1;
}

void ReleaseRegion(int slot)
{
    if (slot < 0) return;
    g_regions[slot].size.store(0);
    g_regions[slot].begin.store(nullptr);
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

}  // namespace
#endif

InputBuffer::~InputBuffer()
{
    Reset();
}

void InputBuffer::Reset()
{
#ifdef KAVERO_MAP_INPUT
    if (m_bMapped) {
        ReleaseRegion(m_nRegion);
        munmap(m_data, static_cast<std::size_t>(m_nCapacity));
        m_nRegion = -1;
    } else
#elif defined(_WIN32)
    if (m_bMapped) {
        UnmapViewOfFile(m_data);
    } else
#endif
    {
        std::free(m_data);
    }
    m_data = nullptr;
    m_nLength = m_nCapacity = m_nWritable = 0;
    m_bMapped = false;
}

bool InputBuffer::FileChanged() const
{
#ifdef KAVERO_MAP_INPUT
    return m_bMapped && m_nRegion >= 0 && g_regions[m_nRegion].changed.load() != 0;
#else
    return false;
#endif
}

bool InputBuffer::MapFile(CFile& file, std::uint64_t length, std::uint64_t capacity)
{
#ifdef KAVERO_MAP_INPUT
    const int fd = file.NativeHandle();
    if (fd < 0 || length == 0) return false;
    InstallHandler();
    const std::uint64_t page = g_pageSize.load();
    const std::uint64_t reserve = RoundUp(std::max(capacity, length) + 1, page);
    if (reserve > SIZE_MAX / 2) return false;
    // Address space for the file and what may be appended to it.
    void* base = mmap(nullptr, static_cast<std::size_t>(reserve), PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return false;
    const std::uint64_t fileSpan = RoundUp(length, page);
    int flags = MAP_PRIVATE | MAP_FIXED;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;  // one pass over the page cache instead of a fault per page
#endif
    // Mapped for reading first: populating a writable private mapping
    // costs several times more. Writes then copy the pages they touch.
    void* mapped = mmap(base, static_cast<std::size_t>(fileSpan), PROT_READ, flags, fd, 0);
    if (mapped == MAP_FAILED || mprotect(base, static_cast<std::size_t>(fileSpan), PROT_READ | PROT_WRITE) != 0) {
        munmap(base, static_cast<std::size_t>(reserve));
        return false;
    }
    const int slot = ClaimRegion(static_cast<char*>(base), static_cast<std::size_t>(fileSpan));
    if (slot < 0) {
        munmap(base, static_cast<std::size_t>(reserve));
        return false;
    }
    m_data = static_cast<char*>(base);
    m_nCapacity = reserve;
    m_nWritable = fileSpan;
    m_nLength = length;
    m_nRegion = slot;
    m_bMapped = true;
    return true;
#elif defined(_WIN32)
    // A copy-on-write view of the file. Windows cannot place anonymous
    // memory right behind a view (address space comes in 64 KB units), so
    // the room to grow is not reserved: Grow copies the bytes into a buffer
    // of their own, as the read path's realloc may move them too. While the
    // view is open the system refuses to truncate the file, so it cannot
    // lose pages under us.
    (void)capacity;
    const int fd = file.NativeHandle();
    if (fd < 0 || length == 0 || length > SIZE_MAX / 2) return false;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return false;
    const HANDLE mapping = CreateFileMappingW(handle, nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
    if (!mapping) return false;
    void* view = MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, static_cast<SIZE_T>(length));
    CloseHandle(mapping);  // the view keeps the mapping alive
    if (!view) return false;
    m_data = static_cast<char*>(view);
    m_nCapacity = std::max(capacity, length) + 1;
    m_nWritable = length;
    m_nLength = length;
    m_bMapped = true;
    return true;
#else
    (void)file;
    (void)length;
    (void)capacity;
    return false;
#endif
}

namespace {
bool Identify(CFile& file, std::uint64_t (&identity)[4])
{
#if !defined(_WIN32)
    struct stat st {};
    if (file.NativeHandle() < 0 || fstat(file.NativeHandle(), &st) != 0) return false;
    identity[0] = static_cast<std::uint64_t>(st.st_dev);
    identity[1] = static_cast<std::uint64_t>(st.st_ino);
    identity[2] = static_cast<std::uint64_t>(st.st_size);
#if defined(__APPLE__)
    identity[3] = static_cast<std::uint64_t>(st.st_mtimespec.tv_sec) * 1000000000u + st.st_mtimespec.tv_nsec;
#else
    identity[3] = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
#endif
    return true;
#else
    const int fd = file.NativeHandle();
    BY_HANDLE_FILE_INFORMATION info{};
    if (fd < 0 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info)) return false;
    identity[0] = info.dwVolumeSerialNumber;
    identity[1] = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity[2] = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity[3] = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                  info.ftLastWriteTime.dwLowDateTime;
    return true;
#endif
}
}  // namespace

bool InputBuffer::SameSource(CFile& file) const
{
    std::uint64_t now[4];
    return m_bIdentity && Identify(file, now) && std::equal(now, now + 4, m_identity);
}

bool InputBuffer::Load(CFile& file, std::uint64_t length, std::uint64_t capacity)
{
    Reset();
    m_strError.clear();
    m_bIdentity = Identify(file, m_identity);
    // Mapping the page cache costs no zeroing and no copy: on a 270 MB file
    // 0.17 s to map and first touch every page, against 0.1 to 0.7 s to
    // read it into fresh (zeroed) huge pages, depending on the host.
    if (m_bPreferMapping && MapFile(file, length, capacity)) return true;

    // Read into a buffer of its own, with room for what may be appended.
    LargeBuffer buffer = AllocateLargeBuffer(static_cast<std::size_t>(length) + 1);
    if (!buffer) {
        m_strError = "not enough memory to load the input file";
        return false;
    }
    std::uint64_t got = 0;
    while (got < length) {
        const std::size_t n = file.Read(buffer.get() + got, static_cast<std::size_t>(length - got));
        if (n == 0) break;
        got += n;
    }
    m_data = buffer.release();
    m_nLength = got;
    m_nCapacity = std::max(capacity, length) + 1;
    return true;
}

bool InputBuffer::Assign(const char* bytes, std::uint64_t length, std::uint64_t capacity)
{
    Reset();
    m_bIdentity = false;
    LargeBuffer buffer = AllocateLargeBuffer(static_cast<std::size_t>(length) + 1);
    if (!buffer) return false;
    if (length) std::memcpy(buffer.get(), bytes, static_cast<std::size_t>(length));
    m_data = buffer.release();
    m_nLength = length;
    m_nCapacity = std::max(capacity, length) + 1;
    return true;
}

bool InputBuffer::Grow(std::uint64_t length)
{
    if (length <= m_nLength) {
        m_nLength = length;
        return true;
    }
#ifdef KAVERO_MAP_INPUT
    if (m_bMapped) {
        if (length + 1 > m_nCapacity) return false;
        const std::uint64_t needed = RoundUp(length + 1, g_pageSize.load());
        if (needed > m_nWritable) {
            void* more = mmap(m_data + m_nWritable, static_cast<std::size_t>(needed - m_nWritable),
                              PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (more == MAP_FAILED) return false;
            m_nWritable = needed;
        }
        // The bytes after the file's end in its last page are zero already.
        m_nLength = length;
        return true;
    }
#elif defined(_WIN32)
    if (m_bMapped) {
        // No room behind a view (see MapFile): the bytes move to a buffer.
        if (length + 1 > m_nCapacity) return false;
        LargeBuffer copy = AllocateLargeBuffer(static_cast<std::size_t>(length) + 1);
        if (!copy) return false;
        std::memcpy(copy.get(), m_data, static_cast<std::size_t>(m_nLength));
        std::memset(copy.get() + m_nLength, 0, static_cast<std::size_t>(length + 1 - m_nLength));
        UnmapViewOfFile(m_data);
        m_data = copy.release();
        m_bMapped = false;
        m_nWritable = 0;
        m_nLength = length;
        return true;
    }
#endif
    if (length + 1 > m_nCapacity) return false;
    LargeBuffer buffer(m_data);
    m_data = nullptr;
    const bool ok = ResizeLargeBuffer(buffer, static_cast<std::size_t>(length) + 1);
    m_data = buffer.release();
    if (!ok) return false;
    std::memset(m_data + m_nLength, 0, static_cast<std::size_t>(length - m_nLength));
    m_nLength = length;
    return true;
}

}  // namespace kavero
