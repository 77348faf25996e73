// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A batch scheduler's share of a file list: --shard K/N takes every N-th
// name starting at the K-th (0-based), so that task K of N needs no list of
// its own. Also the clean-up of the list before it is shared: repeated
// names once. Standard library only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavero::cli {

struct ShardLimits {
    // More shards than any cluster runs tasks at once; a bound for the
    // numbers typed or found in the environment.
    static constexpr std::uint64_t kMaxShards = 10'000'000;
};

struct Shard {
    std::uint64_t index = 0;  // K, 0-based
    std::uint64_t count = 1;  // N
};

// "K/N"; "slurm": K is SLURM_ARRAY_TASK_ID and N SLURM_ARRAY_TASK_COUNT
// (an array submitted as --array=0-N-1); "slurm/N": K from the array task,
// N given (a task submitted again on its own, --array=K, is an array of
// one). Variables are read through getEnv, a seam for tests. Nothing and
// error (why) when the text or the environment says no valid shard.
std::optional<Shard> ParseShard(const std::string& text,
                                const std::function<std::optional<std::string>(const char*)>& getEnv,
                                std::string& error);

// The names of shard K of N, in list order.
std::vector<std::string> SelectShard(const std::vector<std::string>& names, const Shard& shard);

// The list without its repeats, first places kept; a name counts as a
// repeat also when it differs only in ./ or doubled slashes. repeats gets
// each repeated name once with how often it was listed.
std::vector<std::string> WithoutRepeats(const std::vector<std::string>& names,
                                        std::vector<std::pair<std::string, std::uint64_t>>& repeats);

// The names of a NUL-separated list (--files0-from): every name may hold
// any byte but NUL, a line break included; empty names skipped.
std::vector<std::string> SplitNulList(const std::string& bytes);

// Where an input goes in a --dest-tree: its path relative to root, or
// nothing (and error) when it is not inside root. Both are made absolute
// against cwd and normalized by their text (no symbolic link followed).
std::optional<std::string> TreePath(const std::string& input, const std::string& root, const std::string& cwd,
                                    std::string& error);

}  // namespace kavero::cli
