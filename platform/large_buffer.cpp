// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/large_buffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kavero {

// Sizes of 2 MiB and up are rounded to whole 2 MiB pages and aligned to one, so the kernel may
// back them with huge pages; for example, 3,000,000 bytes become 4,194,304. Smaller sizes, and
// every size off Linux, come from plain malloc.
LargeBuffer AllocateLargeBuffer(std::size_t size) noexcept
{
    constexpr std::size_t kHugePage = std::size_t(1) << 21;
    // A zero size becomes one byte, so success always yields a real block.
    if (size == 0) size = 1;
#if defined(__linux__)
    if (size >= kHugePage) {
        const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        // Guards against the rounding wrapping past SIZE_MAX; such sizes fall through to malloc.
        if (rounded >= size) {
            if (void* p = std::aligned_alloc(kHugePage, rounded)) {
                madvise(p, rounded, MADV_HUGEPAGE);  // a hint: failure changes nothing
                return LargeBuffer(static_cast<char*>(p));
            }
            // A failed aligned allocation gives null at once, without trying malloc.
            return nullptr;
        }
    }
#endif
    return LargeBuffer(static_cast<char*>(std::malloc(size)));
}

bool ResizeLargeBuffer(LargeBuffer& buffer, std::size_t size) noexcept
{
    if (size == 0) size = 1;
    void* grown = std::realloc(buffer.get(), size);
    if (!grown) return false;
    // realloc has already freed or moved the old block, so it is released before reset; otherwise
    // the deleter would free it a second time.
    buffer.release();
    buffer.reset(static_cast<char*>(grown));
    return true;
}

}  // namespace kavero
