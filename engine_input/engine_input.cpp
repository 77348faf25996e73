// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/engine_input.h"

#include "engine_input/line_end_restore.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace kavero::input {

std::uint64_t InputCapacity(std::uint64_t length, std::uint64_t maxTotal)
{
    const InputLimits limits;
    return std::min<std::uint64_t>(maxTotal + 1, length * (1 + limits.maxExpansionRatio) + 65536);
}

bool ExpandedInput::FileBytes(std::uint64_t begin, std::uint64_t end) const
{
    if (end > fileBytes) return false;
    // The first hidden range that ends after `begin` is the only one that
    // may overlap.
    const auto it = std::upper_bound(hidden.begin(), hidden.end(), begin,
                                     [](std::uint64_t at, const ByteRange& r) { return at < r.end; });
    return it == hidden.end() || it->begin >= end;
}

namespace {

// Streams whose line ends a transfer converted are given again after the
// file's bytes, restored, and the old objects hidden. Returns the length of
// the bytes the object-stream plan then reads: the file's, and these.
std::uint64_t RestoreLineEndsOf(InputBuffer& buffer, std::uint64_t fileLength, const InputLimits& limits,
                                ExpandedInput& input)
{
    LineEndPlan lineEnds = PlanLineEndRestore(std::string_view(buffer.get(), fileLength), {}, limits);
    input.notes = std::move(lineEnds.notes);
    if (lineEnds.objects.empty()) return fileLength;
    std::string appended = "\n";
    for (const RestoredObject& object : lineEnds.objects) appended += object.text;
    if (fileLength + appended.size() > limits.maxTotalBytes || !buffer.Grow(fileLength + appended.size())) {
        input.notes.push_back("not enough memory to restore the converted line ends: the streams are read as found");
        return fileLength;
    }
    for (const RestoredObject& object : lineEnds.objects) {
        std::memset(buffer.get() + object.range.begin, ' ',
                    static_cast<std::size_t>(object.range.end - object.range.begin));
        input.hidden.push_back(object.range);
    }
    std::memcpy(buffer.get() + fileLength, appended.data(), appended.size());
    input.restoredStreams = lineEnds.objects.size();
    return fileLength + appended.size();
}

}  // namespace

ExpandedInput ExpandInput(InputBuffer& buffer, std::uint64_t fileLength, std::uint64_t maxTotal)
{
    ExpandedInput input;
    input.length = input.fileBytes = fileLength;
    InputLimits limits;
    // What is added stays within the room the engines' buffers are made with.
    limits.maxTotalBytes = std::min(maxTotal, InputCapacity(fileLength, maxTotal) - 1);
    const std::uint64_t planned = RestoreLineEndsOf(buffer, fileLength, limits, input);
    input.length = planned;
    InputPlan plan = PlanInput(std::string_view(buffer.get(), planned), limits);
    for (std::string& note : plan.notes) input.notes.push_back(std::move(note));
    if (!plan.active) return input;
    if (!plan.appended.empty() && !buffer.Grow(planned + plan.appended.size())) {
        // Nothing more is hidden either: the bytes are read as they are.
        input.notes.push_back("not enough memory to expand the object streams: the file is read as it is");
        return input;
    }
    ApplyPlan(buffer.get(), planned, plan);
    // Objects the plan hides never overlap the restored ones (those read as
    // blanks): the two lists merge by their starts.
    input.hidden.insert(input.hidden.end(), plan.hidden.begin(), plan.hidden.end());
    std::sort(input.hidden.begin(), input.hidden.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.begin < b.begin; });
    input.length = planned + plan.appended.size();
    return input;
}

bool StreamLook::Start(std::string_view file)
{
    Wait();
    m_verdict.store(kLooking);
    try {
        m_thread = std::async(std::launch::async, [this, file] {
            const bool may = MayHaveStreamsIn(file, 0, file.size()) || MayBeLineEndConverted(file);
            m_verdict.store(may ? kMayHaveStreams : kNoStreams, std::memory_order_release);
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

StreamLook::Verdict StreamLook::Wait()
{
    if (m_thread.valid()) m_thread.get();
    return Current();
}

}  // namespace kavero::input
