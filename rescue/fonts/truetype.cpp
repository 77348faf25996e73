// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/fonts/truetype.h"

#include <algorithm>
#include <set>

namespace kavero::fonts {

namespace {

// Big-endian reads that say whether the bytes were there.
bool U16(std::string_view b, std::size_t at, std::uint16_t& out)
{
    // Written as two comparisons so that an at past the end cannot make b.size() - at wrap around;
    // U32 below guards its four bytes the same way.
    if (at > b.size() || b.size() - at < 2) return false;
    out = static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
    return true;
}

bool U32(std::string_view b, std::size_t at, std::uint32_t& out)
{
    if (at > b.size() || b.size() - at < 4) return false;
    out = (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
          (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
          (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
          static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
    return true;
}

// For fields the caller can do without: a missing value gives the fallback (0 unless one is
// passed), and S16Or reads the same two bytes as signed.
std::uint16_t U16Or(std::string_view b, std::size_t at, std::uint16_t fallback = 0)
{
    std::uint16_t v;
    return U16(b, at, v) ? v : fallback;
}

std::int16_t S16Or(std::string_view b, std::size_t at, std::int16_t fallback = 0)
{
    std::uint16_t v;
    return U16(b, at, v) ? static_cast<std::int16_t>(v) : fallback;
}

// PutU16 and PutU32 append big-endian values, while SetU16 and SetU32 below overwrite bytes in
// place, which must already exist.
void PutU16(std::string& s, std::uint16_t v)
{
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xFF));
}

void PutU32(std::string& s, std::uint32_t v)
{
    PutU16(s, static_cast<std::uint16_t>(v >> 16));
    PutU16(s, static_cast<std::uint16_t>(v & 0xFFFF));
}

void SetU16(std::string& s, std::size_t at, std::uint16_t v)
{
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v & 0xFF);
}

void SetU32(std::string& s, std::size_t at, std::uint32_t v)
{
    SetU16(s, at, static_cast<std::uint16_t>(v >> 16));
    SetU16(s, at + 2, static_cast<std::uint16_t>(v & 0xFFFF));
}

// Composite glyph flags.
constexpr std::uint16_t kArgsAreWords = 0x0001;
constexpr std::uint16_t kHaveScale = 0x0008;
constexpr std::uint16_t kMoreComponents = 0x0020;
constexpr std::uint16_t kHaveXYScale = 0x0040;
constexpr std::uint16_t kHaveTwoByTwo = 0x0080;
constexpr std::uint16_t kHaveInstructions = 0x0100;

// Walks a composite glyph's components: calls visit(offset of the flags,
// glyph index) for each. The offset just past the last component, or 0
// when the data runs out or holds more components than allowed.
template <typename Visit>
std::size_t WalkComponents(std::string_view data, int maxComponents, Visit&& visit)
{
    // Components start after the 10-byte glyph header (contour count and bounding box). Each is
    // flags, a glyph index, two arguments of 2 or 4 bytes, then 0, 2, 4 or 8 bytes of scale. A
    // real end is at least 16, so 0 cannot be mistaken for one.
    std::size_t at = 10;
    for (int n = 0; n < maxComponents; ++n) {
        std::uint16_t flags, glyph;
        if (!U16(data, at, flags) || !U16(data, at + 2, glyph)) return 0;
        visit(at, glyph);
        at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
        if (flags & kHaveScale) at += 2;
        else if (flags & kHaveXYScale) at += 4;
        else if (flags & kHaveTwoByTwo) at += 8;
        // A component that ends past the data is malformed, so any offset returned lies within
        // data.
        if (at > data.size()) return 0;
        // Without kMoreComponents this was the last component; any instruction bytes after it are
        // not counted in the returned offset.
        if (!(flags & kMoreComponents)) return at;
    }
    // The limit was reached while kMoreComponents was still set.
    return 0;
}

// A glyph without its hinting instructions: PDF viewers draw unhinted, and
// instructions are a third to a half of a hinted font's glyph data. The
// glyph's data was checked (Components) before.
std::string WithoutInstructions(std::string data, int maxComponents)
{
    // Shorter than a glyph header, which covers an empty glyph: returned unchanged.
    if (data.size() < 10) return data;
    const auto contours = static_cast<std::int16_t>(U16Or(data, 0));
    if (contours >= 0) {
        // Simple glyph: endPtsOfContours (2 bytes per contour) follows the header, then
        // instructionLength. With 3 contours the length sits at 16 and the instructions start at
        // 18.
        const std::size_t lengthAt = 10 + 2 * static_cast<std::size_t>(contours);
        std::uint16_t length;
        // If the recorded length runs past the data, the glyph is kept as it was.
        if (!U16(data, lengthAt, length) || lengthAt + 2 + length > data.size()) return data;
        // The flags and coordinates shift down; no offsets into them are stored, so nothing else
        // needs adjusting.
        data.erase(lengthAt + 2, length);
        SetU16(data, lengthAt, 0);
        return data;
    }
    std::size_t lastFlags = 0;
    // Composite glyph: the walk records the offset of the last component's flags, the only ones
    // that may carry kHaveInstructions.
    const std::size_t end = WalkComponents(data, maxComponents, [&](std::size_t at, std::uint16_t) { lastFlags = at; });
    if (end == 0) return data;
    // Clearing that flag and cutting the data at the end of the components drops the instruction
    // length and its bytes together.
    SetU16(data, lastFlags, static_cast<std::uint16_t>(U16Or(data, lastFlags) & ~kHaveInstructions));
    data.resize(end);
    return data;
}

}  // namespace

// Checks the sfnt header, the table directory and every field that Advance, GlyphData and the cmap
// lookups later read without checking sizes again; reason receives the first failure found.
std::optional<TrueTypeFont> TrueTypeFont::Parse(std::string bytes, std::string& reason, const TrueTypeLimits& limits)
{
    TrueTypeFont font;
    font.m_limits = limits;
    if (bytes.size() > limits.maxFileBytes) {
        reason = "font file larger than " + std::to_string(limits.maxFileBytes) + " bytes";
        return std::nullopt;
    }
    // The tables are stored as views into m_bytes, so the bytes are moved in before any view is
    // taken.
    font.m_bytes = std::move(bytes);
    const std::string_view b = font.m_bytes;
    std::uint32_t version;
    std::uint16_t numTables;
    if (!U32(b, 0, version) || !U16(b, 4, numTables)) {
        reason = "too short for a font file";
        return std::nullopt;
    }
    if (version == 0x4F54544F) {  // 'OTTO'
        reason = "CFF outlines, not TrueType";
        return std::nullopt;
    }
    if (version == 0x74746366) {  // 'ttcf'
        reason = "a font collection, not a single font";
        return std::nullopt;
    }
    if (version != 0x00010000 && version != 0x74727565) {  // 'true'
        reason = "not a TrueType font";
        return std::nullopt;
    }
    if (numTables == 0 || numTables > limits.maxTables) {
        reason = "table count " + std::to_string(numTables) + " out of range";
        return std::nullopt;
    }
    for (std::uint16_t i = 0; i < numTables; ++i) {
        // Each 16-byte directory record follows the 12-byte header: tag, checksum, offset, length.
        // The checksum is not verified.
        const std::size_t rec = 12 + 16 * static_cast<std::size_t>(i);
        std::uint32_t offset, length;
        if (rec + 16 > b.size() || !U32(b, rec + 8, offset) || !U32(b, rec + 12, length)) {
            reason = "table directory past the end of the file";
            return std::nullopt;
        }
        const std::string tag(b.substr(rec, 4));
        // Compared as length > size - offset so that offset + length cannot wrap.
        if (offset > b.size() || length > b.size() - offset) {
            reason = "table " + tag + " past the end of the file";
            return std::nullopt;
        }
        // When a tag appears twice, emplace keeps the first record.
        font.m_tables.emplace(tag, b.substr(offset, length));
    }
    for (const char* required : {"head", "hhea", "maxp", "hmtx", "loca", "glyf", "cmap"}) {
        if (!font.m_tables.count(std::string_view(required))) {
            reason = std::string("no ") + required + " table";
            return std::nullopt;
        }
    }

    const std::string_view head = font.Table("head");
    // 54 bytes is the whole head table and covers every field read here; the last is
    // indexToLocFormat at 50.
    if (head.size() < 54) {
        reason = "head table too short";
        return std::nullopt;
    }
    FontMetrics& m = font.m_metrics;
    m.unitsPerEm = U16Or(head, 18);
    if (m.unitsPerEm < 16 || m.unitsPerEm > 16384) {
        reason = "unitsPerEm " + std::to_string(m.unitsPerEm) + " out of range";
        return std::nullopt;
    }
    m.xMin = S16Or(head, 36);
    m.yMin = S16Or(head, 38);
    m.xMax = S16Or(head, 40);
    m.yMax = S16Or(head, 42);
    // Bit 0 of macStyle is bold and bit 1 italic. OS/2's fsSelection below can add either, never
    // clear them.
    const std::uint16_t macStyle = U16Or(head, 44);
    m.bold = macStyle & 1;
    m.italic = macStyle & 2;
    const std::int16_t locFormat = S16Or(head, 50);
    if (locFormat != 0 && locFormat != 1) {
        reason = "unknown loca format";
        return std::nullopt;
    }
    font.m_longLoca = locFormat == 1;

    const std::string_view maxp = font.Table("maxp");
    if (maxp.size() < 6 || U16Or(maxp, 4) == 0) {
        reason = "maxp table too short or without glyphs";
        return std::nullopt;
    }
    font.m_numGlyphs = U16Or(maxp, 4);

    const std::string_view hhea = font.Table("hhea");
    if (hhea.size() < 36) {
        reason = "hhea table too short";
        return std::nullopt;
    }
    m.ascent = S16Or(hhea, 4);
    m.descent = S16Or(hhea, 6);
    font.m_numHMetrics = U16Or(hhea, 34);
    // numHMetrics must be nonzero and at most numGlyphs, and hmtx must hold that many 4-byte
    // records: Advance depends on all three.
    if (font.m_numHMetrics == 0 || font.m_numHMetrics > font.m_numGlyphs ||
        font.Table("hmtx").size() / 4 < font.m_numHMetrics) {
        reason = "hmtx table shorter than hhea says";
        return std::nullopt;
    }
    const std::size_t locaEntry = font.m_longLoca ? 4 : 2;
    // loca needs one offset per glyph plus one past the last, so GlyphData can read entry glyph +
    // 1 for any glyph below numGlyphs.
    if (font.Table("loca").size() / locaEntry < static_cast<std::size_t>(font.m_numGlyphs) + 1) {
        reason = "loca table shorter than the glyph count";
        return std::nullopt;
    }

    // Defaults for a font without an OS/2 table of version 2 or later.
    m.capHeight = m.ascent;
    m.xHeight = static_cast<std::int16_t>(m.ascent / 2);
    // 78 bytes reach sTypoDescender at 70. sxHeight and sCapHeight, at 86 and 88, exist only from
    // version 2, hence the second check.
    if (const std::string_view os2 = font.Table("OS/2"); os2.size() >= 78) {
        m.weightClass = U16Or(os2, 4, 400);
        // The class byte of sFamilyClass; the values 1 to 5 and 7 are counted as serif.
        const int familyClass = static_cast<unsigned char>(os2[30]);
        m.serif = (familyClass >= 1 && familyClass <= 5) || familyClass == 7;
        const std::uint16_t fsSelection = U16Or(os2, 62);
        m.italic = m.italic || (fsSelection & 1);
        m.bold = m.bold || (fsSelection & 0x20);
        // The typo metrics stand in only when hhea gives neither an ascent nor a descent.
        if (m.ascent == 0 && m.descent == 0) {
            m.ascent = S16Or(os2, 68);
            m.descent = S16Or(os2, 70);
        }
        if (U16Or(os2, 0) >= 2 && os2.size() >= 96) {
            m.xHeight = S16Or(os2, 86);
            m.capHeight = S16Or(os2, 88);
        }
    }
    // italicAngle is 16.16 fixed point: 0xFFF40000 reads as -786432 and gives -12.0. A nonzero
    // isFixedPitch at 12 marks the font monospaced.
    if (const std::string_view post = font.Table("post"); post.size() >= 32) {
        std::uint32_t angle = 0, fixed = 0;
        U32(post, 4, angle);
        U32(post, 12, fixed);
        m.italicAngle = static_cast<std::int32_t>(angle) / 65536.0;
        m.fixedPitch = fixed != 0;
    }
    // Takes name ID 6, keeping only letters, digits, '-' and '_', at most 63 of them. A Unicode or
    // Windows record is UTF-16BE, so only characters whose high byte is zero are kept. The first
    // such record that yields anything wins; otherwise the first Mac record's name is used.
    if (const std::string_view name = font.Table("name"); name.size() >= 6) {
        const std::uint16_t count = U16Or(name, 2), storage = U16Or(name, 4);
        std::string fromMac;
        // 4096 caps the number of records walked, whatever count claims.
        for (std::uint16_t i = 0; i < count && i < 4096; ++i) {
            const std::size_t rec = 6 + 12 * static_cast<std::size_t>(i);
            std::uint16_t platform, encoding, nameId, length, offset;
            if (!U16(name, rec, platform) || !U16(name, rec + 2, encoding) || !U16(name, rec + 6, nameId) ||
                !U16(name, rec + 8, length) || !U16(name, rec + 10, offset))
                break;
            if (nameId != 6) continue;
            // String offsets count from the storage area, not from the start of the table.
            const std::size_t at = static_cast<std::size_t>(storage) + offset;
            if (at > name.size() || length > name.size() - at) continue;
            const std::string_view text = name.substr(at, length);
            std::string ascii;
            const bool wide = platform == 3 || platform == 0;
            for (std::size_t k = wide ? 1 : 0; k < text.size(); k += wide ? 2 : 1) {
                const char c = text[k];
                if (wide && text[k - 1] != 0) continue;
                if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
                    ascii.push_back(c);
            }
            if (ascii.size() > 63) ascii.resize(63);
            if (wide && !ascii.empty()) {
                font.m_postScriptName = ascii;
                break;
            }
            if (!wide && fromMac.empty()) fromMac = ascii;
        }
        if (font.m_postScriptName.empty()) font.m_postScriptName = fromMac;
    }
    if (!font.ParseCmap(reason)) return std::nullopt;
    return font;
}

bool TrueTypeFont::ParseCmap(std::string& reason)
{
    const std::string_view cmap = Table("cmap");
    std::uint16_t count;
    if (!U16(cmap, 2, count)) {
        reason = "cmap table too short";
        return false;
    }
    // The first Unicode format 4 (3,1 or platform 0) and the first Unicode format 12 (3,10 or
    // platform 0) are kept as views. A Windows symbol (3,0) format 4 is used only when neither was
    // found.
    std::string_view symbol4;
    for (std::uint16_t i = 0; i < count && i < m_limits.maxCmapSubtables; ++i) {
        const std::size_t rec = 4 + 8 * static_cast<std::size_t>(i);
        std::uint16_t platform, encoding, format;
        std::uint32_t offset;
        if (!U16(cmap, rec, platform) || !U16(cmap, rec + 2, encoding) || !U32(cmap, rec + 4, offset)) break;
        // A record whose offset lies past the table is skipped, not treated as fatal.
        if (!U16(cmap, offset, format)) continue;
        const std::string_view rest = cmap.substr(offset);
        if (format == 4) {
            // Big fonts overflow the 16-bit length; what the table holds bounds it.
            std::uint16_t segX2;
            if (!U16(rest, 6, segX2) || segX2 == 0 || segX2 % 2) continue;
            // The 14-byte header, four arrays of segX2 bytes and the 2-byte reservedPad make 16 +
            // 4 * segX2; 10 segments (segX2 20) need 96 bytes. Because the length field is
            // ignored, rest keeps the whole remaining table.
            const std::size_t needed = 16 + 4 * static_cast<std::size_t>(segX2);
            if (rest.size() < needed) continue;
            const bool unicode = (platform == 3 && encoding == 1) || platform == 0;
            if (unicode && m_cmap4.empty()) m_cmap4 = rest;
            if (platform == 3 && encoding == 0 && symbol4.empty()) symbol4 = rest;
        } else if (format == 12) {
            std::uint32_t length, groups;
            if (!U32(rest, 4, length) || !U32(rest, 12, groups)) continue;
            // groups is bounded by length and by maxCmapGroups, so LookupFormat12 can derive the
            // group count from the size of the view.
            if (length > rest.size() || length < 16 || groups > (length - 16) / 12 || groups > m_limits.maxCmapGroups)
                continue;
            const bool unicode = (platform == 3 && encoding == 10) || platform == 0;
            if (unicode && m_cmap12.empty()) m_cmap12 = rest.substr(0, length);
        }
    }
    if (m_cmap4.empty() && m_cmap12.empty()) {
        if (symbol4.empty()) {
            reason = "no usable cmap subtable (format 4 or 12)";
            return false;
        }
        m_cmap4 = symbol4;
        // m_symbolCmap makes GlyphFor look byte codes up in the 0xF000 range first.
        m_symbolCmap = true;
    }
    return true;
}

std::uint16_t TrueTypeFont::LookupFormat4(std::string_view sub, std::uint32_t cp) const
{
    if (cp > 0xFFFF) return 0;
    const std::size_t segCount = U16Or(sub, 6) / 2;
    // Offsets of the four parallel arrays; starts skips the 2-byte reservedPad that follows the
    // end codes.
    const std::size_t ends = 14, starts = ends + 2 * segCount + 2, deltas = starts + 2 * segCount,
                      ranges = deltas + 2 * segCount;
    // Segments are sorted by end code: the first whose end reaches cp decides.
    std::size_t lo = 0, hi = segCount;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (U16Or(sub, ends + 2 * mid) < cp) lo = mid + 1;
        else hi = mid;
    }
    // No segment ends at or after cp, so cp is unmapped.
    if (lo >= segCount) return 0;
    const std::uint16_t start = U16Or(sub, starts + 2 * lo);
    // cp falls in a gap before this segment.
    if (start > cp) return 0;
    const std::uint16_t delta = U16Or(sub, deltas + 2 * lo);
    const std::uint16_t rangeOffset = U16Or(sub, ranges + 2 * lo);
    std::uint16_t glyph;
    if (rangeOffset == 0) {
        // The addition wraps mod 65536: cp 0x41 with delta 0xFFE3 gives glyph 36.
        glyph = static_cast<std::uint16_t>(cp + delta);
    } else {
        // idRangeOffset counts bytes from its own entry, hence ranges + 2 * lo in the address. A
        // stored glyph of 0 means unmapped and gets no delta.
        const std::size_t at = ranges + 2 * lo + rangeOffset + 2 * (cp - start);
        std::uint16_t value;
        if (!U16(sub, at, value) || value == 0) return 0;
        glyph = static_cast<std::uint16_t>(value + delta);
    }
    // A glyph number the font lacks becomes 0, .notdef.
    return glyph < m_numGlyphs ? glyph : 0;
}

