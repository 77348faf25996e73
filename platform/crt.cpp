// SPDX-License-Identifier: AGPL-3.0-or-later
#include "crt.h"

#include <charconv>
#include <climits>
#include <ctime>

namespace kavero {

int CrtAtoi(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping at INT_MAX + 1 keeps a long digit run from overflowing int64 and still lets
        // "-2147483648" come out as INT_MIN exactly. For example, "99999999999" stops at
        // 2147483648, which returns INT_MAX when unsigned.
        if (value > static_cast<std::int64_t>(INT_MAX) + 1) value = static_cast<std::int64_t>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool LocalTime(std::int64_t seconds, std::tm& local)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    // A time_t too narrow for the value changes it in the round trip, and then false is returned
    // instead of a wrong time.
    if (static_cast<std::int64_t>(t) != seconds) return false;
#ifdef _WIN32
    return localtime_s(&local, &t) == 0;
#else
    tzset();  // localtime_r need not notice a changed TZ by itself
    return localtime_r(&t, &local) != nullptr;
#endif
}

void AppendInt(std::string& out, std::int64_t value)
{
    // 24 bytes hold the longest int64 text, "-9223372036854775808" at 20 characters, so to_chars
    // always fits.
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

std::string FormatInt(std::int64_t value)
{
    std::string s;
    AppendInt(s, value);
    return s;
}

}  // namespace kavero
