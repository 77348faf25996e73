// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/fonts/font_objects.h"

#include "rescue/fonts/glyph_names.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kavero::fonts {

namespace {

// Uses best compression. On failure it returns nullopt, which FlateStream turns into an empty
// stream.
std::optional<std::string> Deflate(std::string_view bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK)
        return std::nullopt;
    packed.resize(size);
    return packed;
}

// A placeholder "{#k}" names the object at index k of the same FontObjects list; ResolveReferences
// later swaps it for a real "n 0 R".
std::string Ref(std::size_t k)
{
    return "{#" + std::to_string(k) + "}";
}

// A stream object whose data is compressed; extra goes into its dictionary.
PdfObject FlateStream(std::string_view data, const std::string& extra = {})
{
    PdfObject object;
    object.dictionary = "<< /Filter /FlateDecode" + (extra.empty() ? std::string() : " " + extra) + " >>";
    object.stream = Deflate(data).value_or(std::string());
    return object;
}

// Whole values print without decimals and others with two: 12.0 gives "12" and -12.5 gives
// "-12.50".
std::string Number(double value)
{
    if (std::fabs(value - std::round(value)) < 1e-9) return std::to_string(static_cast<long long>(std::llround(value)));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// Writes exactly 2*bytes hex digits, most significant first, and drops higher bits: Hex(0x41, 1)
// is "41" and Hex(0x41, 2) is "0041".
std::string Hex(std::uint32_t value, int bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 2 * bytes - 1; i >= 0; --i) out.push_back(digits[(value >> (4 * i)) & 0xF]);
    return out;
}

// A character as UTF-16BE hex digits.
std::string Utf16Hex(char32_t c)
{
    // Above the BMP the character becomes a surrogate pair. U+1F600 gives v = 0xF600, the high
    // half 0xD800 + 0x3D = D83D and the low half 0xDC00 + 0x200 = DE00.
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp <= 0xFFFF) return Hex(cp, 2);
    const std::uint32_t v = cp - 0x10000;
    return Hex(0xD800 + (v >> 10), 2) + Hex(0xDC00 + (v & 0x3FF), 2);
}

// Converts font units to the 1000-per-em text space: 1229 at 2048 units per em gives 600.1, which
// rounds to 600.
int Scaled(int value, const FontMetrics& m)
{
    return static_cast<int>(std::lround(value * 1000.0 / m.unitsPerEm));
}

// Six capital letters naming a subset, the same for the same font and glyphs.
std::string SubsetTag(const std::string& name, const std::vector<std::uint16_t>& glyphs)
{
    // This is FNV-1a over the name bytes and then each glyph id high byte first, so the same font
    // and glyph list always give the same tag.
    std::uint32_t hash = 2166136261u;
    auto mix = [&](unsigned char c) { hash = (hash ^ c) * 16777619u; };
    for (const char c : name) mix(static_cast<unsigned char>(c));
    for (const std::uint16_t g : glyphs) {
        mix(static_cast<unsigned char>(g >> 8));
        mix(static_cast<unsigned char>(g & 0xFF));
    }
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        // Each letter is one base-26 digit of the hash; after the third letter the remaining hash
        // is mixed with a shift of itself so the last three letters do not all come out as 'A' for
        // small remainders.
        tag.push_back(static_cast<char>('A' + hash % 26));
        hash /= 26;
        if (i == 2) hash ^= hash << 13;
    }
    return tag;
}

std::string PostScriptName(const TrueTypeFont& font)
{
    return font.PostScriptName().empty() ? std::string("Embedded") : font.PostScriptName();
}

