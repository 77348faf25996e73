// SPDX-License-Identifier: AGPL-3.0-or-later
// The hypotheses about a lost font's codes, and the choice among them.

#include "rescue/codes/codes.h"
#include "rescue/codes/language_model.h"
#include "rescue/codes/language_tables.h"
#include "rescue/codes/solver.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace kavero::codes {
namespace {

using detail::kOther;
using detail::kSpace;

// When a text reads as language. Measured by bench/codes (real text
// written as writers write it, and random codes): a fixed table decodes real
// prose to 0.9 of its marks in words of the word set, manual pages to 0.4 to
// 0.9; a wrong table to almost none. The solver shapes its table to the
// text, so it must find more words, over more text: with 15 words it once
// took 150 random codes for language.
struct Threshold {
    double hitRate;
    std::size_t words;
};
constexpr Threshold kFixedThreshold{0.45, 8};
constexpr Threshold kSolvedThreshold{0.75, 40};
// A fixed table must give a character for nearly every code shown.
constexpr double kMinCoverage = 0.9;

bool Passes(const Decision& d, const Threshold& t) { return d.words >= t.words && d.score >= t.hitRate; }

std::size_t CountCodes(const ShownText& text)
{
    std::size_t n = 0;
    for (const std::uint32_t c : text.codes)
        if (c != kBreak) ++n;
    return n;
}

// Scores the text decoded by a table; `unicode` gives 0 for codes it does
// not know.
Decision ScoreTable(const ShownText& text, const std::string& name, const std::function<char32_t(std::uint32_t)>& unicode,
                    const FontHints& hints)
{
    Decision d;
    d.hypothesis = name;
    std::u32string decoded;
    decoded.reserve(text.codes.size());
    std::size_t known = 0, shown = 0;
    for (const std::uint32_t code : text.codes) {
        if (code == kBreak) {
            decoded.push_back(0);
            continue;
        }
        ++shown;
        char32_t c = 0;
        if (const auto it = hints.toUnicode.find(code); it != hints.toUnicode.end()) {
            c = it->second;
        } else {
            c = unicode(code);
        }
        if (c != 0) {
            ++known;
            d.unicode.emplace(code, c);
        }
        decoded.push_back(c != 0 ? c : U'\uFFFD');
    }
    const detail::TextScore s = detail::ScoreText(decoded);
    d.language = s.language >= 0 ? detail::LanguageCode(s.language) : "";
    d.score = s.hitRate;
    d.bitsPerSymbol = s.bits;
    d.words = s.words;
    const double coverage = shown > 0 ? static_cast<double>(known) / shown : 0;
    d.accepted = Passes(d, kFixedThreshold) && coverage >= kMinCoverage;
    if (!d.accepted) d.why = coverage < kMinCoverage ? "codes the table does not hold" : "does not read as language";
    return d;
}

const char32_t* EncodingTable(std::string_view name)
{
    if (name == "WinAnsiEncoding") return tables::kWinAnsi;
    if (name == "MacRomanEncoding") return tables::kMacRoman;
    if (name == "StandardEncoding") return tables::kStandard;
    return nullptr;
}

// Whether an installed font's file name matches the /BaseFont (subset tag
// and separators dropped, case ignored): "ABCDEF+LiberationSerif-Bold" and
// "LiberationSerif-Bold.ttf".
std::string Squeeze(std::string_view s)
{
    if (s.size() > 7 && s[6] == '+') s.remove_prefix(7);
    std::string out;
    for (const char c : s)
        if (std::isalnum(static_cast<unsigned char>(c))) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

char32_t ToUpper(char32_t lower)
{
    if (lower >= 'a' && lower <= 'z') return lower - 32;
    if (lower >= 0xE0 && lower <= 0xFE && lower != 0xF7) return lower - 32;
    if (lower == 0xFF) return 0x178;
    for (const char32_t u : {lower - 1, lower + 1})
        if (lower >= 0x100 && u != lower && detail::ToLower(u) == lower) return u;
    return 0;
}

bool Better(const Decision& a, const Decision& b)
{
    if (a.accepted != b.accepted) return a.accepted;
    if (std::abs(a.score - b.score) > 1e-9) return a.score > b.score;
    return a.bitsPerSymbol < b.bitsPerSymbol;
}

// Hypothesis 3: the substitution solved from the text.
Decision SolveText(const ShownText& text, const FontHints& hints, const CodesLimits& limits)
{
    Decision d;
    d.hypothesis = "Solved";
    // The codes as indices, by first use; the solver reads at most solverCodes.
    std::unordered_map<std::uint32_t, int> index;
    std::vector<std::uint32_t> codeOf;
    detail::SolverInput in;
    std::size_t taken = 0;
    for (const std::uint32_t code : text.codes) {
        if (taken >= limits.solverCodes) break;
        if (code == kBreak) {
            in.text.push_back(-1);
            continue;
        }
        auto [it, added] = index.emplace(code, static_cast<int>(codeOf.size()));
        if (added) {
            if (codeOf.size() >= limits.maxDistinctCodes) {
                d.why = "too many distinct codes for an alphabet";
                return d;
            }
            codeOf.push_back(code);
        }
        in.text.push_back(it->second);
        ++taken;
    }
    in.distinct = static_cast<int>(codeOf.size());
    in.fixed.assign(in.distinct, -1);
    for (int i = 0; i < in.distinct; ++i) {
        if (const auto it = hints.toUnicode.find(codeOf[i]); it != hints.toUnicode.end()) in.fixed[i] = detail::SymbolOf(it->second);
    }
    // Widths: a code whose width is known takes only letters about as wide
    // in the base font (either case), the space likewise.
    if (!hints.widths.empty() && !hints.baseWidths.empty()) {
        in.allowed.assign(in.distinct, {});
        for (int i = 0; i < in.distinct; ++i) {
            const std::int64_t at = static_cast<std::int64_t>(codeOf[i]) - hints.firstChar;
            if (at < 0 || at >= static_cast<std::int64_t>(hints.widths.size()) || hints.widths[at] <= 0) continue;
            const double w = hints.widths[at];
            std::vector<bool> allowed(detail::SymbolCount(), false);
            bool any = false;
            for (const auto& [c, bw] : hints.baseWidths) {
                const int s = detail::SymbolOf(c);
                if (s == kOther || std::abs(bw - w) > std::max(15.0, 0.06 * bw)) continue;
                allowed[s] = true;
                any = true;
            }
            if (any) in.allowed[i] = std::move(allowed);
        }
    }

    // A first short pass in every language, then the full search in the
    // languages that read best.
    auto decode = [&](const std::vector<int>& symbol) {
        std::u32string out;
        out.reserve(in.text.size());
        for (const int t : in.text) out.push_back(t < 0 ? 0 : (symbol[t] <= kOther ? (symbol[t] == kSpace ? U' ' : U'\uFFFD') : detail::SymbolChar(symbol[t])));
        return out;
    };
    struct Tried {
        int language;
        detail::TextScore score;
        detail::SolverResult result;
    };
    std::vector<Tried> tried;
    // The first pass ranks languages by the words found, after one short
    // pass of word moves: letter statistics alone rank them poorly.
    for (int l = 0; l < detail::LanguageCount(); ++l) {
        detail::SolverResult r = detail::Solve(in, l, limits.solverIterations, 1, 0x5EED0000u + l);
        detail::SolverResult refined = detail::Refine(in, l, r.symbol, 1, limits.refineCodes);
        if (!refined.symbol.empty()) r = std::move(refined);
        tried.push_back({l, detail::ScoreTextIn(decode(r.symbol), l), std::move(r)});
    }
    auto better = [](const Tried& a, const Tried& b) {
        if (std::abs(a.score.hitRate - b.score.hitRate) > 1e-9) return a.score.hitRate > b.score.hitRate;
        return a.result.cost < b.result.cost;
    };
    std::sort(tried.begin(), tried.end(), better);
    const int deeper = std::min<int>(limits.solverLanguages, static_cast<int>(tried.size()));
    for (int k = 0; k < deeper; ++k) {
        const int l = tried[k].language;
        detail::SolverResult r = detail::Solve(in, l, limits.solverIterations, limits.solverRestarts, 0xC0DE0000u + l);
        const detail::TextScore s = detail::ScoreTextIn(decode(r.symbol), l);
        if (better({l, s, r}, tried[k])) tried[k] = {l, s, std::move(r)};
    }
    std::sort(tried.begin(), tried.end(), better);
    for (int k = 0; k < deeper; ++k) {
        const int l = tried[k].language;
        detail::SolverResult r = detail::Refine(in, l, tried[k].result.symbol, limits.refineSweeps, limits.refineCodes);
        if (r.symbol.empty()) continue;
        const detail::TextScore s = detail::ScoreTextIn(decode(r.symbol), l);
        if (s.hitRate > tried[k].score.hitRate) tried[k] = {l, s, std::move(r)};
    }
    std::sort(tried.begin(), tried.end(), better);
    const Tried& best = tried.front();

    // Codes to characters. Of two codes on one letter, the more frequent is
    // the lower case.
    std::vector<int> count(in.distinct, 0);
    for (const int t : in.text)
        if (t >= 0) ++count[t];
    std::vector<std::vector<int>> bySymbol(detail::SymbolCount());
    for (int i = 0; i < in.distinct; ++i) bySymbol[best.result.symbol[i]].push_back(i);
    for (int s = 0; s < detail::SymbolCount(); ++s) {
        auto& codes = bySymbol[s];
        if (s == kOther || codes.empty()) continue;
        std::stable_sort(codes.begin(), codes.end(), [&](int a, int b) { return count[a] > count[b]; });
        for (std::size_t k = 0; k < codes.size(); ++k) {
            const std::uint32_t code = codeOf[codes[k]];
            if (const auto it = hints.toUnicode.find(code); it != hints.toUnicode.end()) {
                d.unicode[code] = it->second;
                continue;
            }
            if (s == kSpace) {
                d.unicode[code] = U' ';
                continue;
            }
            const char32_t lower = detail::SymbolChar(s);
            char32_t c = lower;
            if (k > 0) c = ToUpper(lower);  // 0 where the letter has no upper case (ß)
            if (c != 0) d.unicode[code] = c;
        }
    }
    d.language = detail::LanguageCode(best.language);
    d.score = best.score.hitRate;
    d.bitsPerSymbol = best.score.bits;
    d.words = best.score.words;
    d.accepted = Passes(d, kSolvedThreshold);
    if (!d.accepted) d.why = "does not read as language";
    return d;
}

}  // namespace

char32_t GlyphNameToUnicode(std::string_view name)
{
    // "a.sc", "f_i" and the like: the part before the dot names the character.
    if (const std::size_t dot = name.find('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    auto hex = [](std::string_view h) -> char32_t {
        if (h.empty() || h.size() > 6) return 0;
        char32_t v = 0;
        for (const char c : h) {
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            if (d < 0) return 0;
            v = v * 16 + static_cast<char32_t>(d);
        }
        return v <= 0x10FFFF ? v : 0;
    };
    if (name.size() == 7 && name.substr(0, 3) == "uni") return hex(name.substr(3));
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u') {
        if (const char32_t v = hex(name.substr(1))) return v;
    }
    const tables::GlyphName* begin = tables::kGlyphNames;
    const tables::GlyphName* end = begin + tables::kGlyphNameCount;
    const auto it = std::lower_bound(begin, end, name, [](const tables::GlyphName& g, std::string_view n) {
        return std::string_view(g.name) < n;
    });
    if (it != end && std::string_view(it->name) == name) return it->unicode;
    return 0;
}

std::vector<std::pair<std::string, std::string>> CoveredLanguages()
{
    std::vector<std::pair<std::string, std::string>> out;
    for (int l = 0; l < tables::kLanguageCount; ++l) out.emplace_back(tables::kLanguages[l].code, tables::kLanguages[l].name);
    return out;
}

Decision DecideCodes(const ShownText& text, const FontHints& hints, std::span<const GlyphOrder> installed,
                     const CodesLimits& limits)
{
    Decision best;
    if (CountCodes(text) < limits.minCodes) {
        best.why = "too little text to decide";
        return best;
    }
    auto consider = [&](Decision d) {
        if (best.hypothesis.empty() || Better(d, best)) best = std::move(d);
    };

    if (text.codeBytes != 2) {
        // Hypothesis 1: the surviving encoding, else the usual ones.
        const char32_t* base = EncodingTable(hints.baseEncoding);
        if (!hints.differences.empty() || base != nullptr) {
            const char32_t* table = base != nullptr ? base : tables::kStandard;
            consider(ScoreTable(text, "Encoding", [&](std::uint32_t code) -> char32_t {
                if (const auto it = hints.differences.find(code); it != hints.differences.end())
                    return GlyphNameToUnicode(it->second);
                return code < 256 ? table[code] : 0;
            }, hints));
        }
        for (const char* name : {"WinAnsiEncoding", "StandardEncoding", "MacRomanEncoding"}) {
            const char32_t* table = EncodingTable(name);
            consider(ScoreTable(text, name, [&](std::uint32_t code) { return code < 256 ? table[code] : char32_t{0}; }, hints));
        }
    } else {
        // Hypothesis 2: glyph numbers, in the Macintosh order, then in the
        // order of installed fonts (those the /BaseFont names first).
        // On a tie the earlier stays: the font the /BaseFont names, then
        // the Macintosh order, then fonts of the same family, then the rest.
        const std::string wanted = Squeeze(hints.baseFont);
        auto rank = [&](const GlyphOrder* g) {
            if (wanted.empty()) return 2;
            const std::string name = Squeeze(g->name);
            return name == wanted ? 0 : name.find(wanted) == 0 || wanted.find(name) == 0 ? 1 : 2;
        };
        std::vector<const GlyphOrder*> fonts;
        for (const GlyphOrder& g : installed) fonts.push_back(&g);
        std::stable_sort(fonts.begin(), fonts.end(), [&](const GlyphOrder* a, const GlyphOrder* b) { return rank(a) < rank(b); });
        std::size_t tried = 0;
        bool macTried = false;
        auto tryMac = [&] {
            macTried = true;
            consider(ScoreTable(text, "MacGlyphOrder", [](std::uint32_t code) {
                return code < 258 ? tables::kMacGlyphOrder[code] : char32_t{0};
            }, hints));
        };
        for (const GlyphOrder* g : fonts) {
            if (tried++ >= limits.maxFontsTried) break;
            if (!macTried && rank(g) > 0) tryMac();
            consider(ScoreTable(text, "Font " + g->name, [&](std::uint32_t code) {
                const auto it = g->unicode.find(code);
                return it == g->unicode.end() ? char32_t{0} : it->second;
            }, hints));
        }
        if (!macTried) tryMac();
    }
    if (best.accepted) return best;

    // Hypothesis 3: any one-to-one code.
    Decision solved = SolveText(text, hints, limits);
    Decision chosen = Better(solved, best) ? std::move(solved) : std::move(best);
    chosen.unicode.clear();  // refused: no letters that could be drawn wrong
    return chosen;
}

}  // namespace kavero::codes
