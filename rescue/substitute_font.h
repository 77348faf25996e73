// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Substitute fonts: a simple font dictionary naming one of the standard 14
// fonts, chosen from whatever survives of the lost font's name.

#include <string>
#include <string_view>

namespace kavero::rescue {

struct LostFont {
    std::string baseFont;  // what survives of its /BaseFont or descriptor /FontName, without slash
    std::string encoding;  // a surviving /Encoding value to keep (a name or "N G R"); empty: WinAnsiEncoding
    bool composite = false;  // a Type0 font: its codes are glyph numbers
};

// The standard font for a font name: serif, sans or mono, bold and italic
// as the name says (subset prefixes such as "ABCDEF+" are ignored). An
// unknown name gives sans.
std::string StandardFontFor(std::string_view baseFont);

// The substitute's dictionary.
std::string SubstituteFontDictionary(const LostFont& font);

}  // namespace kavero::rescue
