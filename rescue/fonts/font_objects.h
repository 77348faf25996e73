// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The PDF objects of a font that draws text whose codes were learnt (or
// marks where unknown text stood), for the rescue's update to write.
//
// The objects are text with placeholders instead of object numbers: "{#k}"
// in a dictionary stands for a reference to objects[k] of the same set, and
// refersTo lists them. objects[0] is the font dictionary a page's /Font
// resource names. A stream's data is ready to write (Flate-compressed when
// its dictionary says so); the writer adds /Length, and for an encrypted
// file encrypts the stream data and the literal strings of the dictionaries
// (only /CIDSystemInfo's /Registry and /Ordering hold any).
//
// Which font, in order (DrawKnownText):
//  - 1-byte codes whose characters the standard fonts hold: a standard-14
//    font (nothing embedded) with a /Differences encoding and /ToUnicode;
//  - other 1-byte codes: a TrueType simple font embedding a subset of a
//    free font, mapped through the subset's own symbolic cmap;
//  - 2-byte codes: a Type0 font, Identity-H, whose CIDFontType2 embeds a
//    subset, with /CIDToGIDMap, /W and /ToUnicode;
//  - no free font installed: the standard-14 font for 1-byte codes (glyphs
//    it lacks draw as nothing), else no font and a reason.
// Text whose codes stay unknown gets MakeUnknownTextFont: boxes where the
// text stood, and no letters: its /ToUnicode says U+FFFD for every code,
// since without one readers take the codes for letters.
//
// Every function here may run on any thread (FontLibrary locks itself);
// the same input and installed fonts give the same bytes, run after run.
// Work is bounded by the number of codes (FontLimits) and the font reader's
// limits. One font object set serves every page that uses the lost font.

#include "rescue/fonts/font_finder.h"
#include "rescue/fonts/truetype.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kavero::fonts {

struct FontLimits {
    // Codes one font maps: every 2-byte code at most; the /CIDToGIDMap,
    // /W and /ToUnicode grow with it.
    std::size_t maxCodes = 65536;
    TrueTypeLimits trueType;
};

struct PdfObject {
    std::string dictionary;             // "<< ... >>", placeholders "{#k}"
    std::optional<std::string> stream;  // the stream's data, when it is a stream
    std::vector<std::size_t> refersTo;  // every k of "{#k}" in dictionary
};

enum class FontKind {
    None,            // the text cannot be drawn (see reason)
    Standard14,      // a standard font with /Differences
    TrueTypeSimple,  // an embedded TrueType subset for 1-byte codes
    Type0,           // an embedded CIDFontType2 subset for 2-byte codes
    UnknownType3,    // boxes for 1-byte codes
    UnknownType0,    // boxes for 2-byte codes
};

struct FontObjects {
    FontKind kind = FontKind::None;
    std::vector<PdfObject> objects;
    std::string baseFont;         // what /BaseFont says (empty for a Type3 font)
    std::string family;           // the free family embedded, if any
    std::size_t missing = 0;      // characters drawn as nothing: neither the font nor a fallback has them
    std::string reason;           // kind None: why; otherwise empty
    std::size_t EmbeddedBytes() const;  // stream bytes, as written
};

// What the codes of a lost font mean: code -> character; codeBytes 1 or 2.
// Codes it leaves out draw nothing; with 1-byte codes they read as U+FFFD
// (with 2-byte codes, every code the content shows must be in the map:
// a reader takes an unmapped one for its number).
struct KnownText {
    int codeBytes = 1;
    std::map<std::uint32_t, char32_t> unicode;
    // Widths that survive of the lost font (glyph space, 1000 units: its
    // /Widths or /W): where given they win over the free font's, so that
    // the text keeps the positions it was laid out with (a standard font
    // takes them only when every code has one).
    std::map<std::uint32_t, double> widths;
};

FontObjects DrawKnownText(const KnownText& text, const FontStyle& style, FontLibrary& library,
                          const FontLimits& limits = {});

// The single routes, for callers that have chosen already.
FontObjects MakeStandard14Font(const KnownText& text, const FontStyle& style);
FontObjects MakeTrueTypeSimpleFont(const KnownText& text, const TrueTypeFont& font, const FontLimits& limits = {});
FontObjects MakeType0Font(const KnownText& text, const TrueTypeFont& font, const FontLimits& limits = {});

// What survives of a lost font whose codes stay unknown: the codes its text
// shows and any widths (glyph space, 1000 units: a /Widths or /W array).
struct UnknownText {
    int codeBytes = 1;
    std::set<std::uint32_t> codes;
    std::map<std::uint32_t, double> widths;
    double defaultWidth = 500;  // codes without a surviving width
};

// Boxes where the text stood: 1-byte codes get a Type3 font whose glyphs
// are light grey filled rectangles; 2-byte codes a Type0 font embedding a
// tiny TrueType whose glyphs are rectangle outlines (a TrueType glyph takes
// the text's colour, so a thin frame keeps it light). One glyph per width,
// widths rounded to 50 units.
FontObjects MakeUnknownTextFont(const UnknownText& text, const FontLimits& limits = {});

// The box font program used by the 2-byte case, on its own (for tests):
// glyph 0 empty, then one frame glyph per width in widths (1000 units/em).
std::string MakeBoxFontProgram(const std::vector<int>& widths);

// A /ToUnicode CMap for code -> character (bfchar and bfrange entries).
std::string ToUnicodeCMap(const std::map<std::uint32_t, char32_t>& unicode, int codeBytes);

// The objects as numbered indirect objects "N 0 obj ... endobj" from
// firstNumber on, with /Length added: what an unencrypted update writes.
std::string NumberedObjects(const FontObjects& font, int firstNumber);

// A dictionary's placeholders replaced by "N 0 R" for numbers[k].
std::string ResolveReferences(const std::string& dictionary, const std::vector<int>& numbers);

}  // namespace kavero::fonts
