#pragma once
// A first-occurrence byte search for large binary texts, shared by the
// input layer and the engines.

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

}  // namespace kavero::input