std::string FontDescriptor(const TrueTypeFont& font, const std::string& name, std::size_t fontFile)
{
    const FontMetrics& m = font.Metrics();
    // Symbolic: the glyphs are reached through the font's own mapping, never
    // through a standard encoding.
    int flags = 4;
    if (m.fixedPitch) flags |= 1;
    if (m.serif) flags |= 2;
    if (m.italic || m.italicAngle != 0) flags |= 64;
    // The usual estimate of the dominant stem from the weight class.
    const double stem = 10 + 220 * (std::clamp<int>(m.weightClass, 100, 900) - 50) / 900.0;
    return "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) + " /FontBBox [" +
           std::to_string(Scaled(m.xMin, m)) + " " + std::to_string(Scaled(m.yMin, m)) + " " +
           std::to_string(Scaled(m.xMax, m)) + " " + std::to_string(Scaled(m.yMax, m)) + "] /ItalicAngle " +
           Number(m.italicAngle) + " /Ascent " + std::to_string(Scaled(m.ascent, m)) + " /Descent " +
           std::to_string(Scaled(m.descent, m)) + " /CapHeight " + std::to_string(Scaled(m.capHeight, m)) +
           " /XHeight " + std::to_string(Scaled(m.xHeight, m)) + " /StemV " + std::to_string(std::lround(stem)) +
           " /FontFile2 " + Ref(fontFile) + " >>";
}

// "/W" entries: runs of consecutive codes, each "first [w w ...]".
std::string WArray(const std::map<std::uint32_t, int>& widths)
{
    // Writes one bracket group per run of consecutive codes: {3:500, 4:600, 7:250} gives "[3 [500
    // 600] 7 [250]]", and an empty map gives "[]".
    std::string out = "[";
    std::optional<std::uint32_t> previous;
    for (const auto& [code, width] : widths) {
        if (!previous || *previous + 1 != code) out += (previous ? "] " : "") + std::to_string(code) + " [";
        else out += " ";
        out += std::to_string(width);
        previous = code;
    }
    out += previous ? "]]" : "]";
    return out;
}

bool CodesFit(const std::map<std::uint32_t, char32_t>& unicode, int codeBytes)
{
    const std::uint32_t max = codeBytes == 1 ? 0xFF : 0xFFFF;
    // Keys are ordered, so the largest code is at rbegin; an empty map fits.
    return unicode.empty() || unicode.rbegin()->first <= max;
}

std::string StandardFontName(const FontStyle& style)
{
    static const char* names[3][4] = {
        {"Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique"},
        {"Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"},
        {"Courier", "Courier-Bold", "Courier-Oblique", "Courier-BoldOblique"},
    };
    // The row is the role and the column adds 1 for bold and 2 for italic, so a bold italic serif
    // selects "Times-BoldItalic".
    const int role = style.role == FontRole::Serif ? 1 : style.role == FontRole::Mono ? 2 : 0;
    return names[role][(style.bold ? 1 : 0) + (style.italic ? 2 : 0)];
}

FontObjects Refuse(std::string reason)
{
    // Kind and objects keep their defaults; DrawKnownText takes a kind of None as a refusal.
    FontObjects none;
    none.reason = std::move(reason);
    return none;
}

// For a 1-byte font's /ToUnicode: codes the map leaves out read as U+FFFD,
// since a reader would otherwise take a standard encoding's letter for them.
std::map<std::uint32_t, char32_t> UnmappedAsUnknown(const std::map<std::uint32_t, char32_t>& unicode)
{
    std::map<std::uint32_t, char32_t> all = unicode;
    // emplace leaves existing entries alone, so mapped codes keep their character. Codes below 32
    // are never added.
    for (std::uint32_t code = 32; code <= 255; ++code) all.emplace(code, 0xFFFD);
    return all;
}

// A surviving width for the code, else the fallback.
int WidthFor(const KnownText& text, std::uint32_t code, int fallback)
{
    // A missing or non-finite width uses the fallback. Others are clamped to ±5000 and rounded, so
    // 612.6 gives 613.
    const auto it = text.widths.find(code);
    if (it == text.widths.end() || !std::isfinite(it->second)) return fallback;
    return static_cast<int>(std::lround(std::clamp(it->second, -5000.0, 5000.0)));
}

int Bucket(double width)
{
    // Rounds to the nearest 50 within 0..5000: 612 gives 600, and both 625 and 637 give 650, since
    // lround rounds halves away from zero.
    return static_cast<int>(std::clamp<long>(std::lround(width / 50.0) * 50, 0, 5000));
}

}  // namespace

std::size_t FontObjects::EmbeddedBytes() const
{
    std::size_t total = 0;
    // Only stream data is counted, after compression; dictionaries add nothing.
    for (const auto& o : objects) total += o.stream ? o.stream->size() : 0;
    return total;
}

