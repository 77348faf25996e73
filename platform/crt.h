// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Small equivalents of C run-time conversions, on byte views instead of
// NUL-terminated strings.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavero {

// The run-time library's atoi: leading blanks (space, \t \n \v \f \r) skipped,
// an optional sign, digits up to the first non-digit; 0 when no digit
// follows. Values outside the 32-bit range saturate to INT_MIN / INT_MAX.
int CrtAtoi(std::string_view text);

// "%d" formatting.
std::string FormatInt(std::int64_t value);
void AppendInt(std::string& out, std::int64_t value);

}  // namespace kavero
