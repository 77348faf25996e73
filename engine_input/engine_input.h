#pragma once
// The one step both engines take after loading a file: the input plan
// applied to their buffer, and what they need to know of it afterwards.

#include "engine_input/input_plan.h"
#include "platform/input_buffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavero::input {

// Room behind a file of `length` bytes for what the plan may append, within
// the engine's addressing limit `maxTotal` (a buffer capacity).
std::uint64_t InputCapacity(std::uint64_t length, std::uint64_t maxTotal);

struct ExpandedInput {
    std::uint64_t length = 0;     // bytes the engine reads: the file's, then what was appended
    std::uint64_t fileBytes = 0;  // of which the file's own
    std::vector<ByteRange> hidden;  // ranges of the file that read as blanks; ascending
    std::vector<std::string> notes;
    // The plan changed the engine's input: bytes were hidden or appended.
    bool changed = false;

    // Whether [begin, end) of the engine's input still holds the file's own
    // bytes unchanged by the plan (patches the engine makes are its own
    // business), so that they may be copied from the file instead.
    bool FileBytes(std::uint64_t begin, std::uint64_t end) const;
};

// Plans the input for the `fileLength` bytes loaded in `buffer` and applies
// the plan, growing the buffer for what is appended. When the memory for it
// cannot be had, the file is read as it is, with a note.
ExpandedInput ExpandInput(InputBuffer& buffer, std::uint64_t fileLength, std::uint64_t maxTotal);

}  // namespace kavero::input
