// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// One big buffer for a whole loaded file. On Linux it is backed by huge pages
// where the kernel allows them: a 100 MB file then costs a few dozen page
// faults instead of tens of thousands, which dominates the load time on
// virtual machines.

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace kavero {

struct LargeBufferDeleter {
    void operator()(char* p) const noexcept { std::free(p); }
};
using LargeBuffer = std::unique_ptr<char[], LargeBufferDeleter>;

// Null when the memory cannot be had.
LargeBuffer AllocateLargeBuffer(std::size_t size) noexcept;

// Grows (or shrinks) a buffer to `size` bytes, keeping its contents; large
// buffers are remapped, not copied. False, with the buffer unchanged, when
// the memory cannot be had.
bool ResizeLargeBuffer(LargeBuffer& buffer, std::size_t size) noexcept;

}  // namespace kavero

#include <new>
#include <vector>

namespace kavero {

// An allocator for the engines' big tables (a record or two per object of a
// file that may hold millions): blocks of 2 MiB and more come from huge
// pages like the buffers above, which makes filling a fresh table cost a few
// faults per 2 MiB instead of one per 4 KiB page.
template <class T>
struct LargeTableAllocator {
    static_assert(alignof(T) <= alignof(std::max_align_t), "the blocks are only aligned for ordinary types");
    using value_type = T;

    LargeTableAllocator() noexcept = default;
    template <class U>
    LargeTableAllocator(const LargeTableAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        LargeBuffer block = AllocateLargeBuffer(count * sizeof(T));
        if (!block) throw std::bad_alloc();
        return reinterpret_cast<T*>(block.release());
    }
    void deallocate(T* block, std::size_t) noexcept { LargeBufferDeleter()(reinterpret_cast<char*>(block)); }

    template <class U>
    bool operator==(const LargeTableAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <class T>
using LargeVector = std::vector<T, LargeTableAllocator<T>>;

}  // namespace kavero