std::uint16_t TrueTypeFont::LookupFormat12(std::string_view sub, std::uint32_t cp) const
{
    // Each group is a start code, an end code and a first glyph, 12 bytes in all after a 16-byte
    // header; ParseCmap already cut sub to the table's length.
    const std::uint32_t groups = (sub.size() - 16) / 12;
    std::uint32_t lo = 0, hi = groups;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        std::uint32_t end = 0;
        U32(sub, 16 + 12 * static_cast<std::size_t>(mid) + 4, end);
        // Finds the first group whose end reaches cp, as the format 4 search does.
        if (end < cp) lo = mid + 1;
        else hi = mid;
    }
    if (lo >= groups) return 0;
    std::uint32_t start = 0, first = 0;
    U32(sub, 16 + 12 * static_cast<std::size_t>(lo), start);
    U32(sub, 16 + 12 * static_cast<std::size_t>(lo) + 8, first);
    if (start > cp) return 0;
    // Widened so that first + (cp - start) cannot wrap before the range check: start 0x20, first 3
    // and cp 0x41 give glyph 36.
    const std::uint64_t glyph = static_cast<std::uint64_t>(first) + (cp - start);
    return glyph < m_numGlyphs ? static_cast<std::uint16_t>(glyph) : 0;
}

std::uint16_t TrueTypeFont::GlyphFor(char32_t codePoint) const
{
    const auto cp = static_cast<std::uint32_t>(codePoint);
    // With the symbol cmap only byte codes map: code 0x41 is tried first as 0xF041, then as 0x41.
    if (m_symbolCmap) {
        if (cp > 0xFF) return 0;
        const std::uint16_t g = LookupFormat4(m_cmap4, 0xF000 + cp);
        return g ? g : LookupFormat4(m_cmap4, cp);
    }
    // A format 12 subtable, when there is one, covers every plane and is preferred to format 4.
    if (!m_cmap12.empty()) return LookupFormat12(m_cmap12, cp);
    return LookupFormat4(m_cmap4, cp);
}

