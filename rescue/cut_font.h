// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A TrueType font program cut by the end of the file, kept when the cut
// took only tables its glyphs do not need to be drawn (names, PostScript
// names, hinting programs). Poppler, MuPDF and Ghostscript then draw its
// text exactly as from the whole font; a program cut inside the tables
// that describe or hold the glyphs draws worse than their own substitute,
// so it is left out, as are cut Type 1 and CFF programs, which they all
// refuse or draw worse than without.

#include "engine_input/pdf_syntax.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavero::rescue {

// Whether decoded font data is a TrueType font (sfnt with TrueType outlines).
bool IsTrueType(std::string_view bytes);

// The stream object's value (dictionary, stream and data) for the TrueType
// program `dict` describes, from the data the cut left: the tables that lie
// wholly in what decodes, under a table directory that lists only them,
// compressed again with a /Length and /Length1 that are right. Nothing when
// it is no TrueType font, a table needed to draw its glyphs (head, hhea,
// maxp, loca, glyf, hmtx, cmap) is cut, or it decodes to more than
// `maxBytes`.
std::optional<std::string> KeepCutTrueType(const input::Dictionary& dict, std::string_view data,
                                           std::uint64_t maxBytes);

}  // namespace kavero::rescue
