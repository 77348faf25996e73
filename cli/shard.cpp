// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/shard.h"

#include <filesystem>
#include <unordered_map>

namespace kavero::cli {

namespace fs = std::filesystem;

namespace {

// A whole number of at most ShardLimits::kMaxShards; nothing otherwise.
std::optional<std::uint64_t> Number(const std::string& text)
{
    // Eight digits keep n below 10^8, so the sum cannot overflow before the bound is checked.
    // Empty text is refused rather than read as 0, and signs and spaces fail the digit test.
    // Leading zeros pass: "007" is 7.
    if (text.empty() || text.size() > 8) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > ShardLimits::kMaxShards) return std::nullopt;
    return n;
}

}  // namespace

std::optional<Shard> ParseShard(const std::string& text,
                                const std::function<std::optional<std::string>(const char*)>& getEnv,
                                std::string& error)
{
    Shard shard;
    // rfind at position 0 tests for a prefix. "slurm/4" comes here, while "slurmx" goes to the K/N
    // branch and fails there for want of a slash.
    if (text == "slurm" || text.rfind("slurm/", 0) == 0) {
        const std::optional<std::string> id = getEnv("SLURM_ARRAY_TASK_ID");
        if (!id) {
            error = "SLURM_ARRAY_TASK_ID is not set (not a Slurm array task?)";
            return std::nullopt;
        }
        const std::optional<std::uint64_t> index = Number(*id);
        if (!index) {
            error = "SLURM_ARRAY_TASK_ID is not a task number: '" + *id + "'";
            return std::nullopt;
        }
        std::optional<std::uint64_t> count;
        if (text == "slurm") {
            const std::optional<std::string> tasks = getEnv("SLURM_ARRAY_TASK_COUNT");
            if (!tasks) {
                error = "SLURM_ARRAY_TASK_COUNT is not set (not a Slurm array task?)";
                return std::nullopt;
            }
            count = Number(*tasks);
            if (!count) {
                error = "SLURM_ARRAY_TASK_COUNT is not a number of tasks: '" + *tasks + "'";
                return std::nullopt;
            }
        } else {
            // 6 skips "slurm/"; "slurm/" alone leaves an empty N, which Number refuses.
            count = Number(text.substr(6));
            if (!count) {
                error = "--shard slurm/N needs a whole number N, not '" + text.substr(6) + "'";
                return std::nullopt;
            }
        }
        // The array's ids are the shards, 0 to N-1. A task resubmitted on
        // its own (--array=2) is an array of one: its id then lies past the
        // count and is refused below, never taken for another shard.
        shard.index = *index;
        shard.count = *count;
        // Only the bare "slurm" form gets this hint; "slurm/N" with an id at or past N fails in
        // the general check below. Example: a task submitted alone with --array=2 sees id 2 and
        // count 1, and ends here.
        if (shard.index >= shard.count && text == "slurm") {
            error = "the Slurm array task " + std::to_string(shard.index) + " is not one of 0.." +
                    std::to_string(shard.count) + "-1 (--array=0-N-1); a task submitted again on its own needs "
                    "--shard slurm/N";
            return std::nullopt;
        }
    } else {
        // Only the first slash splits: "1/2/3" leaves "2/3" as N, which is not a number.
        const std::size_t slash = text.find('/');
        const auto index = slash == std::string::npos ? std::nullopt : Number(text.substr(0, slash));
        const auto count = slash == std::string::npos ? std::nullopt : Number(text.substr(slash + 1));
        if (!index || !count) {
            error = "--shard needs K/N (whole numbers, K from 0) or slurm, not '" + text + "'";
            return std::nullopt;
        }
        shard.index = *index;
        shard.count = *count;
    }
    // Catches N = 0 from "0/0", "slurm/0" or a zero task count, so SelectShard never steps by
    // zero.
    if (shard.count == 0 || shard.index >= shard.count) {
        error = "shard " + std::to_string(shard.index) + " of " + std::to_string(shard.count) +
                " does not exist (K counts from 0 to N-1)";
        return std::nullopt;
    }
    return shard;
}

std::vector<std::string> SelectShard(const std::vector<std::string>& names, const Shard& shard)
{
    std::vector<std::string> mine;
    // Example: with seven names, shard 1/3 takes indices 1 and 4. The N shards together take each
    // index once, and a K past the end gives no names.
    for (std::size_t i = static_cast<std::size_t>(shard.index); i < names.size(); i += static_cast<std::size_t>(shard.count))
        mine.push_back(names[i]);
    return mine;
}

std::vector<std::string> WithoutRepeats(const std::vector<std::string>& names,
                                        std::vector<std::pair<std::string, std::uint64_t>>& repeats)
{
    std::vector<std::string> unique;
    std::unordered_map<std::string, std::size_t> seen;  // normal form -> index in repeats + 1, or 0
    for (const std::string& name : names) {
        // Normalizing is purely textual: "./a" and "d//a" become "a" and "d/a". No file is opened,
        // so a link to a listed file stays a separate name.
        const std::string key = fs::path(name).lexically_normal().string();
        const auto [it, inserted] = seen.emplace(key, 0);
        if (inserted) {
            unique.push_back(name);
            continue;
        }
        // The first repeat of a key adds an entry with that repeat's own spelling and count 1 for
        // the first listing; the increment below then counts the repeat itself. Example: a, ./a, a
        // gives unique [a] and repeats [("./a", 3)].
        if (it->second == 0) {
            repeats.emplace_back(name, 1);
            it->second = repeats.size();
        }
        ++repeats[it->second - 1].second;
    }
    return unique;
}

std::vector<std::string> SplitNulList(const std::string& bytes)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    // The <= lets the piece after the last NUL be read: "a", NUL, "b" gives a and b. Empty pieces
    // from a trailing or doubled NUL are skipped, and empty input gives no names.
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        if (end > start) names.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::optional<std::string> TreePath(const std::string& input, const std::string& root, const std::string& cwd,
                                    std::string& error)
{
    const fs::path base(cwd);
    const fs::path in = (base / input).lexically_normal();
    const fs::path top = (base / (root.empty() ? std::string(".") : root)).lexically_normal();
    const fs::path relative = in.lexically_relative(top);
    // Example with cwd /w and root in: in/a/b.pdf gives a/b.pdf, ../x.pdf gives ../../x.pdf and is
    // refused, and the root itself gives "." and is refused. An absolute input ignores cwd,
    // because operator/ replaces the base.
    if (relative.empty() || *relative.begin() == ".." || relative == "." || relative.is_absolute() ||
        !in.has_filename()) {
        error = "it is not inside the root '" + (root.empty() ? std::string(".") : root) + "'";
        return std::nullopt;
    }
    return relative.string();
}

}  // namespace kavero::cli
