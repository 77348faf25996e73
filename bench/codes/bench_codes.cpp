// SPDX-License-Identifier: AGPL-3.0-or-later
// The code decider's threshold, measured: real text written the way PDF
// writers write it (WinAnsi bytes, glyph numbers in the Macintosh order,
// codes in order of first use, one and two bytes), at several lengths, and
// random code sequences. Prints how often real text is accepted (and
// accepted with wrong letters), how often random codes are, and the time per
// font.
//
// Usage: bench_codes [--samples N] TEXT_FILE...
// (bench/codes/make-samples.sh DIR writes real text of ten languages).

#include "rescue/codes/codes.h"
#include "rescue/codes/language_tables.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kavero::codes::kBreak;
using kavero::codes::ShownText;

// Decodes UTF-8 leniently. A bad lead byte or a sequence cut off at the end skips one byte, and
// continuation bytes are not checked.
std::u32string FromUtf8(const std::string& s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = s[i];
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. For C3 A9 this gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        char32_t v = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) v = v << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(v);
        i += n;
    }
    return out;
}

// A writer turns characters into codes; 0 means it cannot.
struct Writer {
    const char* name;
    int codeBytes;
    // When false, codes come from a fixed table chosen by codeBytes.
    bool firstUse;  // codes given in order of first use, from 1
};

// Fills truth with the character behind each code, for checking a decision later. Newlines become
// one kBreak, with none at the start and runs of newlines collapsed. Characters given code 0 are
// dropped entirely.
ShownText Write(const Writer& w, std::u32string_view text, std::map<std::uint32_t, char32_t>& truth)
{
    ShownText out;
    out.codeBytes = w.codeBytes;
    std::map<char32_t, std::uint32_t> assigned;
    for (const char32_t c : text) {
        if (c == U'\n') {
            if (!out.codes.empty() && out.codes.back() != kBreak) out.codes.push_back(kBreak);
            continue;
        }
        std::uint32_t code = 0;
        if (w.firstUse) {
            // emplace keeps an existing entry, so a repeated character reuses its code. The first
            // distinct character gets 1 and the next gets 2.
            code = assigned.emplace(c, static_cast<std::uint32_t>(assigned.size() + 1)).first->second;
        } else if (w.codeBytes == 1) {
            // A character missing from the table keeps code 0 and is skipped below.
            for (std::uint32_t b = 0; b < 256; ++b)
                if (kavero::codes::tables::kWinAnsi[b] == c) code = b;
        } else {
            for (std::uint32_t g = 3; g < 258; ++g)
                if (kavero::codes::tables::kMacGlyphOrder[g] == c) code = g;
            // Characters outside the order get codes in 300..799, and two characters 500 apart
            // share a code. truth then holds the one written last.
            if (code == 0) code = 300 + (c % 500);  // beyond the standard order
        }
        if (code == 0) continue;
        truth[code] = c;
        out.codes.push_back(code);
    }
    return out;
}

