// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Tables generated at build time (make_tables.py) from Debian's word lists
// and Python's codecs: letter statistics and word sets per language, the
// simple encodings, the Macintosh glyph order and glyph names.

#include <cstdint>

namespace kavero::codes::tables {

// The symbol alphabet of the statistics: 0 is the space (any word break), 1
// anything that is no letter of the alphabet, then lower-case letters.
extern const int kSymbolCount;
extern const char32_t kSymbols[];
// Each symbol folded for the trigram table: 0 space, 1 other, 2 + (a..z).
extern const unsigned char kFolded[];
constexpr int kFoldedCount = 28;

// Costs are -log2(p) in sixteenths of a bit.
struct Language {
    const char* code;            // ISO 639-1
    const char* name;            // English name
    const unsigned char* bigram;   // [kSymbolCount][kSymbolCount]: cost of b after a
    const unsigned char* trigram;  // [28][28][28] over folded symbols: cost of c after a b
    const unsigned char* bloom;    // Bloom filter of lower-case words (UTF-8)
    std::uint32_t bloomBits;
    int bloomHashes;
    std::uint32_t words;           // words in the set
};
extern const Language kLanguages[];
extern const int kLanguageCount;

// Code -> Unicode (0 where the encoding has nothing).
extern const char32_t kWinAnsi[256];
extern const char32_t kMacRoman[256];
extern const char32_t kStandard[256];
// Glyph number -> Unicode in the standard Macintosh order of 258 glyphs.
extern const char32_t kMacGlyphOrder[258];

struct GlyphName {
    const char* name;
    char32_t unicode;
};
extern const GlyphName kGlyphNames[];  // sorted by name (byte order)
extern const int kGlyphNameCount;

}  // namespace kavero::codes::tables
