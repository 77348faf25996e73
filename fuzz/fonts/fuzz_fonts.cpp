// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: the TrueType reader and subsetter on arbitrary bytes,
// and the font objects made from what it reads.
//
// Run: fuzz_fonts NEW_DIR fuzz/fonts/corpus
//
// Besides the sanitizers' checks it traps when the layer breaks its own
// promises: a font that reads must subset to a font that reads again, with
// as many glyphs as it kept; a refusal always says why.

#include "rescue/fonts/font_objects.h"
#include "rescue/fonts/truetype.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavero::fonts;
    std::string reason;
    TrueTypeLimits limits;
    limits.maxFileBytes = 1u << 20;
    const auto font = TrueTypeFont::Parse(std::string(reinterpret_cast<const char*>(data), size), reason, limits);
    if (!font) {
        if (reason.empty()) std::abort();
        return 0;
    }
    std::vector<std::uint16_t> glyphs;
    KnownText text;
    text.codeBytes = 2;
    for (char32_t c : std::u32string(U" AZaz09éÖŁΩЖ漢𝐀")) {
        glyphs.push_back(font->GlyphFor(c));
        text.unicode[static_cast<std::uint32_t>(text.unicode.size() + 1)] = c;
    }
    for (std::uint16_t g = 0; g < font->GlyphCount() && g < 64; ++g) {
        font->Advance(g);
        font->Components(g);
        glyphs.push_back(g);
    }
    SubsetCmap cmap;
    cmap.byteCodes = {{1, glyphs.front()}, {2, glyphs.back()}};
    const auto subset = MakeSubset(*font, glyphs, cmap, reason);
    if (subset) {
        const auto again = TrueTypeFont::Parse(subset->bytes, reason, limits);
        if (!again || again->GlyphCount() != subset->newGlyph.size()) std::abort();
    } else if (reason.empty()) {
        std::abort();
    }
    const FontObjects type0 = MakeType0Font(text, *font);
    if (type0.kind == FontKind::None && type0.reason.empty()) std::abort();
    return 0;
}