struct Tally {
    int samples = 0, accepted = 0, wrong = 0;
    double seconds = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    // Line buffering prints each row as soon as it is measured, even when output goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured
    int perLanguage = 6;
    std::vector<std::pair<std::string, std::u32string>> texts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--samples" && i + 1 < argc) {
            perLanguage = std::stoi(argv[++i]);
            continue;
        }
        std::ifstream in(arg, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        // The language name is the file name up to its first dot, so "dir/de.txt" gives "de".
        // Without a '/', npos + 1 is 0 and the whole argument is used.
        std::string name = arg.substr(arg.find_last_of('/') + 1);
        texts.emplace_back(name.substr(0, name.find('.')), FromUtf8(ss.str()));
    }
    if (texts.empty()) {
        std::fprintf(stderr, "usage: bench_codes [--samples N] TEXT_FILE...\n");
        return 2;
    }
    const std::vector<Writer> writers = {
        {"WinAnsi 1-byte", 1, false},
        {"Mac glyph order 2-byte", 2, false},
        {"first use 1-byte", 1, true},
        {"first use 2-byte", 2, true},
    };
    const std::vector<std::size_t> lengths = {150, 300, 600, 1500, 4000};
    // The fixed seed makes every run draw the same samples.
    std::mt19937_64 random(12345);
    using Clock = std::chrono::steady_clock;

    std::printf("Real text (%zu languages, %d samples each per cell): accepted %% / accepted with >2%% wrong letters %% / ms per font\n",
                texts.size(), perLanguage);
    std::printf("%-24s", "writer \\ characters");
    for (const std::size_t l : lengths) std::printf(" %18zu", l);
    std::printf("\n");
    std::map<std::string, Tally> byLanguage;
    for (const Writer& w : writers) {
        std::printf("%-24s", w.name);
        for (const std::size_t length : lengths) {
            Tally t;
            for (const auto& [lang, text] : texts) {
                // A text shorter than length + 10 characters adds no samples to this cell. A cell
                // with no samples prints zeros.
                if (text.size() < length + 10) continue;
                for (int s = 0; s < perLanguage; ++s) {
                    std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - length - 1)(random);
                    while (at > 0 && text[at - 1] != U'\n') --at;
                    const std::u32string_view sample = std::u32string_view(text).substr(at, length);
                    std::map<std::uint32_t, char32_t> truth;
                    const ShownText shown = Write(w, sample, truth);
                    // Only DecideCodes is timed, not writing the sample.
                    const auto start = Clock::now();
                    const kavero::codes::Decision d = kavero::codes::DecideCodes(shown, {});
                    t.seconds += std::chrono::duration<double>(Clock::now() - start).count();
                    ++t.samples;
                    Tally& lt = byLanguage[lang];
                    ++lt.samples;
                    if (!d.accepted) continue;
                    ++t.accepted;
                    ++lt.accepted;
                    std::size_t shownCodes = 0, wrong = 0;
                    for (const std::uint32_t code : shown.codes) {
                        if (code == kBreak) continue;
                        ++shownCodes;
                        const auto it = d.unicode.find(code);
                        // A code the decision leaves unmapped is not counted as wrong. Only a
                        // mapping to a different character counts.
                        if (it != d.unicode.end() && it->second != truth[code]) ++wrong;
                    }
                    // More than 2% wrong: with 300 codes, 7 wrong gives 350 > 300 and counts,
                    // while 6 gives 300 and does not.
                    if (wrong * 50 > shownCodes) {
                        ++t.wrong;
                        ++lt.wrong;
                    }
                }
            }
            std::printf(" %5.1f / %4.1f / %4.0f", t.samples ? 100.0 * t.accepted / t.samples : 0.0,
                        t.samples ? 100.0 * t.wrong / t.samples : 0.0, t.samples ? 1000 * t.seconds / t.samples : 0.0);
        }
        std::printf("\n");
    }
    std::printf("\nBy language (all writers and lengths): accepted %% / wrong %%\n");
    for (const auto& [lang, t] : byLanguage)
        std::printf("  %-4s %5.1f / %4.1f\n", lang.c_str(), 100.0 * t.accepted / t.samples, 100.0 * t.wrong / t.samples);

    // Random codes: uniform over an alphabet, with breaks; and real text's
    // codes shuffled (the letter frequencies of language, no words).
    std::printf("\nRandom codes: false accepts / samples, ms per font\n");
    for (const int bytes : {1, 2}) {
        for (const std::size_t length : lengths) {
            Tally uniform, shuffled;
            for (int s = 0; s < perLanguage * 10; ++s) {
                ShownText shown;
                shown.codeBytes = bytes;
                // The alphabet has 20 to 90 codes, starting at 3 for two bytes and at 1 for one
                // byte. About one code in six is a break.
                const int alphabet = std::uniform_int_distribution<int>(20, 90)(random);
                const std::uint32_t base = bytes == 2 ? 3 : 1;
                for (std::size_t k = 0; k < length; ++k) {
                    if (std::uniform_int_distribution<int>(0, 5)(random) == 0) {
                        shown.codes.push_back(kBreak);
                    } else {
                        shown.codes.push_back(base + std::uniform_int_distribution<std::uint32_t>(0, alphabet - 1)(random));
                    }
                }
                auto start = Clock::now();
                uniform.accepted += kavero::codes::DecideCodes(shown, {}).accepted;
                uniform.seconds += std::chrono::duration<double>(Clock::now() - start).count();
                ++uniform.samples;

                // Languages are taken in turn. The uniform sample always counts, but a text too
                // short skips the shuffled one, so shuffled.samples may be smaller.
                const auto& [lang, text] = texts[s % texts.size()];
                if (text.size() < length + 10) continue;
                const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size() - length - 1)(random);
                std::map<std::uint32_t, char32_t> truth;
                ShownText real = Write({"", bytes, true}, std::u32string_view(text).substr(at, length), truth);
                // Shuffling keeps each code's frequency but destroys word order and the places of
                // the breaks.
                std::shuffle(real.codes.begin(), real.codes.end(), random);
                start = Clock::now();
                shuffled.accepted += kavero::codes::DecideCodes(real, {}).accepted;
                shuffled.seconds += std::chrono::duration<double>(Clock::now() - start).count();
                ++shuffled.samples;
            }
            // std::max(1, …) keeps the average defined when a tally has no samples.
            std::printf("  %d-byte, %4zu codes: uniform %d / %d (%.0f ms), shuffled text %d / %d (%.0f ms)\n", bytes, length,
                        uniform.accepted, uniform.samples, 1000 * uniform.seconds / std::max(1, uniform.samples),
                        shuffled.accepted, shuffled.samples, 1000 * shuffled.seconds / std::max(1, shuffled.samples));
        }
    }
    return 0;
}