std::string ToUnicodeCMap(const std::map<std::uint32_t, char32_t>& unicode, int codeBytes)
{
    std::vector<std::string> chars, ranges;
    for (auto it = unicode.begin(); it != unicode.end();) {
        // A range: consecutive codes to consecutive characters, within one
        // last byte on both sides (the CMap syntax increments only that byte).
        auto end = std::next(it);
        // A range grows only while codes and characters both step by one, neither code nor
        // character starts a new low byte, and the character stays in the BMP. Codes 0x41..0x43
        // mapped to 'A'..'C' give one range "<41> <43> <0041>"; a lone code becomes a bfchar
        // entry.
        while (end != unicode.end() && end->first == std::prev(end)->first + 1 &&
               end->second == std::prev(end)->second + 1 && (end->first & 0xFF) != 0 && end->second <= 0xFFFF &&
               (static_cast<std::uint32_t>(end->second) & 0xFF) != 0)
            ++end;
        const auto last = std::prev(end);
        if (last != it)
            ranges.push_back("<" + Hex(it->first, codeBytes) + "> <" + Hex(last->first, codeBytes) + "> <" +
                             Utf16Hex(it->second) + ">");
        else
            chars.push_back("<" + Hex(it->first, codeBytes) + "> <" + Utf16Hex(it->second) + ">");
        it = end;
    }
    // The single codespace covers every 1-byte or 2-byte code, matching codeBytes.
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<" +
        Hex(0, codeBytes) + "> <" + Hex(codeBytes == 1 ? 0xFF : 0xFFFF, codeBytes) + ">\nendcodespacerange\n";
    // At most 100 entries per block, as the CMap syntax requires.
    for (std::size_t i = 0; i < chars.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, chars.size() - i);
        out += std::to_string(n) + " beginbfchar\n";
        for (std::size_t k = i; k < i + n; ++k) out += chars[k] + "\n";
        out += "endbfchar\n";
    }
    for (std::size_t i = 0; i < ranges.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, ranges.size() - i);
        out += std::to_string(n) + " beginbfrange\n";
        for (std::size_t k = i; k < i + n; ++k) out += ranges[k] + "\n";
        out += "endbfrange\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

// Only 1-byte codes are accepted and nothing is embedded. The font is named by role and style, its
// encoding is rebuilt through /Differences, and its /ToUnicode maps every code from 32 to 255.
FontObjects MakeStandard14Font(const KnownText& text, const FontStyle& style)
{
    if (text.codeBytes != 1 || !CodesFit(text.unicode, 1)) return Refuse("a standard font takes 1-byte codes only");
    if (text.unicode.empty()) return Refuse("no codes to draw");
    FontObjects font;
    font.kind = FontKind::Standard14;
    font.baseFont = StandardFontName(style);
    // Codes the map leaves out draw nothing (.notdef) rather than the base
    // encoding's letter: from 32 on, where WinAnsi has glyphs, every code
    // is named.
    std::string differences = "[";
    std::optional<std::uint32_t> previous;
    for (const auto& [code, c] : text.unicode) {
        // Codes are ordered, so this stops at the first code of 32 or above; only codes below 32
        // are written as runs here.
        if (code >= 32) break;
        if (!previous || *previous + 1 != code) differences += (previous ? " " : "") + std::to_string(code);
        differences += " /" + GlyphName(c);
        previous = code;
    }
    // One run from 32 to 255 names all 224 codes, which is why codes the map lacks get .notdef
    // instead of the base encoding's glyph.
    differences += (previous ? " " : "") + std::string("32");
    for (std::uint32_t code = 32; code <= 255; ++code) {
        const auto it = text.unicode.find(code);
        differences += " /" + (it == text.unicode.end() ? std::string(".notdef") : GlyphName(it->second));
    }
    // Counts characters above the space that have no standard glyph name; their glyph name is left
    // to GlyphName.
    for (const auto& [code, c] : text.unicode)
        if (!StandardGlyphName(c) && c > 0x20) ++font.missing;
    differences += "]";
    // The standard font's own widths unless the lost font's survive.
    std::string widths;
    // /Widths is written only when every mapped code has a surviving width; otherwise the
    // dictionary has no widths and the standard font's own metrics apply. Codes between first and
    // last that are not mapped get 0.
    const bool allWidths = std::all_of(text.unicode.begin(), text.unicode.end(),
                                       [&](const auto& entry) { return text.widths.count(entry.first) > 0; });
    if (allWidths) {
        const std::uint32_t first = text.unicode.begin()->first, last = text.unicode.rbegin()->first;
        widths = " /FirstChar " + std::to_string(first) + " /LastChar " + std::to_string(last) + " /Widths [";
        for (std::uint32_t code = first; code <= last; ++code)
            widths += (code == first ? "" : " ") + std::to_string(text.unicode.count(code) ? WidthFor(text, code, 0) : 0);
        widths += "]";
    }
    PdfObject dict;
    dict.dictionary = "<< /Type /Font /Subtype /Type1 /BaseFont /" + font.baseFont + widths +
                      " /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences " + differences +
                      " >> /ToUnicode " + Ref(1) + " >>";
    // Index 1 is the /ToUnicode stream pushed right after the dictionary.
    dict.refersTo = {1};
    font.objects.push_back(std::move(dict));
    font.objects.push_back(FlateStream(ToUnicodeCMap(UnmappedAsUnknown(text.unicode), 1)));
    return font;
}

