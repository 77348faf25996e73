// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_scan/scan_text.h"

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <string.h>

#include <algorithm>
#include <functional>


namespace kavero {

std::size_t FindBytes(std::string_view hay, std::string_view needle, std::size_t from)
{
    if (from > hay.size() || needle.size() > hay.size() - from) return std::string_view::npos;
    if (needle.empty()) return from;
#if defined(__GLIBC__)
    // memmem's set-up costs more than a plain search of a short text.
    if (hay.size() - from < 4096) return hay.find(needle, from);
    const void* hit = memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - hay.data()) : std::string_view::npos;
#else
    return hay.find(needle, from);
#endif
}


}  // namespace kavero
