// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Page content whose compressed data fails part way (a flipped or lost
// byte that no line-end conversion explains) keeps the whole operators
// that inflated before the failure, as content cut by the end of a file
// does. The page it belongs to is damaged, not complete.
//
// Contract: a pure function over untrusted bytes; decoding is bounded by
// `maxDecoded`, the names read by `maxNames` (see content_ops.h).

#include "engine_input/pdf_syntax.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavero::rescue {

// The decoded content up to its last whole operator, when the stream's data
// (`data`, as its dictionary `dict` says) fails to decode part way and what
// decoded before reads as page content; nullopt when the data decodes
// whole, nothing decoded, or what did is no page content.
std::optional<std::string> WholeOperatorsBeforeDamage(const input::Dictionary& dict, std::string_view data,
                                                      std::uint64_t maxDecoded, std::size_t maxNames);

}  // namespace kavero::rescue
