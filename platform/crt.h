// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Small equivalents of C run-time conversions, on byte views instead of
// NUL-terminated strings.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace kavero {

// The run-time library's atoi: leading blanks (space, \t \n \v \f \r) skipped,
// an optional sign, digits up to the first non-digit; 0 when no digit
// follows. Values outside the 32-bit range saturate to INT_MIN / INT_MAX.
int CrtAtoi(std::string_view text);

// Local time of `seconds` since 1970-01-01 UTC, the time zone as it is now
// (a changed TZ included). False when it cannot be converted.
bool LocalTime(std::int64_t seconds, std::tm& local);

// "%d" formatting.
std::string FormatInt(std::int64_t value);
void AppendInt(std::string& out, std::int64_t value);

}  // namespace kavero