std::uint16_t TrueTypeFont::Advance(std::uint16_t glyph) const
{
    if (glyph >= m_numGlyphs) return 0;
    // Glyphs past the last long metric share its advance: with 3 metrics, glyph 10 reads record 2
    // at byte 8. A glyph the font lacks gets 0.
    const std::uint16_t index = std::min<std::uint16_t>(glyph, static_cast<std::uint16_t>(m_numHMetrics - 1));
    return U16Or(Table("hmtx"), 4 * static_cast<std::size_t>(index));
}

std::string_view TrueTypeFont::Table(std::string_view tag) const
{
    const auto it = m_tables.find(tag);
    return it == m_tables.end() ? std::string_view() : it->second;
}

std::optional<std::string_view> TrueTypeFont::GlyphData(std::uint16_t glyph) const
{
    if (glyph >= m_numGlyphs) return std::nullopt;
    const std::string_view loca = Table("loca"), glyf = Table("glyf");
    std::size_t start, end;
    // Long loca holds byte offsets and short loca holds them halved, so short entries 5 and 12
    // mean bytes 10 to 24.
    if (m_longLoca) {
        std::uint32_t a = 0, b = 0;
        U32(loca, 4 * static_cast<std::size_t>(glyph), a);
        U32(loca, 4 * static_cast<std::size_t>(glyph) + 4, b);
        start = a;
        end = b;
    } else {
        start = 2 * static_cast<std::size_t>(U16Or(loca, 2 * static_cast<std::size_t>(glyph)));
        end = 2 * static_cast<std::size_t>(U16Or(loca, 2 * static_cast<std::size_t>(glyph) + 2));
    }
    // nullopt marks a malformed entry. An empty view (start equal to end) is a glyph with no
    // outline.
    if (start > end || end > glyf.size()) return std::nullopt;
    if (start == end) return std::string_view();
    if (end - start < 10) return std::nullopt;  // shorter than a glyph header
    return glyf.substr(start, end - start);
}

