// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// First- and last-occurrence byte searches for large binary texts, shared
// by the input layer and the engines.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kavero::input {

// First occurrence of needle in hay at or after `from`, like
// std::string_view::find. It anchors on one byte of the needle (its first
// upper-case letter, else its last byte), which is rare in the texts
// searched here, and compares the rest only where that byte is found.
inline std::size_t FindBytes(std::string_view hay, std::string_view needle, std::size_t from = 0)
{
    const std::size_t m = needle.size();
    if (m == 0) return from <= hay.size() ? from : std::string_view::npos;
    if (from > hay.size() || hay.size() - from < m) return std::string_view::npos;
    std::size_t anchor = m - 1;
    for (std::size_t i = 0; i < m; ++i) {
        if (needle[i] >= 'A' && needle[i] <= 'Z') {
            anchor = i;
            break;
        }
    }
    const char a = needle[anchor];
    const char* base = hay.data();
    const char* p = base + from + anchor;              // first place the anchor may stand
    const char* last = base + (hay.size() - m) + anchor;  // last place
    while (p <= last) {
        const void* hit = std::memchr(p, static_cast<unsigned char>(a), static_cast<std::size_t>(last - p) + 1);
        if (!hit) return std::string_view::npos;
        const char* h = static_cast<const char*>(hit);
        const char* start = h - anchor;
        if (std::memcmp(start, needle.data(), m) == 0) return static_cast<std::size_t>(start - base);
        p = h + 1;
    }
    return std::string_view::npos;
}

// Last occurrence of needle in hay, like std::string_view::rfind(needle):
// it looks for the needle's first byte from the end (memrchr where the C
// library has it) and compares the rest only there, where rfind compares at
// every position.
inline std::size_t RFindBytes(std::string_view hay, std::string_view needle)
{
    const std::size_t m = needle.size();
    if (m > hay.size()) return std::string_view::npos;
    if (m == 0) return hay.size();
#if defined(__GLIBC__)
    const char* base = hay.data();
    std::size_t count = hay.size() - m + 1;  // places the needle may start, from 0
    while (count > 0) {
        const void* hit = memrchr(base, static_cast<unsigned char>(needle[0]), count);
        if (!hit) return std::string_view::npos;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        if (std::memcmp(base + at, needle.data(), m) == 0) return at;
        count = at;
    }
    return std::string_view::npos;
#else
    return hay.rfind(needle);
#endif
}

}  // namespace kavero::input
