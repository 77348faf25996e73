// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Generator of large, realistic, damaged classic PDF files for benchmarks.
//
// The file has a header with a binary comment, a catalog, shared fonts and
// ExtGState dictionaries, a page tree of the chosen shape whose nodes and
// pages name their /Parent, one Flate-compressed content stream per page,
// raw RGB image XObjects (binary data with zero, CR and LF bytes) on some
// pages, an information dictionary, a cross-reference table and a trailer
// with /Size, /Root, /Info and /ID. The table lists every object but with
// wrong offsets, so a reader that trusts it fails and must repair: the file
// is "damaged" the way files with a lost or garbled table are.
//
// Line ends are CR LF for odd seeds and LF for even ones. The output is a
// function of the options only.

#include <cstdint>
#include <filesystem>

namespace kavero {

struct DamagedPdfOptions {
    int pages = 20000;
    // Balanced: about ten kids per node, every page at the same depth.
    // Flat: every page a kid of the root. Deep: two kids per node.
    enum class Tree { Balanced, Flat, Deep } tree = Tree::Balanced;
    // The file is padded with image data until it holds at least this many
    // bytes.
    std::uint64_t targetBytes = 100ull << 20;
    unsigned seed = 1;
};

// Writes the file; returns the number of bytes written. Throws
// std::runtime_error when the file cannot be written.
std::uint64_t WriteDamagedPdf(const std::filesystem::path& path, const DamagedPdfOptions& options);

}  // namespace kavero
