#include "engine_input/engine_input.h"

#include <algorithm>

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
    input.changed = input.length != fileLength || !input.hidden.empty();
    return input;
}

}  // namespace kavero::input
