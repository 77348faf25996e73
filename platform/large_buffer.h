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
