// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The one step both engines take after loading a file: the input plan
// applied to their buffer, and what they need to know of it afterwards.

#include "engine_input/input_plan.h"
#include "platform/input_buffer.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <string_view>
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
    // Streams given again with the line ends a transfer converted restored
    // (their old objects are among `hidden`), for the account.
    std::size_t restoredStreams = 0;

    // The plan changed the engine's input: bytes were hidden or appended.
    bool Changed() const { return length != fileBytes || !hidden.empty(); }

    // Whether [begin, end) of the engine's input still holds the file's own
    // bytes unchanged by the plan (patches the engine makes are its own
    // business), so that they may be copied from the file instead.
    bool FileBytes(std::uint64_t begin, std::uint64_t end) const;
};

// Restores the streams whose line ends a transfer converted (see
// line_end_restore.h), then plans the input for the `fileLength` bytes
// loaded in `buffer` and what was restored, and applies the plan, growing
// the buffer for what is appended. When the memory for it cannot be had,
// those bytes are read as they are, with a note.
ExpandedInput ExpandInput(InputBuffer& buffer, std::uint64_t fileLength, std::uint64_t maxTotal);

// The look for object streams (MayHaveStreamsIn over a whole file), and for
// a line-end conversion (MayBeLineEndConverted), on a
// thread of its own, while an engine scans the file as it is: the two share
// the cost of first touching the file's pages. Most files hold no such
// streams; when the look says the file may, the engine expands its input
// and scans again if that changed it. The engine holds its scan's progress
// until the look is done, so that a scan thrown away never reported any.
//
// Contract: the owner starts, asks and waits on one thread; the bytes
// looked at stay valid until Wait() returns (the destructor waits).
class StreamLook {
public:
    enum Verdict : int { kLooking = 0, kNoStreams = 1, kMayHaveStreams = 2 };
    // Files above this size are worth a thread; below it, held progress
    // would reach the caller late for nothing.
    static constexpr std::uint64_t kWorthAbove = 16u << 20;

    StreamLook() = default;
    ~StreamLook() { Wait(); }
    StreamLook(const StreamLook&) = delete;
    StreamLook& operator=(const StreamLook&) = delete;

    // False, with nothing started, when no thread can be had.
    bool Start(std::string_view file);
    bool Started() const { return m_thread.valid(); }
    Verdict Current() const { return static_cast<Verdict>(m_verdict.load(std::memory_order_acquire)); }
    // Waits for the look started last; kLooking when none was.
    Verdict Wait();

private:
    std::future<void> m_thread;
    std::atomic<int> m_verdict{kLooking};
};

}  // namespace kavero::input
