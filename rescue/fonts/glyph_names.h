// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Glyph names (Adobe Glyph List) for the characters of the standard 14
// fonts' Latin set, for a simple font's /Differences.

#include <optional>
#include <string>

namespace kavero::fonts {

// The name of a character the standard Latin fonts hold; nullopt for any
// other character.
std::optional<std::string> StandardGlyphName(char32_t codePoint);

// The standard name, else "uniXXXX" (or "uXXXXXX" above the BMP).
std::string GlyphName(char32_t codePoint);

}  // namespace kavero::fonts