std::optional<std::vector<std::uint16_t>> TrueTypeFont::Components(std::uint16_t glyph) const
{
    const auto data = GlyphData(glyph);
    if (!data) return std::nullopt;
    std::vector<std::uint16_t> parts;
    // A simple or empty glyph gives an empty list, not a failure.
    if (data->empty() || S16Or(*data, 0) >= 0) return parts;
    if (!WalkComponents(*data, m_limits.maxComponentsPerGlyph, [&](std::size_t, std::uint16_t g) { parts.push_back(g); }))
        return std::nullopt;
    return parts;
}

std::uint32_t SfntChecksum(std::string_view bytes)
{
    // Sums big-endian 32-bit words, wrapping mod 2^32; a short tail is padded with zeros, so 01 02
    // 03 counts as 0x01020300.
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        std::uint32_t word = 0;
        U32(bytes, i, word);
        sum += word;
    }
    if (i < bytes.size()) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < bytes.size() ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

std::string AssembleSfnt(const std::map<std::string, std::string>& tables)
{
    const auto n = static_cast<std::uint16_t>(tables.size());
    // searchRange, entrySelector and rangeShift come from the largest power of two not above the
    // table count: 9 tables give 128, 3 and 16.
    std::uint16_t power = 1, log2 = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log2;
    }
    std::string out;
    PutU32(out, 0x00010000);
    PutU16(out, n);
    PutU16(out, static_cast<std::uint16_t>(power * 16));
    PutU16(out, log2);
    PutU16(out, static_cast<std::uint16_t>(n * 16 - power * 16));
    // Table data begins after the 12-byte header and the 16-byte records. std::map walks the tags
    // in ascending byte order, the order the directory is written in, and each table is padded to
    // 4 bytes.
    std::size_t offset = 12 + 16 * static_cast<std::size_t>(n);
    std::size_t headAt = std::string::npos;
    for (const auto& [tag, data] : tables) {
        std::string tableData = data;
        // head's checkSumAdjustment at byte 8 is zeroed both for head's own checksum and for the
        // file sum, which are defined with it as zero.
        if (tag == "head" && tableData.size() >= 12) SetU32(tableData, 8, 0);
        out.append(tag.substr(0, 4));
        PutU32(out, SfntChecksum(tableData));
        PutU32(out, static_cast<std::uint32_t>(offset));
        PutU32(out, static_cast<std::uint32_t>(data.size()));
        if (tag == "head") headAt = offset;
        offset += (data.size() + 3) / 4 * 4;
    }
    // The second pass writes the data in the same order, so the offsets computed in the first pass
    // hold.
    for (const auto& [tag, data] : tables) {
        std::string tableData = data;
        if (tag == "head" && tableData.size() >= 12) SetU32(tableData, 8, 0);
        out.append(tableData);
        out.append((4 - tableData.size() % 4) % 4, '\0');
    }
    if (headAt != std::string::npos && headAt + 12 <= out.size())
        SetU32(out, headAt + 8, 0xB1B0AFBAu - SfntChecksum(out));
    return out;
}

