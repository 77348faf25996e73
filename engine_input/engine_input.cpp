// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/engine_input.h"

#include <algorithm>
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

ExpandedInput ExpandInput(InputBuffer& buffer, std::uint64_t fileLength, std::uint64_t maxTotal)
{
    ExpandedInput input;
    input.length = input.fileBytes = fileLength;
    InputLimits limits;
    limits.maxTotalBytes = maxTotal;
    InputPlan plan = PlanInput(std::string_view(buffer.get(), fileLength), limits);
    input.notes = std::move(plan.notes);
    if (!plan.active) return input;
    if (!plan.appended.empty() && !buffer.Grow(fileLength + plan.appended.size())) {
        // Nothing is hidden either: the file is read as it is.
        input.notes.push_back("not enough memory to expand the object streams: the file is read as it is");
        return input;
    }
    ApplyPlan(buffer.get(), fileLength, plan);
    input.hidden = std::move(plan.hidden);
    input.length = fileLength + plan.appended.size();
    return input;
}

bool StreamLook::Start(std::string_view file)
{
    Wait();
    m_verdict.store(kLooking);
    try {
        m_thread = std::async(std::launch::async, [this, file] {
            const bool may = MayHaveStreamsIn(file, 0, file.size());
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