FontObjects MakeTrueTypeSimpleFont(const KnownText& text, const TrueTypeFont& ttf, const FontLimits&)
{
    if (text.codeBytes != 1 || !CodesFit(text.unicode, 1)) return Refuse("a simple font takes 1-byte codes only");
    if (text.unicode.empty()) return Refuse("no codes to draw");
    FontObjects font;
    std::vector<std::uint16_t> glyphs;
    SubsetCmap cmap;
    // byteCodes maps each 1-byte code to the source font's glyph, and glyphs lists those glyphs
    // for the subset. A glyph of 0 is still listed, and it counts as missing only above the space.
    for (const auto& [code, c] : text.unicode) {
        const std::uint16_t g = ttf.GlyphFor(c);
        if (g == 0 && c > 0x20) ++font.missing;
        glyphs.push_back(g);
        cmap.byteCodes[static_cast<std::uint8_t>(code)] = g;
    }
    std::string reason;
    const auto subset = MakeSubset(ttf, glyphs, cmap, reason);
    if (!subset) return Refuse("the font cannot be subset: " + reason);
    font.kind = FontKind::TrueTypeSimple;
    // The tag hashes the raw PostScript name, possibly empty, while the name after '+' uses the
    // "Embedded" fallback.
    font.baseFont = SubsetTag(ttf.PostScriptName(), glyphs) + "+" + PostScriptName(ttf);
    const std::uint32_t first = text.unicode.begin()->first, last = text.unicode.rbegin()->first;
    std::string widths = "[";
    for (std::uint32_t code = first; code <= last; ++code) {
        const auto it = text.unicode.find(code);
        // A surviving width wins; otherwise the source glyph's advance is scaled to 1000 per em.
        // Gaps in the code range get 0.
        const int w = it == text.unicode.end()
                          ? 0
                          : WidthFor(text, code, Scaled(ttf.Advance(ttf.GlyphFor(it->second)), ttf.Metrics()));
        widths += (code == first ? "" : " ") + std::to_string(w);
    }
    widths += "]";
    PdfObject dict;
    dict.dictionary = "<< /Type /Font /Subtype /TrueType /BaseFont /" + font.baseFont + " /FirstChar " +
                      std::to_string(first) + " /LastChar " + std::to_string(last) + " /Widths " + widths +
                      " /FontDescriptor " + Ref(1) + " /ToUnicode " + Ref(2) + " >>";
    dict.refersTo = {1, 2};
    PdfObject descriptor;
    descriptor.dictionary = FontDescriptor(ttf, font.baseFont, 3);
    descriptor.refersTo = {3};
    // Object order 0 font, 1 descriptor, 2 /ToUnicode, 3 font file must match Ref(1), Ref(2) and
    // the descriptor's Ref(3).
    font.objects.push_back(std::move(dict));
    font.objects.push_back(std::move(descriptor));
    font.objects.push_back(FlateStream(ToUnicodeCMap(UnmappedAsUnknown(text.unicode), 1)));
    // /Length1 is the uncompressed font size, while the stream holds the compressed bytes.
    font.objects.push_back(FlateStream(subset->bytes, "/Length1 " + std::to_string(subset->bytes.size())));
    return font;
}