std::string BuildCmapFormat4(const std::map<std::uint32_t, std::uint16_t>& codes,
                             const std::vector<std::pair<std::uint16_t, std::uint16_t>>& platforms)
{
    // Runs of consecutive codes whose glyphs are consecutive too share a
    // segment (idDelta, no glyph array).
    struct Segment {
        std::uint16_t start, end, delta;
    };
    std::vector<Segment> segments;
    for (const auto& [code, glyph] : codes) {
        // Format 4 covers only codes below 0xFFFF; since the map is ordered, the first larger code
        // ends the loop.
        if (code >= 0xFFFF) break;
        const auto c = static_cast<std::uint16_t>(code);
        // delta wraps mod 65536, just as LookupFormat4 adds it: codes 0x41, 0x42 and 0x43 mapped
        // to glyphs 3, 4 and 5 share one delta and merge into a single segment.
        const auto delta = static_cast<std::uint16_t>(glyph - c);
        if (!segments.empty() && segments.back().end + 1 == c && segments.back().delta == delta) segments.back().end = c;
        else segments.push_back({c, c, delta});
    }
    // The closing 0xFFFF segment; delta 1 maps code 0xFFFF to glyph 0.
    segments.push_back({0xFFFF, 0xFFFF, 1});
    const auto segCount = static_cast<std::uint16_t>(segments.size());
    std::uint16_t power = 1, log2 = 0;
    while (power * 2 <= segCount) {
        power *= 2;
        ++log2;
    }
    std::string sub;
    PutU16(sub, 4);
    // length is the 14-byte header, the 2-byte pad and four arrays of 2 * segCount bytes; language
    // 0 follows.
    PutU16(sub, static_cast<std::uint16_t>(16 + 8 * segCount));
    PutU16(sub, 0);
    PutU16(sub, static_cast<std::uint16_t>(2 * segCount));
    // Each segment takes 2 bytes, so searchRange is 2 * power: 5 segments give 8, 2 and 2.
    PutU16(sub, static_cast<std::uint16_t>(2 * power));
    PutU16(sub, log2);
    PutU16(sub, static_cast<std::uint16_t>(2 * segCount - 2 * power));
    for (const auto& s : segments) PutU16(sub, s.end);
    PutU16(sub, 0);
    for (const auto& s : segments) PutU16(sub, s.start);
    for (const auto& s : segments) PutU16(sub, s.delta);
    // Every idRangeOffset is 0, so each segment maps through its idDelta alone.
    for (std::size_t i = 0; i < segments.size(); ++i) PutU16(sub, 0);

    auto sorted = platforms;
    // Encoding records must be sorted by platform and encoding, and every one of them points at
    // the single subtable that follows.
    std::sort(sorted.begin(), sorted.end());
    std::string out;
    PutU16(out, 0);
    PutU16(out, static_cast<std::uint16_t>(sorted.size()));
    const auto subOffset = static_cast<std::uint32_t>(4 + 8 * sorted.size());
    for (const auto& [platform, encoding] : sorted) {
        PutU16(out, platform);
        PutU16(out, encoding);
        PutU32(out, subOffset);
    }
    return out + sub;
}

