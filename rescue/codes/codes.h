// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Learning what a lost font's codes mean.
//
// When a font's dictionary is lost, its text survives as codes whose meaning
// the font held. This module gathers the codes a font shows in content
// (GatherShownText) and decides among hypotheses by how much the decoded
// text reads as language (DecideCodes):
//   1. a simple encoding: the font's surviving /Encoding, else WinAnsi,
//      Standard or MacRoman;
//   2. two-byte glyph numbers: the standard Macintosh glyph order, then the
//      glyph order of each installed font given (its cmap turned around);
//   3. any one-to-one code (codes given in order of first use): the
//      substitution solved from the text itself, over letter statistics and
//      word sets of the languages built from Debian's word lists.
// A hypothesis is taken only when its text clearly reads as language: wrong
// letters are worse than none. What is bounded: text gathered per font,
// operands, state depth, solver iterations and restarts, fonts tried
// (CodesLimits). Pure functions over their inputs, no I/O, any thread; the
// installed fonts are read by installed_fonts.h, outside the decider.

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kavero::codes {

struct CodesLimits {
    // Codes kept per font: a few pages of text decide a font; more only
    // costs the solver time.
    std::size_t maxCodesPerFont = 20000;
    // Operands kept before an operator: a show operator needs one or three,
    // a hostile stream may push millions.
    std::size_t maxOperands = 16;
    // q nesting tracked for the current font; deeper saves are counted only.
    std::size_t maxStateDepth = 64;
    // Elements of one TJ array read.
    std::size_t maxArrayElements = 100000;
    // Text shorter than this (letters' codes, breaks left out) is too short
    // to decide: a few words read as anything.
    std::size_t minCodes = 60;
    // The solver reads at most this many codes: statistics settle well before.
    std::size_t solverCodes = 4000;
    // Distinct codes beyond this are no alphabet the solver can learn
    // (CJK text, or no text at all).
    std::size_t maxDistinctCodes = 300;
    // Hill-climbing moves tried per restart, and restarts per language.
    int solverIterations = 6000;
    int solverRestarts = 4;
    // Languages the full solver runs for after a first short pass over all.
    int solverLanguages = 3;
    // Then passes over the codes that also count the words found, over the
    // first refineCodes codes (each move re-reads them).
    int refineSweeps = 4;
    std::size_t refineCodes = 1500;
    // Installed fonts' glyph orders tried per font.
    std::size_t maxFontsTried = 200;
};

// A layout break between codes: a large TJ gap, a new line, a new text
// object, another font between.
constexpr std::uint32_t kBreak = 0xFFFFFFFFu;

// What one font shows: its codes in order, kBreak between runs.
struct ShownText {
    int codeBytes = 1;                 // 1 or 2
    std::vector<std::uint32_t> codes;  // at most maxCodesPerFont, breaks included
    std::size_t dropped = 0;           // codes left out past the limit (the gatherer stops at it)
};

// Appends to `into` the strings that content (decoded) shows with the font
// selected by the resource name `fontName` (without slash): Tj, TJ, ' and ".
// Breaks: a TJ gap wider than a quarter em, Td, TD, T*, Tm, ', ", BT, and
// text of another font between. Strings are cut into codes of
// into.codeBytes bytes. Bounded by the limits; malformed content is read as
// far as it goes.
void GatherShownText(std::string_view content, std::string_view fontName, ShownText& into,
                     const CodesLimits& limits = {});

// What survives of the font's dictionary.
struct FontHints {
    std::string subtype;       // "TrueType", "Type1", "Type0", ... (without slash)
    std::string baseFont;      // "/BaseFont" without slash, subset tag included
    std::string baseEncoding;  // "WinAnsiEncoding", "MacRomanEncoding", "StandardEncoding" or empty
    std::map<std::uint32_t, std::string> differences;  // code -> glyph name
    int firstChar = 0;                                  // /FirstChar
    std::vector<double> widths;                         // /Widths from FirstChar
    std::map<std::uint32_t, char32_t> toUnicode;        // a surviving (partial) /ToUnicode
    // Advance widths (thousandths of an em) of characters in the font the
    // /BaseFont names, when the caller has one (an installed font of that
    // family): with /Widths they tell narrow letters from wide ones.
    std::map<char32_t, double> baseWidths;
};

// An installed font's glyph numbers: glyph -> Unicode.
struct GlyphOrder {
    std::string name;  // the font file's name, for the report
    std::unordered_map<std::uint32_t, char32_t> unicode;
};

struct Decision {
    // "Encoding", "WinAnsiEncoding", "StandardEncoding", "MacRomanEncoding",
    // "MacGlyphOrder", "Font <name>", "Solved"; empty when nothing was tried.
    std::string hypothesis;
    std::string language;                       // ISO 639-1 code of the best language
    std::map<std::uint32_t, char32_t> unicode;  // code -> character, codes learnt only; empty when refused
    // How much the text reads as language: the share of its marks (letters,
    // digits, punctuation: all but breaks) that are letters of words (two
    // letters or more) the language's word set holds, 0..1.
    double score = 0;
    double bitsPerSymbol = 0;  // letter statistics' cost of the text
    std::size_t words = 0;     // words the score is over
    bool accepted = false;
    std::string why;  // when not accepted: why, in a few words
};

// Decides what the codes mean. `installed` are glyph orders of installed
// fonts (two-byte codes only); at most limits.maxFontsTried are tried.
Decision DecideCodes(const ShownText& text, const FontHints& hints, std::span<const GlyphOrder> installed = {},
                     const CodesLimits& limits = {});

// The character a glyph name stands for ("eacute", "uni00E9", "u1F600",
// "a.sc"), 0 when unknown.
char32_t GlyphNameToUnicode(std::string_view name);

// The languages the statistics cover: ISO 639-1 codes with English names.
std::vector<std::pair<std::string, std::string>> CoveredLanguages();

}  // namespace kavero::codes
