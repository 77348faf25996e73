// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The quick answer for a file that lost nothing, so that healthy files cost
// next to nothing beyond the engine.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kavero::rescue {

// The pages of the engine's output when there is nothing to rescue: the
// source ends with its end-of-file marker (it was not cut), its own
// cross-reference data holds (every object it lists begins where it says,
// down the chain of updates), every reference
// in the output names an object its table lists in use, and the root of its
// page tree says its count. Nothing when any of that does not hold: the
// whole rescue then looks. A reference-like text inside a string or stream
// only sends a file to the whole rescue; it never hides a lost object.
// `sourceLostNothing`: SourceLostNothing(source), when it is known already.
std::optional<int> PagesOfAWholeFile(std::string_view output, std::string_view source,
                                     std::optional<bool> sourceLostNothing = std::nullopt);

// The same for a source known to have lost nothing, with the output read
// from its file a window at a time through one buffer: on machines whose
// memory is virtualised, first touching every page of a fresh mapping of a
// large file costs more than the whole check. `window` is the most read at
// a time (tests make it small). Nothing also when the file cannot be read.
std::optional<int> PagesOfAWholeOutput(const std::filesystem::path& output, std::size_t window = 1u << 20);

// The source's half of that: it ends with its end-of-file marker and its own
// cross-reference data holds. It needs only the source, so it may run while
// the engine does; when the run flag is cleared it ends early with false.
bool SourceLostNothing(std::string_view source, const std::atomic<int>* running = nullptr);

}  // namespace kavero::rescue
