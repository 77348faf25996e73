// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Decoding the data of a stream object as far as the input layer needs it:
// FlateDecode, with or without a PNG or TIFF predictor, or no filter.

#include "engine_input/pdf_syntax.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kavero::input {

struct DecodeResult {
    std::string bytes;     // what was decoded (possibly a prefix)
    bool complete = false; // the data decoded to its end
    std::string problem;   // why not, or why nothing was decoded
};

// Decodes `data` as the stream dictionary `dict` says, producing at most
// `maxBytes` bytes: a stream that inflates beyond that stops there, with
// complete false. Data cut short (a truncated file) gives what inflated.
DecodeResult DecodeStream(const Dictionary& dict, std::string_view data, std::uint64_t maxBytes);

}  // namespace kavero::input