std::optional<TrueTypeSubset> MakeSubset(const TrueTypeFont& font, const std::vector<std::uint16_t>& glyphs,
                                         const SubsetCmap& cmap, std::string& reason)
{
    // The glyphs kept: .notdef, those asked for, and every component of a
    // composite one; a component chain deeper than the limit (or a cycle,
    // which would be endless) is refused, as a renderer would fail on it.
    std::set<std::uint16_t> kept;
    std::set<std::uint16_t> open;  // glyphs whose components are being visited
    // Depth-first: a glyph is kept only once all its components are. open holds the chain being
    // walked, so meeting one of those glyphs again is a cycle.
    const auto visit = [&](const auto& self, std::uint16_t g, int depth) -> bool {
        if (kept.count(g)) return true;
        if (open.count(g) || depth > font.Limits().maxComponentDepth) {
            reason = "composite glyphs nested deeper than " + std::to_string(font.Limits().maxComponentDepth);
            return false;
        }
        const auto parts = font.Components(g);
        if (!parts) {
            reason = "glyph " + std::to_string(g) + " is malformed";
            return false;
        }
        open.insert(g);
        for (const std::uint16_t part : *parts) {
            if (part >= font.GlyphCount()) {
                reason = "glyph " + std::to_string(g) + " refers to a glyph past the end";
                return false;
            }
            if (!self(self, part, depth + 1)) return false;
        }
        open.erase(g);
        kept.insert(g);
        return true;
    };
    // .notdef goes first, so the subset always has glyph 0. Requested glyphs past the font's count
    // are skipped, not refused.
    if (!visit(visit, 0, 0)) return std::nullopt;
    for (const std::uint16_t g : glyphs)
        if (g < font.GlyphCount() && !visit(visit, g, 0)) return std::nullopt;

    TrueTypeSubset subset;
    std::uint16_t next = 0;
    // std::set orders kept by old number, so the new numbers keep that order and .notdef stays 0.
    for (const std::uint16_t g : kept) subset.newGlyph[g] = next++;
    const auto count = static_cast<std::uint16_t>(kept.size());

    std::string glyf, loca, hmtx;
    const std::string_view oldHmtx = font.Table("hmtx");
    const std::uint16_t numHMetrics = U16Or(font.Table("hhea"), 34);
    for (const std::uint16_t g : kept) {
        PutU32(loca, static_cast<std::uint32_t>(glyf.size()));
        std::string data = WithoutInstructions(std::string(*font.GlyphData(g)), font.Limits().maxComponentsPerGlyph);  // checked by Components above
        // In a composite glyph, each component's glyph index, 2 bytes after its flags, is
        // rewritten to the subset's numbering. Offsets are collected during the walk and written
        // once it ends.
        if (!data.empty() && S16Or(data, 0) < 0) {
            std::vector<std::pair<std::size_t, std::uint16_t>> fixes;
            WalkComponents(data, font.Limits().maxComponentsPerGlyph,
                           [&](std::size_t at, std::uint16_t part) { fixes.emplace_back(at + 2, subset.GlyphFor(part)); });
            for (const auto& [at, glyph] : fixes) SetU16(data, at, glyph);
        }
        glyf += data;
        // Each glyph is padded to a 4-byte boundary before the next loca offset.
        glyf.append((4 - data.size() % 4) % 4, '\0');
        PutU16(hmtx, font.Advance(g));
        // Every kept glyph gets a full metric, which is why hhea's numberOfHMetrics becomes count.
        // The old left side bearing lies in a long record below numHMetrics, otherwise in the
        // bearings array after them: with 100 metrics, glyph 105 reads byte 410.
        const std::size_t lsbAt = g < numHMetrics ? 4 * static_cast<std::size_t>(g) + 2
                                                  : 4 * static_cast<std::size_t>(numHMetrics) + 2 * (g - numHMetrics);
        hmtx.push_back(0);
        hmtx.push_back(0);
        SetU16(hmtx, hmtx.size() - 2, U16Or(oldHmtx, lsbAt));
    }
    // The final loca entry marks where the last glyph ends.
    PutU32(loca, static_cast<std::uint32_t>(glyf.size()));

    std::map<std::string, std::string> tables;
    tables["head"] = std::string(font.Table("head"));
    SetU16(tables["head"], 50, 1);  // long loca offsets
    tables["hhea"] = std::string(font.Table("hhea"));
    SetU16(tables["hhea"], 34, count);
    tables["maxp"] = std::string(font.Table("maxp"));
    SetU16(tables["maxp"], 4, count);
    tables["hmtx"] = std::move(hmtx);
    tables["loca"] = std::move(loca);
    tables["glyf"] = std::move(glyf);
    // The glyphs carry no instructions: the hinting programs go too.
    if (!font.Table("OS/2").empty()) tables["OS/2"] = std::string(font.Table("OS/2"));
    // post version 3.0 is 32 bytes and carries no glyph names. Bytes 4 to 15 (italic angle,
    // underline position and thickness, isFixedPitch) are copied from the font.
    std::string post(32, '\0');
    SetU32(post, 0, 0x00030000);  // no glyph names
    const std::string_view oldPost = font.Table("post");
    if (oldPost.size() >= 32) post.replace(4, 12, oldPost.substr(4, 12));
    tables["post"] = std::move(post);

    std::map<std::uint32_t, std::uint16_t> codes;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> platforms;
    // With byteCodes the cmap maps 1-byte codes: a (1,0) subtable maps each code as it is and a
    // (3,0) one maps the code plus 0xF000, the two places GlyphFor tries on a symbol cmap.
    if (!cmap.byteCodes.empty()) {
        for (const auto& [code, glyph] : cmap.byteCodes) codes[code] = subset.GlyphFor(glyph);
        std::map<std::uint32_t, std::uint16_t> symbol;
        for (const auto& [code, glyph] : codes) symbol[0xF000 + code] = glyph;
        // Two subtables of different codes: assembled from two cmaps.
        const std::string mac = BuildCmapFormat4(codes, {{1, 0}});
        const std::string win = BuildCmapFormat4(symbol, {{3, 0}});
        std::string both;
        PutU16(both, 0);
        PutU16(both, 2);
        PutU16(both, 1);
        PutU16(both, 0);
        PutU32(both, 20);
        PutU16(both, 3);
        PutU16(both, 0);
        // Each BuildCmapFormat4 result starts with a 12-byte header for its single record. With
        // that stripped, the Mac subtable sits at 20 (a 4-byte header and two 8-byte records) and
        // the Windows one right after it: a 40-byte Mac subtable puts the second at 60.
        PutU32(both, static_cast<std::uint32_t>(20 + mac.size() - 12));
        both += mac.substr(12);
        both += win.substr(12);
        tables["cmap"] = std::move(both);
    } else {
        for (const auto& [cp, glyph] : cmap.unicode) codes[cp] = subset.GlyphFor(glyph);
        // Otherwise a single Unicode subtable serves both a (0,3) and a (3,1) record.
        platforms = {{0, 3}, {3, 1}};
        tables["cmap"] = BuildCmapFormat4(codes, platforms);
    }
    subset.bytes = AssembleSfnt(tables);
    return subset;
}

}  // namespace kavero::fonts
