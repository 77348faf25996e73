// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The whole input file in memory, as both engines hold it, without the cost
// of a fresh copy: where the platform allows, a private copy-on-write
// mapping of the file (the engines may patch bytes in place; the file never
// sees it), with address space reserved behind it so that the input layer
// can append its expanded objects. Elsewhere, or when mapping fails, the
// file is read into a buffer of its own.
//
// A file that shrinks while it is mapped would make the next read of a lost
// page fault with SIGBUS. A handler installed once for the process turns the
// lost pages of a registered mapping into zeros and notes it: the engine then
// fails with FileChanged() instead of crashing. Faults elsewhere go to the
// handler that was there before.
//
// Contract: one owner thread loads, grows and reads a buffer; the signal
// handler may run on any thread and only touches registered mappings.

#include "platform/file.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kavero {

class InputBuffer {
public:
    InputBuffer() = default;
    ~InputBuffer();
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

    // Loads `length` bytes of the open file `file` (opened for reading),
    // with room to grow to `capacity` bytes. False, with LastError(), when
    // neither a mapping nor the memory for a copy can be had or the file
    // cannot be read. Length() may be less than `length` when the file
    // shrank while it was read.
    bool Load(CFile& file, std::uint64_t length, std::uint64_t capacity);
    // Holds a copy of `bytes` (tests and tools).
    bool Assign(const char* bytes, std::uint64_t length, std::uint64_t capacity);
    // Grows the buffer to `length` bytes (at most the capacity); the new
    // bytes are writable and zero. False when the memory cannot be had.
    bool Grow(std::uint64_t length);
    void Reset();

    char* get() const { return m_data; }
    std::uint64_t Length() const { return m_nLength; }
    bool Mapped() const { return m_bMapped; }
    // True when pages of the mapped file vanished (the file was truncated
    // while it was held): those bytes read as zeros, not as the file.
    bool FileChanged() const;
    const std::string& LastError() const { return m_strError; }
    // Read the file into a copy instead of mapping it (tests of both ways).
    void PreferMapping(bool prefer) { m_bPreferMapping = prefer; }
    // True when `file` (open for reading) is the file this buffer was loaded
    // from, unchanged since (same file, size and modification time): its
    // bytes may then be copied from it instead of from memory.
    bool SameSource(CFile& file) const;

private:
    bool MapFile(CFile& file, std::uint64_t length, std::uint64_t capacity);

    char* m_data = nullptr;
    std::uint64_t m_nLength = 0;
    std::uint64_t m_nCapacity = 0;   // bytes the buffer may grow to (address space reserved when mapped)
    std::uint64_t m_nWritable = 0;   // mapped: bytes from the start that are file or anonymous memory
    bool m_bMapped = false;
    bool m_bPreferMapping = true;
    int m_nRegion = -1;              // slot in the table the SIGBUS handler reads
    std::uint64_t m_identity[4] = {0, 0, 0, 0};  // device, inode, size, modification time
    bool m_bIdentity = false;
    std::string m_strError;
};

}  // namespace kavero
