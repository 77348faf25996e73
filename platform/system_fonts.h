// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Stand-in for the system's font lookup: where the file of an installed
// font family is. Linux asks fontconfig (when built with it) and otherwise
// scans the usual font folders by file name; Windows scans its Fonts
// folders. Any thread may call these.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kavero {

// The font file of exactly this family (letter case, spaces, '-' and '_'
// ignored) in the style closest to bold/italic; nullopt when the family is
// not installed (a look-alike family is never given instead).
std::optional<std::filesystem::path> FindSystemFont(const std::string& family, bool bold, bool italic);

// The folders the file-name scan looks in, those that exist.
std::vector<std::filesystem::path> SystemFontFolders();

// The scan itself: a file in folders (and below) whose name, without its
// extension and ignoring case, spaces, '-' and '_', is the family followed by
// a style word ("Regular", "Bold", "Italic", "BoldItalic", "Oblique"...).
// At most maxEntries folder entries are looked at: a home folder may hold a
// font collection of any size.
std::optional<std::filesystem::path> FindFontFileByName(const std::vector<std::filesystem::path>& folders,
                                                        const std::string& family, bool bold, bool italic,
                                                        std::size_t maxEntries = 200000);

}  // namespace kavero
