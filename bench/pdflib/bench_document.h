// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A realistic document for the rendering benchmark: Letter pages of running
// text in the standard fonts, headings, code blocks, tables, vector charts
// and a few photographs (JPEG when Qt can write it, else Flate).

#include <filesystem>

namespace kavero::bench {

struct DocumentStats {
    int nPages = 0;
    int nImages = 0;
    bool bJpegImages = false;
    std::size_t nBytes = 0;
};

// Writes the document; nPages pages. False when the file cannot be written.
bool WriteBenchDocument(const std::filesystem::path& path, int nPages, DocumentStats& stats);

}  // namespace kavero::bench
