// SPDX-License-Identifier: AGPL-3.0-or-later
// What drawing learnt text costs per font: the bytes its objects add to the
// file (dictionaries and compressed streams: the font subset, /ToUnicode,
// /CIDToGIDMap) and the time to make them, for a page of text (the first
// 3,000 characters of README.md, plus accented letters), through each
// route and each free family installed. Reading a font file from disk
// happens once per family and run; it is reported apart ("read", from
// memory), and "first use" is a whole first call: lookup, file, objects.
//
//   bench_fonts [TEXT_FILE] [--runs R]     (R: 15 unless told; the median is shown)

#include "rescue/fonts/font_objects.h"
#include "platform/system_fonts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace kavero::fonts;
using Clock = std::chrono::steady_clock;

namespace {

std::u32string DecodeUtf8(const std::string& s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + n > s.size()) break;
        char32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (cp >= 0x20) out.push_back(cp);
        i += n;
    }
    return out;
}

KnownText FirstUse(const std::u32string& text, int codeBytes)
{
    KnownText known;
    known.codeBytes = codeBytes;
    std::map<char32_t, std::uint32_t> seen;
    for (const char32_t c : text)
        if (seen.emplace(c, static_cast<std::uint32_t>(seen.size() + 1)).second) known.unicode[seen[c]] = c;
    return known;
}

std::size_t AddedBytes(const FontObjects& font)
{
    return NumberedObjects(font, 1000).size();
}

template <typename Work>
double MedianMs(int runs, Work&& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    std::string textFile = std::string(KAVERO_SOURCE_DIR) + "/README.md";
    int runs = 15;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else textFile = argv[i];
    }
    std::ifstream in(textFile, std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u32string page = DecodeUtf8(raw.substr(0, 3000));
    page += U" Grüße, façade, señor, Ærø, Œuvre, Łódź";
    const KnownText twoByte = FirstUse(page, 2);
    const KnownText oneByte = FirstUse(page, 1);
    // The process's first lookup loads fontconfig's configuration and cache.
    const auto lookupStart = Clock::now();
    kavero::FindSystemFont("Liberation Sans", false, false);
    const double firstLookupMs = std::chrono::duration<double, std::milli>(Clock::now() - lookupStart).count();
    std::printf("first font lookup of the process: %.1f ms\n", firstLookupMs);
    std::printf("page: %zu characters, %zu distinct; %d runs, median\n\n", page.size(), twoByte.unicode.size(), runs);
    std::printf("%-18s %-16s %10s %12s %12s %10s\n", "family", "route", "font file", "added bytes", "make (ms)",
                "read (ms)");
    for (const char* family : {"Liberation Sans", "Liberation Serif", "Liberation Mono", "DejaVu Sans", "Carlito", "Caladea"}) {
        const auto path = kavero::FindSystemFont(family, false, false);
        if (!path) {
            std::printf("%-18s (not installed)\n", family);
            continue;
        }
        std::ifstream fin(*path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(fin)), std::istreambuf_iterator<char>());
        std::string reason;
        std::optional<TrueTypeFont> font;
        const double readMs = MedianMs(runs, [&] { font = TrueTypeFont::Parse(bytes, reason); });
        if (!font) {
            std::printf("%-18s refused: %s\n", family, reason.c_str());
            continue;
        }
        FontObjects type0, simple;
        const double type0Ms = MedianMs(runs, [&] { type0 = MakeType0Font(twoByte, *font); });
        // A simple font holds 255 codes; the page's first 255 characters do.
        KnownText firstCodes = oneByte;
        while (firstCodes.unicode.size() > 255) firstCodes.unicode.erase(std::prev(firstCodes.unicode.end()));
        const double simpleMs = MedianMs(runs, [&] { simple = MakeTrueTypeSimpleFont(firstCodes, *font); });
        std::printf("%-18s %-16s %10zu %12zu %12.3f %10.3f\n", family, "Type0 (2-byte)", bytes.size(), AddedBytes(type0),
                    type0Ms, readMs);
        std::printf("%-18s %-16s %10s %12zu %12.3f\n", "", "TrueType simple", "", AddedBytes(simple), simpleMs);
    }
    // A run's first font: the fontconfig lookup, reading the file and
    // parsing it come on top of making the objects.
    FontObjects first;
    const double firstMs = MedianMs(runs, [&] {
        FontLibrary library;
        first = DrawKnownText(twoByte, StyleFromName("ArialMT"), library);
    });
    std::printf("%-18s %-16s %10s %12zu %12.3f   (a fresh library: lookup, file read, parse, objects)\n",
                first.family.c_str(), "first use", "", AddedBytes(first), firstMs);
    FontObjects standard;
    const double standardMs = MedianMs(runs, [&] { standard = MakeStandard14Font(oneByte, FontStyle{}); });
    std::printf("%-18s %-16s %10s %12zu %12.3f\n", "Helvetica", "standard-14", "-", AddedBytes(standard), standardMs);
    UnknownText unknown;
    unknown.codeBytes = 2;
    for (const auto& [code, c] : twoByte.unicode) unknown.codes.insert(code);
    FontObjects boxes;
    const double boxesMs = MedianMs(runs, [&] { boxes = MakeUnknownTextFont(unknown); });
    std::printf("%-18s %-16s %10s %12zu %12.3f\n", "boxes", "unknown, 2-byte", "-", AddedBytes(boxes), boxesMs);
    unknown.codeBytes = 1;
    std::set<std::uint32_t> oneByteCodes;
    for (const std::uint32_t c : unknown.codes)
        if (c <= 0xFF) oneByteCodes.insert(c);
    unknown.codes = oneByteCodes;
    const double type3Ms = MedianMs(runs, [&] { boxes = MakeUnknownTextFont(unknown); });
    std::printf("%-18s %-16s %10s %12zu %12.3f\n", "boxes", "unknown, 1-byte", "-", AddedBytes(boxes), type3Ms);
    return 0;
}
