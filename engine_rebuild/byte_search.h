// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Byte searches on views of the loaded data. They return what the plain
// first-occurrence searches return, only faster on large binary texts: the
// whole input passes through them several times.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine_input/find_bytes.h"

namespace kavero::rebuild_detail {

constexpr std::size_t npos = std::string_view::npos;

// True when some byte of the word equals the byte repeated in `pattern`.
inline bool WordHasByte(std::uint64_t word, std::uint64_t pattern)
{
    const std::uint64_t v = word ^ pattern;
    return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0;
}

// Index of the first CR or LF in [p, p + n), or n when there is none. With
// `firstJ` (npos on entry), also the index of the first 'j' before that
// end, left npos when there is none: "endobj" and " 0 obj" both end in
// 'j', so a line without one needs no search for them.
inline std::size_t FindLineEnd(const char* p, std::size_t n, std::size_t* firstJ = nullptr)
{
    constexpr std::uint64_t kLf = 0x0A0A0A0A0A0A0A0Aull;
    constexpr std::uint64_t kCr = 0x0D0D0D0D0D0D0D0Dull;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Real binary streams break a line every hundred bytes or so: sixteen
    // bytes a step with the answer's index in one mask.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i jj = _mm_set1_epi8('j');
    bool wantJ = firstJ != nullptr;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto ends =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        if (wantJ) {
            auto js = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, jj)));
            if (ends != 0) js &= (ends & (0u - ends)) - 1;  // before the first end only
            if (js != 0) {
                *firstJ = i + static_cast<std::size_t>(__builtin_ctz(js));
                wantJ = false;
            }
        }
        if (ends != 0) return i + static_cast<std::size_t>(__builtin_ctz(ends));
    }
#endif
    constexpr std::uint64_t kJ = 0x6A6A6A6A6A6A6A6Aull;
    auto look = [&](std::size_t k) {  // true at the line end
        if (p[k] == '\n' || p[k] == '\r') return true;
        if (firstJ && p[k] == 'j' && *firstJ == std::string_view::npos) *firstJ = k;
        return false;
    };
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        const bool end = WordHasByte(word, kLf) || WordHasByte(word, kCr);
        if (!end && !(firstJ && *firstJ == std::string_view::npos && WordHasByte(word, kJ))) continue;
        for (std::size_t k = i; k < i + 8; ++k)
            if (look(k)) return k;
    }
    for (; i < n; ++i)
        if (look(i)) return i;
    return n;
}

using input::FindBytes;

inline bool Contains(std::string_view hay, std::string_view needle)
{
    return FindBytes(hay, needle) != npos;
}

// Marks of one line inside an object: whether it contains "endobj", and
// where the first " 0 obj" starts. Both end in "obj", so one pass over the
// 'j' bytes finds both.
struct LineMarks {
    bool bEndobj = false;
    std::size_t nFirstHeader = npos;
};

// `firstJ`: where the line's first 'j' is, when known (npos: it has none).
inline LineMarks ScanLineMarks(std::string_view line, std::size_t firstJ = 0)
{
    LineMarks marks;
    if (firstJ == npos) return marks;
    const char* base = line.data();
    const std::size_t n = line.size();
    // "endobj" and " 0 obj" are 6 bytes: their 'j' is at index 5 or later.
    std::size_t i = firstJ > 5 ? firstJ : 5;
    while (i < n) {
        const void* hit = std::memchr(base + i, 'j', n - i);
        if (!hit) break;
        const std::size_t j = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        if (std::memcmp(base + j - 5, "endobj", 6) == 0) marks.bEndobj = true;
        if (marks.nFirstHeader == npos && std::memcmp(base + j - 5, " 0 obj", 6) == 0) marks.nFirstHeader = j - 5;
        if (marks.bEndobj && marks.nFirstHeader != npos) break;
        i = j + 1;
    }
    return marks;
}

// Position of the first " 0 obj", or npos. `firstJ` as for ScanLineMarks.
inline std::size_t FindHeaderMark(std::string_view line, std::size_t firstJ = 0)
{
    if (firstJ == npos) return npos;
    return FindBytes(line, " 0 obj", firstJ > 5 ? firstJ - 5 : 0);
}

// The line without trailing white space (space, \t, \n, \v, \f, \r).
inline std::string_view TrimRight(std::string_view line)
{
    std::size_t n = line.size();
    while (n > 0) {
        const char c = line[n - 1];
        if (c == ' ' || (c >= '\t' && c <= '\r')) --n;
        else break;
    }
    return line.substr(0, n);
}

}  // namespace kavero::rebuild_detail
