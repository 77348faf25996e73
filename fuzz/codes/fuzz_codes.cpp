// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: the code decider on arbitrary bytes. The input is read
// as content; the strings the font /F1 shows are gathered (one-byte codes,
// then two-byte codes) and decided with small solver budgets. The same bytes
// are also read as a font file for its cmap.
//
// Run: fuzz_codes NEW_DIR

#include "rescue/codes/codes.h"
#include "rescue/codes/installed_fonts.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    kavero::codes::CodesLimits limits;
    limits.minCodes = 8;  // lets short inputs reach the solver
    limits.solverIterations = 300;
    limits.solverRestarts = 1;
    limits.solverLanguages = 1;
    for (const int bytes : {1, 2}) {
        kavero::codes::ShownText shown;
        shown.codeBytes = bytes;
        kavero::codes::GatherShownText(input, "F1", shown, limits);
        if (shown.codes.size() > limits.maxCodesPerFont) std::abort();
        const kavero::codes::Decision d = kavero::codes::DecideCodes(shown, {}, {}, limits);
        if (d.accepted && d.unicode.empty()) std::abort();
        if (d.score < 0 || d.score > 1) std::abort();
    }
    for (const kavero::codes::GlyphOrder& g : kavero::codes::ReadGlyphOrders(input, "fuzz"))
        if (g.unicode.empty()) std::abort();
    return 0;
}
