// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/damaged_content.h"

#include "engine_input/stream_decode.h"
#include "rescue/content_ops.h"

namespace kavero::rescue {

std::optional<std::string> WholeOperatorsBeforeDamage(const input::Dictionary& dict, std::string_view data,
                                                      std::uint64_t maxDecoded, std::size_t maxNames)
{
    input::DecodeResult decoded = input::DecodeStream(dict, data, maxDecoded);
    // A stream that decodes whole, or that hit the bound (it may be whole
    // beyond it), is no damaged content.
    if (decoded.complete || decoded.bytes.empty() || decoded.bytes.size() >= maxDecoded) return std::nullopt;
    const ContentFacts facts = ReadContent(decoded.bytes, maxNames);
    if (facts.contentOperators == 0 || facts.glyphDescription || facts.wholeEnd == 0) return std::nullopt;
    decoded.bytes.resize(facts.wholeEnd);
    return std::move(decoded.bytes);
}

}  // namespace kavero::rescue
