// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Text helpers for the object-scan engine: searches over views of the loaded
// data, never copies of it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavero {

// Bytes up to, not including, the first zero byte.
inline std::string_view UpToZero(std::string_view bytes)
{
    const void* zero = std::memchr(bytes.data(), 0, bytes.size());
    return zero ? bytes.substr(0, static_cast<const char*>(zero) - bytes.data()) : bytes;
}

// First occurrence of needle in hay at or after from; npos when none.
std::size_t FindBytes(std::string_view hay, std::string_view needle, std::size_t from = 0);

// A pattern is "found" when its first occurrence is at an index above 0 and
// "present" when it occurs anywhere.
inline bool Found(std::string_view text, std::string_view pattern)
{
    const std::size_t at = FindBytes(text, pattern);
    return at != std::string_view::npos && at > 0;
}
inline bool Present(std::string_view text, std::string_view pattern)
{
    return FindBytes(text, pattern) != std::string_view::npos;
}

// One line of the scan: [start, end) up to its CR or LF (or the end of the
// data), with the absolute position of the first occurrence of each keyword
// in it, or npos.
struct ScannedLine {
    std::size_t start;
    std::size_t end;
    std::size_t trailer;  // "trailer"
    std::size_t header;   // " 0 obj"
    std::size_t endobj;   // "endobj"
    std::size_t eof;      // "%%EOF"
    // An "endobj" after the header when the first one stands before it (a
    // header glued to the end of the object before it).
    std::size_t endobjAfterHeader;
};

// Splits data into lines at every CR and LF and finds the four keywords of
// the scan, in one pass over the bytes: each 16-byte block is compared
// against the line-end bytes and one anchor byte per keyword (the "j" of
// "obj", the "F" of "%%EOF", the "l" of "trailer"), and only the hits are
// looked at. Calls onLine(const ScannedLine&) for every line that has at
// least one byte, and onLineEnd(position) for every CR or LF, in file order;
// either returning false ends the scan.
class LineScanner {
public:
    static constexpr std::size_t npos = std::string_view::npos;

    template <class OnLine, class OnLineEnd>
    static void Run(std::string_view data, OnLine&& onLine, OnLineEnd&& onLineEnd);
};

namespace detail {
// Bit i is set when block[i] is a line end or an anchor byte.

inline std::uint32_t AnchorMask(const char* block)
{
    // An anchor counts only with the byte before it ("bj", "OF", "il"), which
    // keeps random binary data from stopping the scan every few dozen bytes.
    // The caller guarantees that block[-1] is readable.
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block - 1));
    auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    const __m128i ends = _mm_or_si128(eq(v, '\r'), eq(v, '\n'));
    const __m128i anchors = _mm_or_si128(_mm_or_si128(_mm_and_si128(eq(v, 'j'), eq(p, 'b')),
                                                      _mm_and_si128(eq(v, 'F'), eq(p, 'O'))),
                                         _mm_and_si128(eq(v, 'l'), eq(p, 'i')));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(ends, anchors)));
#else
    std::uint32_t mask = 0;
    for (int i = 0; i < 16; ++i) {
        const char c = block[i], b = block[i - 1];
        if (c == '\r' || c == '\n' || (c == 'j' && b == 'b') || (c == 'F' && b == 'O') || (c == 'l' && b == 'i'))
            mask |= 1u << i;
    }
    return mask;
#endif
}

}  // namespace detail

template <class OnLine, class OnLineEnd>
void LineScanner::Run(std::string_view data, OnLine&& onLine, OnLineEnd&& onLineEnd)
{
    const char* d = data.data();
    const std::size_t size = data.size();
    ScannedLine line{0, 0, npos, npos, npos, npos, npos};

    auto matches = [&](std::size_t start, std::string_view keyword) {
        return std::memcmp(d + start, keyword.data(), keyword.size()) == 0;
    };
    // Returns false when the scan must end.
    auto handle = [&](std::size_t p) -> bool {
        switch (d[p]) {
        case '\r':
        case '\n':
            if (p > line.start) {
                line.end = p;
                if (!onLine(static_cast<const ScannedLine&>(line))) return false;
            }
            if (!onLineEnd(p)) return false;
            line = ScannedLine{p + 1, p + 1, npos, npos, npos, npos, npos};
            return true;
        case 'j':
            if (p >= line.start + 5) {
                if (line.header == npos && matches(p - 5, " 0 obj")) {
                    line.header = p - 5;
                } else if (matches(p - 5, "endobj")) {
                    if (line.endobj == npos)
                        line.endobj = p - 5;
                    else if (line.header != npos && line.endobj < line.header && line.endobjAfterHeader == npos &&
                             p - 5 > line.header)
                        line.endobjAfterHeader = p - 5;
                }
            }
            return true;
        case 'F':
            if (line.eof == npos && p >= line.start + 4 && matches(p - 4, "%%EOF")) line.eof = p - 4;
            return true;
        case 'l':
            if (line.trailer == npos && p >= line.start + 4 && p + 2 < size && matches(p - 4, "trailer"))
                line.trailer = p - 4;
            return true;
        default:
            return true;
        }
    };

    // The first bytes one by one, so that every block has a byte before it.
    std::size_t i = 0;
    for (; i < size && i < 16; ++i) {
        if (!handle(i)) return;
    }
    for (; i + 16 <= size; i += 16) {
        std::uint32_t mask = detail::AnchorMask(d + i);
        while (mask) {
            const int bit = __builtin_ctz(mask);
            mask &= mask - 1;
            if (!handle(i + static_cast<std::size_t>(bit))) return;
        }
    }
    for (; i < size; ++i) {
        if (!handle(i)) return;
    }
    if (size > line.start) {
        line.end = size;
        onLine(static_cast<const ScannedLine&>(line));
    }
}

}  // namespace kavero
