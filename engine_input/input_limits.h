// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Bounds for the untrusted input the layer below the engines decodes and
// parses, in one place. Each says why; tests may lower them.

#include <cstdint>

namespace kavero::input {

// No conforming file has more than 8,388,607 indirect objects (PDF 1.7,
// Annex C), and readers refuse larger numbers in a cross-reference table.
// A header whose number is above it was damaged (a flipped byte): it starts
// no object, and nothing the engines write names or lists such a number.
inline constexpr std::int64_t kMaxReadableObjectNumber = 8388607;

struct InputLimits {
    // Expanded objects (and the decoded streams they come from) may take at
    // most this many times the input's size. Real object streams compress
    // text by 3 to 6 times; a larger ratio means a decompression bomb.
    std::uint64_t maxExpansionRatio = 8;

    // The engines address their input with 32-bit offsets: the file and what
    // is added to it must fit below this. The engine that loads the input
    // lowers it to its own limit.
    std::uint64_t maxTotalBytes = 0xFFFFFFFFull;

    // Dictionaries and arrays nested deeper than this are treated as
    // malformed; real files nest a handful of levels. It also bounds the
    // recursion of the parser.
    int maxNesting = 64;

    // Object numbers above this are ignored: the engines number their own
    // new objects above the highest number they read and need room in 32
    // bits for that.
    std::int64_t maxObjectNumber = 0x7FFFFFFF - 16;

    // Page-tree levels walked upwards to find an inherited attribute. Real
    // trees are a few levels deep; the bound also ends cyclic /Parent chains.
    int maxTreeDepth = 64;
};

}  // namespace kavero::input
