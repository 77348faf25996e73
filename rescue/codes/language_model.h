// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// How much a text reads as language: letter statistics and word sets of the
// generated tables, over the symbol alphabet (space, other, lower-case
// letters). Internal to the code decider.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::codes::detail {

constexpr int kSpace = 0;
constexpr int kOther = 1;

int SymbolCount();
int LanguageCount();
const char* LanguageCode(int language);

// The lower-case form of a Latin letter (ASCII, Latin-1, Latin Extended-A);
// other characters unchanged.
char32_t ToLower(char32_t c);
// Whether c is an upper-case Latin letter with a lower-case form.
bool IsUpper(char32_t c);
// The symbol of a character: kSpace for white space (and 0 = break), a
// letter's symbol for letters of the alphabet (either case), else kOther.
int SymbolOf(char32_t c);
// The lower-case character of a letter symbol.
char32_t SymbolChar(int symbol);
// The symbol folded for the trigram table.
int Folded(int symbol);

// Costs in sixteenths of a bit.
int BigramCost(int language, int a, int b);
int TrigramCost(int language, int fa, int fb, int fc);

// Whether the language's word set holds the word (lower-case letters).
bool InWordSet(int language, std::u32string_view word);

struct TextScore {
    int language = -1;
    double hitRate = 0;    // share of the marks (all but breaks) that are letters of words in the word set
    double bits = 0;       // letter statistics' cost per symbol, in bits
    std::size_t words = 0;
    std::size_t letters = 0;
};

// The text's score in the language it reads best as (most words found,
// then the lowest cost). Characters 0 are breaks.
TextScore ScoreText(std::u32string_view text);
TextScore ScoreTextIn(std::u32string_view text, int language);

}  // namespace kavero::codes::detail
