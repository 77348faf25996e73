// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A TrueType (glyf) font read from its bytes, and a subset of it holding
// only the glyphs a page uses.
//
// Font files come from disk, which makes them untrusted-ish: every offset,
// length and count is checked against the bytes before use, loops are
// bounded by TrueTypeLimits, and a font that fails a check is refused with
// a reason (never an assertion). Only the tables a PDF needs are read:
// head, hhea, maxp, hmtx, loca, glyf, cmap (formats 4 and 12), and
// optionally OS/2, post and name. CFF-flavoured OpenType is refused: its
// glyphs cannot go into a /FontFile2.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::fonts {

struct TrueTypeLimits {
    // The largest font file read: the biggest Latin, Greek and Cyrillic
    // fonts are a few MB, pan-CJK ones about 30 MB.
    std::size_t maxFileBytes = 64u << 20;
    // Table directory entries; real fonts hold about 20.
    std::uint16_t maxTables = 256;
    // A composite glyph refers to components which may be composite again;
    // real fonts nest two or three levels.
    int maxComponentDepth = 16;
    // Components of one composite glyph (the flags chain has no count).
    int maxComponentsPerGlyph = 256;
    // cmap subtables looked at and format 12 groups read.
    std::uint16_t maxCmapSubtables = 64;
    std::uint32_t maxCmapGroups = 1u << 20;
};

// Bounding box and the vertical metrics a /FontDescriptor states, in font
// units.
struct FontMetrics {
    std::uint16_t unitsPerEm = 1000;
    std::int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::int16_t ascent = 0, descent = 0;  // hhea, else OS/2 typo
    std::int16_t capHeight = 0;            // OS/2 version 2 and later, else ascent
    std::int16_t xHeight = 0;
    double italicAngle = 0;                // post, degrees
    std::uint16_t weightClass = 400;       // OS/2, 400 when absent
    bool fixedPitch = false;               // post isFixedPitch
    bool serif = false;                    // OS/2 sFamilyClass says a serif family
    bool italic = false;                   // head macStyle or OS/2 fsSelection
    bool bold = false;
};

class TrueTypeFont {
public:
    // Reads the font; nullopt and a reason when it is not a TrueType font
    // this reader can trust. The bytes are kept (a subset copies from them).
    static std::optional<TrueTypeFont> Parse(std::string bytes, std::string& reason,
                                             const TrueTypeLimits& limits = {});

    std::uint16_t GlyphCount() const { return m_numGlyphs; }
    const FontMetrics& Metrics() const { return m_metrics; }
    // The PostScript name (name ID 6), empty when the font has none usable.
    const std::string& PostScriptName() const { return m_postScriptName; }

    // The glyph of a character through the font's Unicode cmap; 0 (.notdef)
    // when the font has none.
    std::uint16_t GlyphFor(char32_t codePoint) const;
    // A glyph's advance width in font units (0 for a glyph number past the end).
    std::uint16_t Advance(std::uint16_t glyph) const;
    // The glyphs a composite glyph is made of (directly); empty for a
    // simple or an empty glyph; nullopt when its data is malformed.
    std::optional<std::vector<std::uint16_t>> Components(std::uint16_t glyph) const;

    const std::string& Bytes() const { return m_bytes; }
    const TrueTypeLimits& Limits() const { return m_limits; }
    // A table's bytes (empty when absent); its range was checked on Parse.
    std::string_view Table(std::string_view tag) const;
    // The glyf bytes of one glyph (empty for an empty glyph); nullopt when
    // loca points outside glyf.
    std::optional<std::string_view> GlyphData(std::uint16_t glyph) const;

private:
    bool ParseCmap(std::string& reason);
    std::uint16_t LookupFormat4(std::string_view sub, std::uint32_t cp) const;
    std::uint16_t LookupFormat12(std::string_view sub, std::uint32_t cp) const;

    std::string m_bytes;
    TrueTypeLimits m_limits;
    std::map<std::string, std::string_view, std::less<>> m_tables;
    std::uint16_t m_numGlyphs = 0;
    std::uint16_t m_numHMetrics = 0;
    bool m_longLoca = false;
    FontMetrics m_metrics;
    std::string m_postScriptName;
    std::string_view m_cmap12;   // a Unicode full-repertoire subtable, if any
    std::string_view m_cmap4;    // a Unicode BMP subtable, if any
    bool m_symbolCmap = false;   // only a (3,0) subtable: codes at U+F000 + byte
};

// A subset: a complete TrueType font holding .notdef, the glyphs asked for
// and the components of composite ones, renumbered from 0 in that order.
struct TrueTypeSubset {
    std::string bytes;
    // New glyph number for each original glyph kept.
    std::map<std::uint16_t, std::uint16_t> newGlyph;
    std::uint16_t GlyphFor(std::uint16_t original) const
    {
        const auto it = newGlyph.find(original);
        return it == newGlyph.end() ? 0 : it->second;
    }
};

// The cmap the subset carries, so that a reader which ignores the PDF's
// own mapping still finds the glyphs: Unicode -> original glyph (a (3,1)
// subtable), or single-byte code -> original glyph (for a symbolic simple
// font: (3,0) at U+F000 + code and (1,0)).
struct SubsetCmap {
    std::map<char32_t, std::uint16_t> unicode;
    std::map<std::uint8_t, std::uint16_t> byteCodes;
};

// Builds the subset; nullopt and a reason when a glyph's data is
// malformed. Glyph numbers past the font's end are dropped.
std::optional<TrueTypeSubset> MakeSubset(const TrueTypeFont& font, const std::vector<std::uint16_t>& glyphs,
                                         const SubsetCmap& cmap, std::string& reason);

// Puts tables together into a font file: table directory sorted by tag,
// each table padded to four bytes, checksums, and head's
// checkSumAdjustment. head must be among them (at least 12 bytes).
std::string AssembleSfnt(const std::map<std::string, std::string>& tables);

// The checksum of a table or a whole font file (big-endian 32-bit words,
// the last one zero-padded).
std::uint32_t SfntChecksum(std::string_view bytes);

// Builds a cmap table with a format 4 subtable under each (platform,
// encoding) given, from code -> glyph (codes up to 0xFFFF).
std::string BuildCmapFormat4(const std::map<std::uint32_t, std::uint16_t>& codes,
                             const std::vector<std::pair<std::uint16_t, std::uint16_t>>& platforms);

}  // namespace kavero::fonts
