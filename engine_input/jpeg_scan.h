// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Whether bytes decode as a baseline JPEG, without making the picture: the
// markers walked by their lengths, and the entropy-coded data of each scan
// decoded with its Huffman tables, block by block, to the count of blocks
// the frame needs. A byte added or lost inside the data shows soon after
// it: a code no table holds, a block of more than 64 coefficients, a
// restart marker or the end of the scan out of step with the blocks.
//
// Contract: a pure function over untrusted bytes; any thread. The work is
// linear in the bytes (every step reads at least one bit or stops), and
// frames larger than the data could describe are refused.

#include <cstddef>
#include <string_view>

namespace kavero::input {

struct JpegScan {
    // False: not a baseline or extended sequential Huffman JPEG
    // (progressive, lossless or arithmetic-coded frames are only walked).
    bool decoded = false;
    bool whole = false;      // it decodes (or walks) from SOI to EOI
    std::size_t failedAt = 0;  // where it stopped, when not whole
};

JpegScan ScanJpeg(std::string_view data);

}  // namespace kavero::input
