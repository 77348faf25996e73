// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Installed fonts' glyph numbers, for documents whose two-byte codes are
// glyph numbers of a font the machine also has (DejaVu, Liberation, Noto):
// each font's cmap (formats 4 and 12) turned around. Kept apart from the
// decider, which stays a pure function of what it is given.

#include "rescue/codes/codes.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::codes {

struct FontScanLimits {
    // Directory entries looked at while listing: a font folder of a normal
    // desktop holds a few thousand.
    std::size_t maxEntries = 50000;
    // Font files listed.
    std::size_t maxFonts = 2000;
    // Bytes read of one font file: CJK fonts run to 20 MB; larger is no font.
    std::uintmax_t maxFileBytes = 64u << 20;
    // Fonts in one collection (.ttc) read.
    std::size_t maxFontsPerCollection = 16;
    // Characters one cmap may map: all of Unicode's planes in use.
    std::size_t maxMappedCharacters = 300000;
};

// The glyph orders of the font (or each font of a collection) in `bytes`;
// empty when it is no TrueType/OpenType font or has no Unicode cmap. Never
// reads outside the bytes.
std::vector<GlyphOrder> ReadGlyphOrders(std::string_view bytes, const std::string& name,
                                        const FontScanLimits& limits = {});

// Font files (.ttf, .otf, .ttc) under the given folders, sorted by path.
std::vector<std::filesystem::path> ListFontFiles(const std::vector<std::filesystem::path>& folders,
                                                 const FontScanLimits& limits = {});

// The folders where Linux desktops keep fonts: /usr/share/fonts,
// /usr/local/share/fonts, ~/.local/share/fonts, ~/.fonts.
std::vector<std::filesystem::path> SystemFontFolders();

// Reads the glyph orders of the given font files; unreadable files are left out.
std::vector<GlyphOrder> LoadGlyphOrders(const std::vector<std::filesystem::path>& files,
                                        const FontScanLimits& limits = {});

}  // namespace kavero::codes
