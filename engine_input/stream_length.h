// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A stream object's /Length as its bytes state it. Both engines write a
// cross-reference table that readers trust; with it, a reader also trusts a
// wrong /Length that it would have measured again in a damaged file. So
// where the bytes up to "endstream" say otherwise, the object is written
// with the length they say, and a stream whose "endstream" keyword is
// damaged but whose direct /Length ends exactly at it gets the keyword back.

#include "engine_input/input_limits.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavero::input {

// The value an indirect /Length names, when the engine holds that object;
// a negative value when the object is lost (the length is then measured).
using LengthLookup = std::function<std::optional<std::int64_t>(std::int64_t number)>;

struct StreamLimits {
    // Bytes that may stand between the end of the data a direct /Length
    // gives and the object's "endobj" when the "endstream" keyword between
    // them is damaged: a line end, the keyword and another line end.
    static constexpr std::size_t kMaxDamagedKeywordBytes = 32;
};

// Whether an object text may be a stream: "stream" within its first bytes,
// where a stream's dictionary ends. Every object is asked, so this looks no
// further than a dictionary's usual size.
bool MayBeStream(std::string_view objectText);

// A stream object's data as its bytes state it: where it starts and how
// long it is up to the line end before its last "endstream"; nullopt for no
// stream or no "endstream". With the object number its indirect /Length
// names (nullopt for a direct one or none).
struct MeasuredStream {
    std::int64_t length = 0;    // up to the line end before "endstream"
    // A /Length agrees with the bytes anywhere from the data without any
    // trailing white space to all of it up to "endstream".
    std::int64_t shortest = 0;
    std::int64_t longest = 0;
    std::optional<std::int64_t> lengthObject;
    bool Agrees(std::int64_t value) const { return value >= shortest && value <= longest; }
};
std::optional<MeasuredStream> MeasureStream(std::string_view objectText, const InputLimits& limits = {});

// The object text ("N G obj << ... >> stream ... endstream ... endobj") with
// its /Length mended, or nullopt when it needs nothing (no stream, a
// /Length that agrees with the bytes, or nothing certain to go by).
std::optional<std::string> MendStreamLength(std::string_view objectText, const LengthLookup& lookup = {},
                                            const InputLimits& limits = {});

}  // namespace kavero::input
