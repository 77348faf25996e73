// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: the input layer on arbitrary bytes, as both engines use
// it: the plan (object streams decoded, duplicates settled, a trailer from a
// cross-reference stream), its application to the bytes, and the page-tree
// helpers on every object found.
//
// Run: fuzz_engine_input -dict=fuzz/engine_input/pdf.dict NEW_DIR fuzz/engine_input/corpus
//
// Besides the sanitizers' checks it traps when the plan breaks its own
// promises: hidden ranges outside the file or out of order, more added than
// the bound allows; restored streams outside the file, out of order or
// overlapping.

#include "engine_input/input_plan.h"
#include "engine_input/line_end_restore.h"
#include "engine_input/page_attributes.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    kavero::input::InputLimits limits;
    const kavero::input::InputPlan plan = kavero::input::PlanInput(file, limits);

    std::uint64_t previous = 0;
    for (const kavero::input::ByteRange& range : plan.hidden) {
        if (range.begin < previous || range.end < range.begin || range.end > size) std::abort();
        previous = range.end;
    }
    if (plan.appended.size() > limits.maxExpansionRatio * size + 64) std::abort();
    if (!plan.active && (!plan.hidden.empty() || !plan.appended.empty())) std::abort();

    // Line ends converted back, within bounds lowered so that a run stays
    // quick.
    kavero::input::LineEndLimits lineEnds;
    lineEnds.maxTries = 64;
    lineEnds.workRatio = 4;
    lineEnds.workConstant = 1 << 20;
    const kavero::input::LineEndPlan restored = kavero::input::PlanLineEndRestore(file, lineEnds, limits);
    previous = 0;
    for (const kavero::input::RestoredObject& object : restored.objects) {
        if (object.range.begin < previous || object.range.end <= object.range.begin || object.range.end > size)
            std::abort();
        if (object.text.size() > 2 * (object.range.end - object.range.begin) + 64) std::abort();
        previous = object.range.end;
    }

    std::string view(file);
    view.resize(size + plan.appended.size());
    kavero::input::ApplyPlan(view.data(), size, plan);

    // The page-tree helpers over the objects the engines would see.
    const auto objects = kavero::input::FindClassicObjects(view, limits);
    std::unordered_map<std::int64_t, std::string_view> byNumber;
    std::vector<std::int64_t> roots;
    for (const auto& object : objects) {
        const std::string_view text = std::string_view(view).substr(object.begin, object.end - object.begin);
        byNumber[object.number] = text;
        roots.push_back(object.number);
    }
    const auto lookup = [&byNumber](std::int64_t number) -> std::string_view {
        const auto it = byNumber.find(number);
        return it == byNumber.end() ? std::string_view() : it->second;
    };
    for (const auto& [number, text] : byNumber) {
        const auto mended = kavero::input::WithInheritedAttributes(text, lookup, limits);
        if (mended && mended->size() <= text.size()) std::abort();
    }
    kavero::input::PagesInTreeOrder(roots, lookup, limits);
    return 0;
}