FontObjects MakeType0Font(const KnownText& text, const TrueTypeFont& ttf, const FontLimits& limits)
{
    if (text.codeBytes != 2 || !CodesFit(text.unicode, 2)) return Refuse("a Type0 font here takes 2-byte codes");
    if (text.unicode.empty()) return Refuse("no codes to draw");
    if (text.unicode.size() > limits.maxCodes) return Refuse("more codes than a font maps");
    FontObjects font;
    std::vector<std::uint16_t> glyphs;
    SubsetCmap cmap;
    std::map<std::uint32_t, int> widths;
    for (const auto& [code, c] : text.unicode) {
        const std::uint16_t g = ttf.GlyphFor(c);
        if (g == 0 && c > 0x20) ++font.missing;
        glyphs.push_back(g);
        // Only found glyphs enter the subset's character map; the width is taken even for glyph 0.
        if (g) cmap.unicode[c] = g;
        widths[code] = WidthFor(text, code, Scaled(ttf.Advance(g), ttf.Metrics()));
    }
    std::string reason;
    const auto subset = MakeSubset(ttf, glyphs, cmap, reason);
    if (!subset) return Refuse("the font cannot be subset: " + reason);
    font.kind = FontKind::Type0;
    font.baseFont = SubsetTag(ttf.PostScriptName(), glyphs) + "+" + PostScriptName(ttf);
    const std::uint32_t maxCode = text.unicode.rbegin()->first;
    // Two bytes per CID from 0 to the largest code, big-endian subset glyph ids. Unused CIDs stay
    // 0, so they draw .notdef. A largest code of 0x0102 gives 2*259 = 518 bytes.
    std::string cidToGid(2 * (static_cast<std::size_t>(maxCode) + 1), '\0');
    for (const auto& [code, c] : text.unicode) {
        // The subset renumbers glyphs, so the source glyph is translated through subset->GlyphFor.
        const std::uint16_t g = subset->GlyphFor(ttf.GlyphFor(c));
        cidToGid[2 * code] = static_cast<char>(g >> 8);
        cidToGid[2 * code + 1] = static_cast<char>(g & 0xFF);
    }
    PdfObject type0;
    type0.dictionary = "<< /Type /Font /Subtype /Type0 /BaseFont /" + font.baseFont +
                       " /Encoding /Identity-H /DescendantFonts [" + Ref(1) + "] /ToUnicode " + Ref(2) + " >>";
    type0.refersTo = {1, 2};
    PdfObject cidFont;
    cidFont.dictionary = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + font.baseFont +
                         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                         Ref(3) + " /W " + WArray(widths) + " /CIDToGIDMap " + Ref(4) + " >>";
    cidFont.refersTo = {3, 4};
    PdfObject descriptor;
    descriptor.dictionary = FontDescriptor(ttf, font.baseFont, 5);
    descriptor.refersTo = {5};
    // Object order 0 Type0, 1 CIDFont, 2 /ToUnicode, 3 descriptor, 4 CIDToGIDMap, 5 font file
    // matches Ref(1) through Ref(5).
    font.objects.push_back(std::move(type0));
    font.objects.push_back(std::move(cidFont));
    // Unlike the 1-byte fonts, this map is not padded with U+FFFD; only the codes used are listed.
    font.objects.push_back(FlateStream(ToUnicodeCMap(text.unicode, 2)));
    font.objects.push_back(std::move(descriptor));
    font.objects.push_back(FlateStream(cidToGid));
    font.objects.push_back(FlateStream(subset->bytes, "/Length1 " + std::to_string(subset->bytes.size())));
    return font;
}

FontObjects DrawKnownText(const KnownText& text, const FontStyle& style, FontLibrary& library, const FontLimits& limits)
{
    if (text.codeBytes != 1 && text.codeBytes != 2) return Refuse("codes of 1 or 2 bytes only");
    if (text.unicode.empty()) return Refuse("no codes to draw");
    if (!CodesFit(text.unicode, text.codeBytes)) return Refuse("a code larger than its byte count allows");
    std::set<char32_t> characters;
    for (const auto& [code, c] : text.unicode) characters.insert(c);
    // With 1-byte codes, text whose every character has a standard glyph name goes straight to a
    // standard font with nothing embedded. Otherwise an installed font is tried, and the standard
    // font is the fallback when none is found or the subset is refused.
    if (text.codeBytes == 1) {
        const bool standard = std::all_of(characters.begin(), characters.end(),
                                          [](char32_t c) { return StandardGlyphName(c).has_value(); });
        if (!standard) {
            const ChosenFont chosen = library.Choose(style, characters);
            if (chosen.font) {
                FontObjects font = MakeTrueTypeSimpleFont(text, *chosen.font, limits);
                font.family = chosen.family;
                if (font.kind != FontKind::None) return font;
            }
        }
        return MakeStandard14Font(text, style);
    }
    // 2-byte codes have no standard-font fallback, so an installed font is required.
    const ChosenFont chosen = library.Choose(style, characters);
    if (!chosen.font) return Refuse("no free font installed to draw 2-byte codes (Liberation, DejaVu or Noto)");
    FontObjects font = MakeType0Font(text, *chosen.font, limits);
    font.family = chosen.family;
    return font;
}

