// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What a page-content stream says, as far as the rescue needs it: which
// operators it uses, which fonts and XObjects it selects by name, and where
// its last whole operator ends (for content cut by the end of a file).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::rescue {

struct ContentFacts {
    int contentOperators = 0;  // occurrences of page-content operators
    int paintOperators = 0;    // of which paint (fill, stroke, text, images, XObjects, shadings)
    int otherWords = 0;        // words that are no page-content operator
    bool glyphDescription = false;  // d0/d1: a Type 3 glyph, not a page
    std::vector<std::string> fonts;     // names selected with Tf, each once
    std::vector<std::string> xobjects;  // names painted with Do, each once
    // Fonts that show strings of two-byte codes (a zero byte where a simple
    // font's text never has one): composite fonts, whose lost dictionary a
    // simple substitute would draw as rubbish.
    std::vector<std::string> twoByteFonts;
    std::size_t wholeEnd = 0;  // one past the last whole operator
    // Where it paints, roughly: text line starts and path points in the
    // content's own space. What a `cm` moves inside `q` ... `Q` is left out;
    // unknown (`placed` false) once a `cm` outside any `q` changes that space,
    // or when nothing is painted in it.
    bool placed = false;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Reads decoded content. Names are given without their slash. At most
// `maxNames` names of each kind are kept.
ContentFacts ReadContent(std::string_view content, std::size_t maxNames);

// Whether the facts are those of page content: at least three page-content
// operators, one of which paints, few other words, no glyph description.
bool LooksLikePageContent(const ContentFacts& facts);

}  // namespace kavero::rescue
