// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: the rescue on arbitrary bytes. The input is the engine's
// output, optionally followed by "\n%%SOURCE\n" and the damaged source's bytes
// (without it, the output is its own source).
//
// Run: fuzz_rescue -dict=fuzz/rescue/pdf.dict NEW_DIR fuzz/rescue/corpus
//
// Besides the sanitizers' checks it traps when the rescue breaks its own
// promises: an account that does not add up, an update that is no
// incremental update of the output (its table unreadable, the previous
// table not named).

#include "rescue/output_index.h"
#include "rescue/rescue.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kSeparator = "\n%%SOURCE\n";
    std::string_view output = input, source = input;
    if (const std::size_t at = input.find(kSeparator); at != std::string_view::npos) {
        output = input.substr(0, at);
        source = input.substr(at + kSeparator.size());
    }
    kavero::rescue::RescueLimits limits;
    limits.minDecodedBudget = 1u << 20;  // keeps a single run short; the ratio still applies
    const kavero::rescue::RescuePlan plan = kavero::rescue::PlanRescue(output, source, true, limits);
    const kavero::rescue::PageAccount& a = plan.account;
    if (a.written < 0 || a.complete > a.written || a.substituteFonts > a.written || a.withoutContent > a.written ||
        a.fromOrphanContent > a.written || a.lostResources > a.written || a.lostResources + a.complete > a.written ||
        a.damagedContent + a.complete > a.written || a.decipheredFonts + a.complete > a.written ||
        a.textLost + a.complete > a.written || a.unchecked > 0)
        std::abort();
    // The account adds up: one verdict per page once the pages were looked
    // at, each complete or of at least one kind.
    if (!a.pages.empty() && static_cast<int>(a.pages.size()) != a.written) std::abort();
    for (const kavero::rescue::PageVerdict& v : a.pages)
        if (!v.complete && v.kinds == 0) std::abort();

    // Counting only gives the same pages and no update.
    const kavero::rescue::RescuePlan counted = kavero::rescue::PlanRescue(output, source, false, limits);
    if (!counted.update.empty() || counted.account.written > a.written) std::abort();

    if (!plan.update.empty()) {
        const std::string whole = std::string(output) + plan.update;
        kavero::rescue::OutputIndex index;
        std::string problem;
        if (!index.Load(whole, limits, problem)) std::abort();
        if (!index.Trailer().Find("Prev")) std::abort();
    }
    return 0;
}