// Builds a minimal TrueType program: glyph 0 is an empty .notdef, and glyph i+1 is a rectangular
// frame of advance widths[i], height 680, with 6% side bearings. Width 500 gives x0 = 30, x1 =
// 470, stroke min(30, 110) = 30.
std::string MakeBoxFontProgram(const std::vector<int>& widths)
{
    auto put16 = [](std::string& s, int v) {
        s.push_back(static_cast<char>((v >> 8) & 0xFF));
        s.push_back(static_cast<char>(v & 0xFF));
    };
    auto put32 = [&](std::string& s, std::uint32_t v) {
        put16(s, static_cast<int>(v >> 16));
        put16(s, static_cast<int>(v & 0xFFFF));
    };
    constexpr int kTop = 680, kStroke = 30;
    std::string glyf, loca, hmtx;
    int maxWidth = 0, maxX = 0;
    put32(loca, 0);
    put32(loca, 0);
    put16(hmtx, 0);  // .notdef: empty, no advance
    put16(hmtx, 0);
    for (const int width : widths) {
        const int w = std::clamp(width, 0, 5000);
        maxWidth = std::max(maxWidth, w);
        const int x0 = w * 6 / 100, x1 = w - x0;
        put16(hmtx, w);
        put16(hmtx, x0);
        // A glyph narrower than 8 units gets no outline; its loca entry repeats the previous
        // offset, so it is empty but keeps its advance.
        if (x1 - x0 >= 4 * 2) {
            const int t = std::min(kStroke, (x1 - x0) / 4);
            maxX = std::max(maxX, x1);
            // Outer contour clockwise, inner one counter-clockwise: a frame.
            const int xs[8] = {x0, x0, x1, x1, x0 + t, x1 - t, x1 - t, x0 + t};
            const int ys[8] = {0, kTop, kTop, 0, t, t, kTop - t, kTop - t};
            std::string g;
            // Header fields: 2 contours, bounding box, last points 3 and 7, and no instructions.
            put16(g, 2);
            put16(g, x0);
            put16(g, 0);
            put16(g, x1);
            put16(g, kTop);
            put16(g, 3);
            put16(g, 7);
            put16(g, 0);  // no instructions
            // Flag 0x01 sets on-curve with neither short-vector nor same bits, so every coordinate
            // is a 16-bit delta.
            g.append(8, '\x01');  // on-curve points, 16-bit deltas
            // Coordinates are deltas from the previous point, starting from 0.
            for (int i = 0, prev = 0; i < 8; prev = xs[i++]) put16(g, xs[i] - prev);
            for (int i = 0, prev = 0; i < 8; prev = ys[i++]) put16(g, ys[i] - prev);
            glyf += g;
        }
        put32(loca, static_cast<std::uint32_t>(glyf.size()));
    }
    // The glyph count includes .notdef, so it is one more than the number of widths.
    const int count = static_cast<int>(widths.size()) + 1;
    std::map<std::string, std::string> tables;
    std::string head;
    // Fields: version, revision, checksum adjustment 0, magic number, flags, and 1000 units per
    // em, so widths need no scaling.
    put32(head, 0x00010000);
    put32(head, 0x00010000);
    put32(head, 0);
    put32(head, 0x5F0F3CF5);
    put16(head, 0x000B);
    put16(head, 1000);
    head.append(16, '\0');  // created, modified
    // The bounding box runs from 0,0 to the widest frame and the frame top.
    put16(head, 0);
    put16(head, 0);
    put16(head, maxX);
    put16(head, kTop);
    put16(head, 0);  // macStyle
    put16(head, 8);  // lowestRecPPEM
    // Direction hint 2, index format 1 (matching the 32-bit loca entries written above), and glyph
    // data format 0.
    put16(head, 2);
    put16(head, 1);  // long loca
    put16(head, 0);
    tables["head"] = head;
    std::string hhea;
    put32(hhea, 0x00010000);
    // The ascender 800 and descender -200 are the same values the descriptor states; -200 is
    // masked to its 16-bit two's complement.
    put16(hhea, 800);
    put16(hhea, -200 & 0xFFFF);
    put16(hhea, 0);
    put16(hhea, maxWidth);
    put16(hhea, 0);
    put16(hhea, 0);
    put16(hhea, maxX);
    put16(hhea, 1);
    put16(hhea, 0);
    put16(hhea, 0);
    hhea.append(8, '\0');
    put16(hhea, 0);
    // Every glyph has its own hmtx entry, so the number of metrics equals the glyph count.
    put16(hhea, count);
    tables["hhea"] = hhea;
    std::string maxp;
    put32(maxp, 0x00010000);
    // The limits match the frame glyph's 8 points and 2 contours.
    put16(maxp, count);
    put16(maxp, 8);  // points
    put16(maxp, 2);  // contours
    put16(maxp, 0);
    put16(maxp, 0);
    put16(maxp, 2);  // zones
    maxp.append(16, '\0');
    tables["maxp"] = maxp;
    tables["hmtx"] = hmtx;
    tables["loca"] = loca;
    tables["glyf"] = glyf;
    // Glyphs are reached only through the CIDToGIDMap, so the character map is built from an empty
    // mapping.
    tables["cmap"] = BuildCmapFormat4({}, {{3, 1}});
    std::string post(32, '\0');
    // Byte 1 set to 3 makes the version 0x00030000, which carries no glyph names.
    post[1] = 3;  // format 3: no glyph names
    tables["post"] = post;
    const std::string psName = "KaveroTextBoxes";
    std::string name;
    put16(name, 0);
    put16(name, 1);
    // 18 is the 6-byte header plus one 12-byte record. The record is platform 3, encoding 1,
    // language 0x409, name id 6 (the PostScript name), with the UTF-16BE string at offset 0.
    put16(name, 18);
    put16(name, 3);
    put16(name, 1);
    put16(name, 0x409);
    put16(name, 6);
    put16(name, static_cast<int>(2 * psName.size()));
    put16(name, 0);
    for (const char c : psName) put16(name, c);
    tables["name"] = name;
    return AssembleSfnt(tables);
}

