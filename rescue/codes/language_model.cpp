// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/codes/language_model.h"

#include "rescue/codes/language_tables.h"

#include <array>

namespace kavero::codes::detail {
namespace {

// Characters from this value up are never letters of the alphabet: SymbolOf gives a few space
// characters among them kSpace and all others kOther.
constexpr char32_t kMapped = 0x250;  // symbols of characters below this are looked up in a table

// Entry i is byte i shifted through eight steps of the reflected CRC-32 polynomial, so Crc32 can
// then process one whole byte per table lookup.
struct Crc32Table {
    std::array<std::uint32_t, 256> v{};
    Crc32Table()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};

// zlib's crc32(value, bytes), as the generator hashes the words.
std::uint32_t Crc32(std::uint32_t value, std::string_view bytes)
{
    static const Crc32Table table;
    // Inverting on entry and exit matches zlib, so Crc32(Crc32(0, a), b) equals Crc32(0, a + b),
    // and the hashes agree with the generator's words.
    std::uint32_t c = value ^ 0xFFFFFFFFu;
    for (const char b : bytes) c = table.v[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Encodes one code point as one to four UTF-8 bytes, matching the form the generator hashed. For
// example, U+00E9 becomes 0xC3 (0xC0 | 3) followed by 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

struct SymbolTable {
    std::array<unsigned char, kMapped> symbol{};
    // Order matters here. Letters get their own symbols first. Each upper-case letter then copies
    // the symbol of its lower-case form, so a letter whose lower case is not in the alphabet stays
    // kOther. White space is set last and overrides anything before it.
    SymbolTable()
    {
        symbol.fill(kOther);
        // Symbols 0 and 1 are the space and other, so letters start at 2.
        for (int s = 2; s < tables::kSymbolCount; ++s)
            if (tables::kSymbols[s] < kMapped) symbol[tables::kSymbols[s]] = static_cast<unsigned char>(s);
        for (char32_t c = 0; c < kMapped; ++c) {
            const char32_t lower = ToLower(c);
            if (lower != c && lower < kMapped) symbol[c] = symbol[lower];
        }
        for (const char32_t c : {U' ', U'\t', U'\n', U'\r', U'\u00A0', U'\0'}) symbol[c] = kSpace;
    }
};

const SymbolTable& Symbols()
{
    static const SymbolTable table;
    return table;
}

}  // namespace

int SymbolCount() { return tables::kSymbolCount; }
int LanguageCount() { return tables::kLanguageCount; }
// No range check; language must be within 0..LanguageCount()-1.
const char* LanguageCode(int language) { return tables::kLanguages[language].code; }

// Latin Extended-A pairs upper and lower case by parity. From 0x100 to 0x137 and from 0x14A to
// 0x177 the upper case is even, so c | 1 works (0x104 gives 0x105). From 0x139 to 0x148 and from
// 0x179 to 0x17E the upper case is odd, so c + 1 works (0x141 gives 0x142). 0xD7 is skipped inside
// the Latin-1 range.
char32_t ToLower(char32_t c)
{
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x100 && c <= 0x137) return c | 1;
    if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
    if (c >= 0x14A && c <= 0x177) return c | 1;
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
    return c;
}

bool IsUpper(char32_t c) { return ToLower(c) != c; }

int SymbolOf(char32_t c)
{
    // Any upper-case letter has the same symbol as its lower case, through the table.
    if (c < kMapped) return Symbols().symbol[c];
    if (c == 0x2002 || c == 0x2003 || c == 0x2009 || c == 0x202F) return kSpace;
    return kOther;
}

char32_t SymbolChar(int symbol) { return tables::kSymbols[symbol]; }
int Folded(int symbol) { return tables::kFolded[symbol]; }

int BigramCost(int language, int a, int b)
{
    // Row-major [a][b] table: the cost of b after a, so both symbols must be below SymbolCount().
    return tables::kLanguages[language].bigram[a * tables::kSymbolCount + b];
}

int TrigramCost(int language, int fa, int fb, int fc)
{
    constexpr int n = tables::kFoldedCount;
    // Index over folded symbols, for example fa=2, fb=3, fc=4 gives (2*28+3)*28+4 = 1656.
    return tables::kLanguages[language].trigram[(fa * n + fb) * n + fc];
}

// This is a Bloom test with double hashing. Probe i looks at bit (h1 + i*h2) mod bloomBits, with
// bits stored low bit first in each byte. A false answer is certain; a true answer may be a false
// positive. Setting the low bit of h2 makes it odd, so it is never zero.
bool InWordSet(int language, std::u32string_view word)
{
    std::string utf8;
    for (const char32_t c : word) AppendUtf8(utf8, c);
    const tables::Language& l = tables::kLanguages[language];
    const std::uint64_t h1 = Crc32(0, utf8);
    const std::uint64_t h2 = Crc32(0x9E3779B9u, utf8) | 1u;
    for (int i = 0; i < l.bloomHashes; ++i) {
        const std::uint64_t bit = (h1 + static_cast<std::uint64_t>(i) * h2) % l.bloomBits;
        if (!(l.bloom[bit >> 3] & (1u << (bit & 7)))) return false;
    }
    return true;
}

// Walks the text once, keeping the two previous symbols (a, b), which start as spaces. Each
// position adds one bigram and one trigram cost. Along the way it counts letters, words of two or
// more letters, and the letters of words the word set holds.
TextScore ScoreTextIn(std::u32string_view text, int language)
{
    TextScore score;
    score.language = language;
    std::uint64_t cost = 0;
    std::size_t positions = 0, hits = 0;
    int a = kSpace, b = kSpace;
    std::u32string word;
    std::size_t marks = 0;  // letters and other marks: all but breaks
    auto endWord = [&] {
        if (word.size() >= 2) {
            ++score.words;
            if (InWordSet(language, word)) hits += word.size();
        }
        word.clear();
    };
    for (const char32_t c : text) {
        const int s = SymbolOf(c);
        // Leading breaks are skipped as well, because b starts as kSpace. So "a  b" costs the same
        // as "a b".
        if (s == kSpace && b == kSpace) continue;  // runs of breaks read as one
        cost += BigramCost(language, b, s) + TrigramCost(language, Folded(a), Folded(b), Folded(s));
        ++positions;
        a = b;
        b = s;
        if (s != kSpace) ++marks;
        if (s > kOther) {
            ++score.letters;
            word.push_back(SymbolChar(s));
        } else {
            // Apostrophes and hyphens join no word here: "l'homme" is "l" and "homme".
            endWord();
        }
    }
    endWord();
    // Each position adds two costs in sixteenths of a bit, so dividing by 32 averages the two
    // models in bits. For example, bigram 48 plus trigram 80 gives 128, which is 4 bits.
    if (positions > 0) score.bits = static_cast<double>(cost) / positions / 32.0;
    // Letters of found words over all marks: random letters make short
    // words that a word set of many languages often holds, but few long ones.
    if (marks > 0) score.hitRate = static_cast<double>(hits) / marks;
    return score;
}

TextScore ScoreText(std::u32string_view text)
{
    TextScore best;
    // Hit rates within 1e-9 of each other count as equal and are decided by lower bits; on a full
    // tie the earlier language stays. Empty text scores 0 in every language, so language 0 is
    // returned.
    for (int l = 0; l < tables::kLanguageCount; ++l) {
        const TextScore s = ScoreTextIn(text, l);
        if (best.language < 0 || s.hitRate > best.hitRate + 1e-9 ||
            (s.hitRate > best.hitRate - 1e-9 && s.bits < best.bits))
            best = s;
    }
    return best;
}

}  // namespace kavero::codes::detail
