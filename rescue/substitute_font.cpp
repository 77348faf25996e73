// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/substitute_font.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kavero::rescue {

namespace {

// Lowercases byte by byte through unsigned char, so bytes above 127 never reach std::tolower as
// negative values. All matching below is therefore case-blind: "Arial-BoldMT" is tested as
// "arial-boldmt".
std::string Lower(std::string_view text)
{
    std::string s(text);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A plain substring test anywhere in the name, so a short part also hits inside longer words:
// "cmbx10" contains "bx" as well as "cmbx".
bool HasAny(const std::string& name, std::initializer_list<std::string_view> parts)
{
    for (std::string_view part : parts)
        if (name.find(part) != std::string::npos) return true;
    return false;
}

// rfind with position 0 can only match at the very start, so these parts count only as prefixes.
bool StartsWithAny(const std::string& name, std::initializer_list<std::string_view> parts)
{
    for (std::string_view part : parts)
        if (name.rfind(part, 0) == 0) return true;
    return false;
}

}  // namespace

std::string StandardFontFor(std::string_view baseFont)
{
    std::string_view name = baseFont;
    // A subset tag is six characters and a '+', as in "ABCDEF+Arial", which leaves "Arial".
    // Requiring more than seven characters keeps at least one character of the name.
    if (name.size() > 7 && name[6] == '+') name.remove_prefix(7);  // a subset's tag
    const std::string n = Lower(name);

    // TeX's font names say their family in a few letters (cmr10, cmtt10,
    // cmss10, lmmono10, ptmr8r, phvr8r, pcrr8r).
    enum class Family { Sans, Serif, Mono } family = Family::Sans;
    // The family is settled by the first list that matches, so order decides. "DejaVuSansMono" is
    // mono because "mono" is tested before "sans". "ptmr8r" reaches serif through "ptm", and
    // "pcrr8r" is mono through "pcr".
    if (HasAny(n, {"courier", "mono", "typewriter", "consol", "cmtt", "sfmt", "lmtt", "txtt", "pcr", "nimbusmon",
                   "code", "fixed", "menlo", "inconsolata"})) {
        family = Family::Mono;
    } else if (HasAny(n, {"sans", "helvet", "arial", "cmss", "sfss", "lmss", "phv", "nimbussan", "verdana", "dejavusans",
                          "liberationsans", "calibri", "tahoma", "frutiger", "myriad", "univers", "gill", "futura"})) {
        family = Family::Sans;
    } else if (HasAny(n, {"times", "serif", "roman", "georgia", "garamond", "palatino", "book", "minion", "utopia",
                          "charter", "cambria", "baskerville", "bodoni", "caslon", "nimbusrom", "ptm", "ppl", "pnc",
                          "symbol", "math"}) ||
               StartsWithAny(n, {"cmr", "cmbx", "cmti", "cmsl", "cmmi", "cmsy", "cmex", "cmcsc", "cmb", "cmu", "sfrm",
                                 "sfbx", "sfti", "lmr", "lmroman", "msbm", "msam", "rm-", "ec-", "tc-", "eur", "stix"})) {
        // A name that no list names keeps the sans default set above.
        family = Family::Serif;
    }
    // Bold and italic are tested independently of the family. "cmbx10" is bold, "cmti10" is
    // italic, and "Helvetica-BoldOblique" is both, through "bold" and "oblique".
    const bool bold = HasAny(n, {"bold", "black", "heavy", "semibold", "demi", "cmbx", "sfbx", "-bd", "bx"});
    const bool italic = HasAny(n, {"italic", "oblique", "slant", "cmti", "cmsl", "sfti", "sfsl", "-it", "cmmi"});

    // Serif and mono return from inside the switch, and sans falls through to the Helvetica line.
    // An empty name gives "Helvetica".
    switch (family) {
    case Family::Serif:
        return bold ? (italic ? "Times-BoldItalic" : "Times-Bold") : (italic ? "Times-Italic" : "Times-Roman");
    case Family::Mono:
        return bold ? (italic ? "Courier-BoldOblique" : "Courier-Bold") : (italic ? "Courier-Oblique" : "Courier");
    case Family::Sans:
        break;
    }
    return bold ? (italic ? "Helvetica-BoldOblique" : "Helvetica-Bold") : (italic ? "Helvetica-Oblique" : "Helvetica");
}

std::string SubstituteFontDictionary(const LostFont& font)
{
    std::string text = "<< /Type /Font /Subtype /Type1 /BaseFont /";
    text += StandardFontFor(font.baseFont);
    text += " /Encoding ";
    // An empty encoding falls back to WinAnsiEncoding. The lost font's composite flag plays no
    // part in this dictionary.
    text += font.encoding.empty() ? std::string("/WinAnsiEncoding") : font.encoding;
    text += " >>";
    return text;
}

}  // namespace kavero::rescue