// Text whose characters are unknown is drawn as grey boxes of the right width. Widths are grouped
// in 50-unit buckets so there are few glyphs: widths 500, 510 and 620 give buckets 500, 500 and
// 600, which is two glyphs.
FontObjects MakeUnknownTextFont(const UnknownText& text, const FontLimits& limits)
{
    if (text.codeBytes != 1 && text.codeBytes != 2) return Refuse("codes of 1 or 2 bytes only");
    if (text.codes.empty()) return Refuse("no codes to mark");
    if (text.codes.size() > limits.maxCodes) return Refuse("more codes than a font maps");
    const std::uint32_t maxCode = *text.codes.rbegin();
    if (maxCode > (text.codeBytes == 1 ? 0xFFu : 0xFFFFu)) return Refuse("a code larger than its byte count allows");
    // A code without a width uses defaultWidth; non-finite values become 0 and others are clamped
    // to 0..5000.
    auto widthOf = [&](std::uint32_t code) {
        const auto it = text.widths.find(code);
        const double w = it == text.widths.end() ? text.defaultWidth : it->second;
        return std::isfinite(w) ? std::clamp(w, 0.0, 5000.0) : 0.0;
    };
    std::set<int> buckets;
    for (const std::uint32_t code : text.codes) buckets.insert(Bucket(widthOf(code)));
    // Without a /ToUnicode, readers take the codes themselves for characters
    // (a Type3 code 0x48 reads as "H", a CID as its number): each code is
    // said to be the replacement character instead, so that no letter is
    // invented.
    std::map<std::uint32_t, char32_t> replacement;
    for (const std::uint32_t code : text.codes) replacement[code] = 0xFFFD;
    FontObjects font;
    if (text.codeBytes == 1) {
        font.kind = FontKind::UnknownType3;
        const std::uint32_t first = *text.codes.begin();
        std::string procs, differences = "[", widths = "[";
        std::map<int, std::size_t> procObject;
        // Procedure objects are numbered from index 1 in ascending bucket order. The /ToUnicode
        // takes the index after the last one: buckets {500, 600} give /box500 {#1}, /box600 {#2}
        // and /ToUnicode {#3}.
        std::size_t next = 1;
        for (const int b : buckets) {
            procObject[b] = next;
            procs += " /box" + std::to_string(b) + " " + Ref(next++);
        }
        std::optional<std::uint32_t> previous;
        for (const std::uint32_t code : text.codes) {
            if (!previous || *previous + 1 != code) differences += (previous ? " " : "") + std::to_string(code);
            differences += " /box" + std::to_string(Bucket(widthOf(code)));
            previous = code;
        }
        for (std::uint32_t code = first; code <= maxCode; ++code)
            widths += (code == first ? "" : " ") + Number(text.codes.count(code) ? std::round(widthOf(code)) : 0);
        PdfObject dict;
        // The closing brackets of differences and widths are added here, inside the dictionary
        // text.
        dict.dictionary = "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 " + std::to_string(*buckets.rbegin()) +
                          " 680] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs <<" + procs +
                          " >> /Encoding << /Type /Encoding /Differences " + differences + "] >> /FirstChar " +
                          std::to_string(first) + " /LastChar " + std::to_string(maxCode) + " /Widths " + widths +
                          "] /Resources << >> /ToUnicode " + Ref(next) + " >>";
        for (const auto& [b, k] : procObject) dict.refersTo.push_back(k);
        dict.refersTo.push_back(next);
        font.objects.push_back(std::move(dict));
        // Map order matches the numbering loop, so each procedure lands at the index its Ref
        // named.
        for (const auto& [b, k] : procObject) {
            // d0: the glyph sets its own colour, a light grey.
            std::string proc = std::to_string(b) + " 0 d0";
            const int x0 = b * 6 / 100;
            if (b - 2 * x0 > 0) proc += "\n0.85 g\n" + std::to_string(x0) + " 0 " + std::to_string(b - 2 * x0) + " 680 re\nf";
            font.objects.push_back(FlateStream(proc + "\n"));
        }
        font.objects.push_back(FlateStream(ToUnicodeCMap(replacement, 1)));
        return font;
    }
    font.kind = FontKind::UnknownType0;
    font.baseFont = "KaveroTextBoxes";
    std::vector<int> glyphWidths(buckets.begin(), buckets.end());
    std::map<int, std::uint16_t> glyphOf;
    // Glyph ids 1..n follow ascending bucket order, the same order MakeBoxFontProgram gives its
    // glyphs.
    for (std::size_t i = 0; i < glyphWidths.size(); ++i) glyphOf[glyphWidths[i]] = static_cast<std::uint16_t>(i + 1);
    std::string cidToGid(2 * (static_cast<std::size_t>(maxCode) + 1), '\0');
    std::map<std::uint32_t, int> widths;
    for (const std::uint32_t code : text.codes) {
        const std::uint16_t g = glyphOf[Bucket(widthOf(code))];
        cidToGid[2 * code] = static_cast<char>(g >> 8);
        cidToGid[2 * code + 1] = static_cast<char>(g & 0xFF);
        // Only codes with their own width go into /W; the rest take /DW, so the entry is left out
        // when it would be empty.
        if (text.widths.count(code)) widths[code] = static_cast<int>(std::lround(widthOf(code)));
    }
    const std::string program = MakeBoxFontProgram(glyphWidths);
    PdfObject type0;
    type0.dictionary = "<< /Type /Font /Subtype /Type0 /BaseFont /" + font.baseFont +
                       " /Encoding /Identity-H /DescendantFonts [" + Ref(1) + "] /ToUnicode " + Ref(5) + " >>";
    type0.refersTo = {1, 5};
    PdfObject cidFont;
    cidFont.dictionary = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + font.baseFont +
                         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                         Ref(2) + " /DW " + std::to_string(std::lround(std::clamp(text.defaultWidth, 0.0, 5000.0))) +
                         (widths.empty() ? std::string() : " /W " + WArray(widths)) + " /CIDToGIDMap " + Ref(3) + " >>";
    cidFont.refersTo = {2, 3};
    PdfObject descriptor;
    descriptor.dictionary = "<< /Type /FontDescriptor /FontName /" + font.baseFont +
                            " /Flags 4 /FontBBox [0 0 " + std::to_string(*buckets.rbegin()) +
                            " 680] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 680 /StemV 30 /FontFile2 " +
                            Ref(4) + " >>";
    descriptor.refersTo = {4};
    // Object order 0 Type0, 1 CIDFont, 2 descriptor, 3 CIDToGIDMap, 4 program, 5 /ToUnicode
    // matches the Refs used above.
    font.objects.push_back(std::move(type0));
    font.objects.push_back(std::move(cidFont));
    font.objects.push_back(std::move(descriptor));
    font.objects.push_back(FlateStream(cidToGid));
    font.objects.push_back(FlateStream(program, "/Length1 " + std::to_string(program.size())));
    font.objects.push_back(FlateStream(ToUnicodeCMap(replacement, 2)));
    return font;
}

