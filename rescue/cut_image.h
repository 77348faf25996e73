// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// An image cut by the end of the file, kept as far as it decodes: its own
// dictionary with the rows that decode and the rest padded with samples
// that put no ink on the page (white, or nothing for a mask), written
// unpredicted and Flate-compressed again (from Flate, run-length or no
// filter) with a /Length that is right, so
// that every reader draws the same rows. A JPEG is kept as its bytes up to
// the cut with an end marker: JPEG decoders draw what they get.

#include "engine_input/pdf_syntax.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavero::rescue {

struct CutImage {
    std::string object;       // the stream object's value: dictionary, stream and its data
    std::int64_t rows = 0;    // rows kept (a JPEG: 0, its decoder decides)
    std::int64_t height = 0;  // rows the image has
};

// The value of an object the output holds, by number (for colour spaces
// and ICC profiles named by reference).
using ValueOf = std::function<std::optional<std::string_view>(std::int64_t)>;

// The image `dict` describes from the data the cut left (`data` runs to the
// end of the file). Nothing when no whole row decodes, its filter, colour
// space or size is not one this can pad, or it would decode to more than
// `maxBytes`.
std::optional<CutImage> KeepCutImage(const input::Dictionary& dict, std::string_view data, const ValueOf& valueOf,
                                     std::uint64_t maxBytes, int maxNesting);

}  // namespace kavero::rescue
