// SPDX-License-Identifier: AGPL-3.0-or-later
// Lost fonts whose text comes back: what every page shows with a lost font
// (gathered by page_analysis.cpp) decided once per font (codes.h), and the
// font drawn for it (font_objects.h) in place of the substitute.
//
// Contract: part of the Planner (planner.h), on its thread. Per lost font
// the decision reads at most CodesLimits' codes; installed fonts' glyph
// orders and the free fonts are read once per process (shared by every
// file and thread: the library locks itself), and only when a lost font
// with enough text needs them, so a file that lost no font (or a healthy
// file, which never gets here) pays nothing. What is drawn:
//   - codes accepted as language: a font drawing those characters;
//   - two-byte codes refused (today drawn as nothing): boxes where the text
//     stood, counted as text lost;
//   - one-byte codes refused: the standard substitute with the surviving or
//     WinAnsi encoding, as before, unless the codes are mostly control
//     codes (below 32, where no standard encoding has a letter): then the
//     codes were given in order of first use, the substitute would draw
//     rubbish, and boxes stand in its place;
//   - too little text to decide: as before.

#include "rescue/planner.h"

#include "rescue/codes/installed_fonts.h"

#include <algorithm>
#include <unordered_map>

namespace kavero::rescue {

namespace {

// One-byte codes paired into two-byte ones within each run between breaks:
// a two-byte font's strings have even lengths, so a run pairs evenly (an odd
// byte left at a run's end is a cut string's and is dropped).
codes::ShownText Paired(const codes::ShownText& bytes)
{
    codes::ShownText out;
    out.codeBytes = 2;
    out.dropped = bytes.dropped;
    std::optional<std::uint32_t> high;
    for (const std::uint32_t code : bytes.codes) {
        if (code == codes::kBreak) {
            high.reset();
            out.codes.push_back(codes::kBreak);
        } else if (high) {
            out.codes.push_back((*high << 8) | code);
            high.reset();
        } else {
            high = code;
        }
    }
    return out;
}

std::set<std::uint32_t> CodesOf(const codes::ShownText& text)
{
    std::set<std::uint32_t> codes;
    for (const std::uint32_t c : text.codes)
        if (c != codes::kBreak) codes.insert(c);
    return codes;
}

// Most of the codes lie below 32, where no standard encoding has a glyph:
// codes given in order of first use.
bool MostlyControlCodes(const codes::ShownText& text)
{
    std::size_t low = 0, all = 0;
    for (const std::uint32_t c : text.codes) {
        if (c == codes::kBreak) continue;
        ++all;
        low += c < 32;
    }
    return all > 0 && low * 2 > all;
}

// Installed fonts' glyph numbers, read at the first need.
const std::vector<codes::GlyphOrder>& InstalledGlyphOrders()
{
    static const std::vector<codes::GlyphOrder> orders =
        codes::LoadGlyphOrders(codes::ListFontFiles(codes::SystemFontFolders()));
    return orders;
}

// The free fonts that draw learnt text; fontconfig's first lookup is costly.
fonts::FontLibrary& FreeFonts()
{
    static fonts::FontLibrary library;
    return library;
}

// Latin text and what goes with it: Latin letters, punctuation, currency
// and ligatures.
bool LatinSide(char32_t c)
{
    return c <= 0x024F || (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0x2000 && c <= 0x20CF) || (c >= 0xFB00 && c <= 0xFB06);
}

// Learnt text that is Latin but for a few codes: those few read as another
// script's characters only because the installed font's glyph order differs
// there from the document's (its punctuation, an apostrophe). They read as
// U+FFFD instead of as wrong characters.
void DropStrayScripts(const codes::ShownText& shown, std::map<std::uint32_t, char32_t>& unicode)
{
    std::size_t latin = 0, all = 0;
    for (const std::uint32_t code : shown.codes) {
        const auto it = unicode.find(code);
        if (it == unicode.end()) continue;
        ++all;
        latin += LatinSide(it->second);
    }
    // Nine in ten marks Latin: the text is Latin.
    if (all == 0 || latin * 10 < all * 9) return;
    for (auto& [code, c] : unicode)
        if (!LatinSide(c)) c = 0xFFFD;
}

codes::FontHints HintsOf(const LostFont& font)
{
    codes::FontHints hints;
    hints.subtype = font.composite ? "Type0" : "";
    hints.baseFont = font.baseFont;
    // A surviving encoding by name; one given by reference is not read here.
    if (font.encoding.size() > 1 && font.encoding[0] == '/') hints.baseEncoding = font.encoding.substr(1);
    return hints;
}

}  // namespace

void Planner::DefineFontObjects(std::int64_t number, std::int64_t generation, const fonts::FontObjects& font)
{
    std::vector<int> numbers(font.objects.size());
    std::vector<std::int64_t> generations(font.objects.size(), 0);
    numbers[0] = static_cast<int>(number);
    generations[0] = generation;
    for (std::size_t k = 1; k < font.objects.size(); ++k) numbers[k] = static_cast<int>(NewNumber());
    for (std::size_t k = 0; k < font.objects.size(); ++k) {
        const fonts::PdfObject& object = font.objects[k];
        std::string dict = fonts::ResolveReferences(object.dictionary, numbers);
        // Literal strings of an encrypted file's objects are encrypted too.
        if (m_crypt) dict = m_crypt->EncryptStringsIn(dict, numbers[k], generations[k]);
        if (!object.stream) {
            Define(numbers[k], generations[k], std::move(dict));
            continue;
        }
        const std::size_t open = dict.find("<<");
        if (open != std::string::npos) dict.insert(open + 2, " /Length " + std::to_string(object.stream->size()));
        DefineStream(numbers[k], generations[k], dict + "\nstream\n" + *object.stream + "\nendstream");
    }
}

bool Planner::DrawLostFont(std::int64_t number, std::int64_t generation, const codes::ShownText& shown,
                           const codes::FontHints& hints, std::map<std::string, int>& hypotheses, int& boxed)
{
    const bool composite = shown.codeBytes == 2;
    const std::size_t shownCodes = static_cast<std::size_t>(
        std::count_if(shown.codes.begin(), shown.codes.end(), [](std::uint32_t c) { return c != codes::kBreak; }));
    if (shownCodes == 0) return false;
    const bool decidable = shownCodes >= m_codesLimits.minCodes;
    std::span<const codes::GlyphOrder> installed;
    if (composite && decidable) installed = InstalledGlyphOrders();
    const codes::Decision decision = codes::DecideCodes(shown, hints, installed, m_codesLimits);
    if (decision.accepted && !decision.unicode.empty()) {
        fonts::KnownText known{shown.codeBytes, decision.unicode, {}};
        DropStrayScripts(shown, known.unicode);
        const fonts::FontObjects drawn = fonts::DrawKnownText(known, fonts::StyleFromName(hints.baseFont), FreeFonts());
        if (drawn.kind != fonts::FontKind::None && !drawn.objects.empty()) {
            DefineFontObjects(number, generation, drawn);
            m_fontOutcome[number] = FontOutcome::Deciphered;
            ++hypotheses[decision.hypothesis + (decision.language.empty() ? "" : ", " + decision.language)];
            return true;
        }
    }
    // Refused (or no font draws it). One-byte codes that may be the
    // substitute's encoding keep it; two-byte codes, and codes given in
    // order of first use, are boxes: never wrong letters.
    const bool boxes = composite || (decidable && MostlyControlCodes(shown));
    if (!boxes) return false;
    fonts::UnknownText unknown;
    unknown.codeBytes = shown.codeBytes;
    unknown.codes = CodesOf(shown);
    const fonts::FontObjects drawn = fonts::MakeUnknownTextFont(unknown);
    if (drawn.kind == fonts::FontKind::None || drawn.objects.empty()) return false;
    DefineFontObjects(number, generation, drawn);
    m_fontOutcome[number] = FontOutcome::Boxes;
    ++boxed;
    return true;
}

void Planner::DrawLostFonts()
{
    // An encrypted file that does not open takes no new stream.
    if (m_encrypted) return;
    const auto generationOf = [&](std::int64_t number) {
        const auto it = m_lost.find(number);
        return it == m_lost.end() ? std::int64_t{0} : it->second;
    };
    std::map<std::string, int> hypotheses;  // learnt fonts by hypothesis, for the notes
    int boxed = 0;
    std::size_t decided = 0, undecided = 0;
    // Within the limit of fonts decided per file.
    const auto mayDecide = [&] {
        if (decided < m_limits.maxFontsDecided) return ++decided, true;
        return ++undecided, false;
    };
    for (const auto& [number, font] : m_lostFonts) {
        if (Stopped()) return;
        const auto text = m_lostText.find(number);
        if (text == m_lostText.end() || text->second.codes.empty() || !mayDecide()) continue;
        DrawLostFont(number, generationOf(number), font.composite ? Paired(text->second) : text->second, HintsOf(font),
                     hypotheses, boxed);
    }
    // Fonts named by pages from orphan content: their substitute (a new
    // object) is taken over; two-byte codes nothing learnt draw nothing.
    for (const auto& [name, text] : m_nameText) {
        if (Stopped()) return;
        const auto substitute = m_nameSubstitutes.find(name);
        if (substitute == m_nameSubstitutes.end()) continue;
        const bool twoByte = m_twoByteNames.count(name) > 0;
        if (!mayDecide()) {
            if (twoByte) Define(substitute->second, 0, "null");
            continue;
        }
        if (!DrawLostFont(substitute->second, 0, twoByte ? Paired(text) : text, codes::FontHints{}, hypotheses, boxed) &&
            twoByte)
            Define(substitute->second, 0, "null");
    }
    for (const auto& [hypothesis, count] : hypotheses)
        m_plan.account.notes.push_back(count == 1 ? "1 lost font draws its text with codes learnt from it (" + hypothesis + ")"
                                                  : std::to_string(count) +
                                                        " lost fonts draw their text with codes learnt from it (" +
                                                        hypothesis + ")");
    if (boxed > 0)
        m_plan.account.notes.push_back(FormatCount(static_cast<std::size_t>(boxed), "lost font's", "lost fonts'") +
                                       " text could not be read: grey boxes mark where it stood");
    if (undecided > 0)
        m_plan.account.notes.push_back(FormatCount(undecided, "lost font was", "lost fonts were") +
                                       " past the number whose codes are learnt: they keep their substitutes");
}

void Planner::JudgeLostFonts(std::vector<PageFacts>& pages) const
{
    std::unordered_map<std::int64_t, const std::string*> names;  // substitute -> the name it stands for
    for (const auto& [name, number] : m_nameSubstitutes) names.emplace(number, &name);
    for (PageFacts& page : pages) {
        for (const std::int64_t number : page.lostFonts) {
            // A lost font object, or the font of a name that a page from
            // orphan content shows.
            const auto font = m_lostFonts.find(number);
            bool composite = font != m_lostFonts.end() && font->second.composite;
            if (font == m_lostFonts.end()) {
                const auto named = names.find(number);
                if (named == names.end()) continue;
                composite = m_twoByteNames.count(*named->second) > 0;
            }
            const auto outcome = m_fontOutcome.find(number);
            const FontOutcome drawn = outcome != m_fontOutcome.end() ? outcome->second
                                      : composite                 ? FontOutcome::Nothing
                                                                  : FontOutcome::Substitute;
            switch (drawn) {
            case FontOutcome::Substitute: page.substituteFonts = true; break;
            case FontOutcome::Deciphered: page.decipheredFonts = true; break;
            case FontOutcome::Boxes: page.textLost = true; break;
            case FontOutcome::Nothing: page.lostResources = true; break;
            }
        }
    }
}

}  // namespace kavero::rescue