// Replaces each "{#k}" with its object's number: with numbers {12, 13, 14}, "{#2}" becomes "14 0
// R", and an index past the end becomes null. Scanning stops at the first "{#" with no closing
// brace, and the rest is copied unchanged.
std::string ResolveReferences(const std::string& dictionary, const std::vector<int>& numbers)
{
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t open = dictionary.find("{#", at);
        const std::size_t close = open == std::string::npos ? open : dictionary.find('}', open);
        if (close == std::string::npos) break;
        out.append(dictionary, at, open - at);
        const std::size_t k = std::stoul(dictionary.substr(open + 2, close - open - 2));
        out += k < numbers.size() ? std::to_string(numbers[k]) + " 0 R" : std::string("null");
        at = close + 1;
    }
    out.append(dictionary, at);
    return out;
}

// Gives the objects consecutive numbers from firstNumber in list order, so three objects from 40
// are 40, 41 and 42.
std::string NumberedObjects(const FontObjects& font, int firstNumber)
{
    std::vector<int> numbers;
    for (std::size_t i = 0; i < font.objects.size(); ++i) numbers.push_back(firstNumber + static_cast<int>(i));
    std::string out;
    for (std::size_t i = 0; i < font.objects.size(); ++i) {
        const PdfObject& o = font.objects[i];
        std::string dict = ResolveReferences(o.dictionary, numbers);
        out += std::to_string(numbers[i]) + " 0 obj\n";
        if (o.stream) {
            // /Length is spliced in by dropping the dictionary's leading "<<", which requires
            // every stream dictionary to start with "<<", as FlateStream's do.
            out += "<< /Length " + std::to_string(o.stream->size()) + dict.substr(2) + "\nstream\n" + *o.stream +
                   "\nendstream\nendobj\n";
        } else {
            out += dict + "\nendobj\n";
        }
    }
    return out;
}

}  // namespace kavero::fonts
