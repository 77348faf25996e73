// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Solving a substitution from the text itself: each distinct code gets a
// symbol (space, other, a lower-case letter) so that the text's letter
// statistics in one language cost least. Hill climbing with restarts, every
// loop bounded by the caller's budget. Internal to the code decider.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavero::codes::detail {

struct SolverInput {
    // The text as indices of distinct codes, -1 for a break.
    std::vector<int> text;
    int distinct = 0;
    // Per code: a symbol it must keep (-1: free).
    std::vector<int> fixed;
    // Per code: the symbols it may take (empty: any). Other stays allowed.
    std::vector<std::vector<bool>> allowed;
};

struct SolverResult {
    std::vector<int> symbol;  // per code
    std::int64_t cost = 0;    // sixteenths of a bit over the text
};

// One language, `restarts` starts of `iterations` moves each; deterministic
// for a seed.
SolverResult Solve(const SolverInput& input, int language, int iterations, int restarts, std::uint64_t seed);

// From a solution, greedy moves that also count the words found (over the
// first `wordCodes` codes), at most `sweeps` passes over the codes.
SolverResult Refine(const SolverInput& input, int language, const std::vector<int>& start, int sweeps,
                    std::size_t wordCodes);

}  // namespace kavero::codes::detail
