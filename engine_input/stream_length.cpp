// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/stream_length.h"

#include "engine_input/find_bytes.h"
#include "engine_input/pdf_syntax.h"

namespace kavero::input {

namespace {

std::size_t SkipLineEnd(std::string_view text, std::size_t at)
{
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
    return at;
}

// Where a stream's data ends: before the one line end (CR LF, LF or CR)
// that stands before its "endstream" at `endstream`, never before `data`.
std::size_t DataEnd(std::string_view text, std::size_t data, std::size_t endstream)
{
    std::size_t end = endstream;
    if (end > data && text[end - 1] == '\n') --end;
    if (end > data && text[end - 1] == '\r') --end;
    return end;
}

std::string FormatNumber(std::int64_t value) { return std::to_string(value); }

// A stream object's dictionary and where its data starts (after "stream"
// and its line end); nullopt for any other object.
struct StreamParts {
    Dictionary dict;
    std::size_t data;
};
std::optional<StreamParts> ReadStream(std::string_view text, const InputLimits& limits)
{
    const auto header = ReadObjectHeader(text);
    if (!header) return std::nullopt;
    auto dict = ParseDictionary(text, SkipWhite(text, header->body), limits.maxNesting);
    if (!dict) return std::nullopt;
    std::size_t keyword = dict->end;
    while (keyword < text.size() && IsWhite(static_cast<unsigned char>(text[keyword]))) ++keyword;
    if (text.substr(keyword, 6) != "stream") return std::nullopt;
    return StreamParts{std::move(*dict), SkipLineEnd(text, keyword + 6)};
}

}  // namespace

bool MayBeStream(std::string_view objectText)
{
    constexpr std::size_t kDictionaryWindow = 4096;
    return FindBytes(objectText.substr(0, kDictionaryWindow), "stream") != npos;
}

std::optional<MeasuredStream> MeasureStream(std::string_view text, const InputLimits& limits)
{
    const auto parts = ReadStream(text, limits);
    if (!parts) return std::nullopt;
    const auto& [dict, data] = *parts;
    const std::size_t endstream = RFindBytes(text, "endstream");
    if (endstream == npos || endstream < data) return std::nullopt;
    const std::size_t dataEnd = DataEnd(text, data, endstream);
    MeasuredStream measured;
    measured.length = static_cast<std::int64_t>(dataEnd - data);
    measured.longest = static_cast<std::int64_t>(endstream - data);
    std::size_t shortest = endstream;
    while (shortest > data && IsWhite(static_cast<unsigned char>(text[shortest - 1]))) --shortest;
    measured.shortest = static_cast<std::int64_t>(shortest - data);
    if (const auto value = dict.Find("Length")) measured.lengthObject = ReadReference(*value);
    return measured;
}

std::optional<std::string> MendStreamLength(std::string_view text, const LengthLookup& lookup,
                                            const InputLimits& limits)
{
    const auto parts = ReadStream(text, limits);
    if (!parts) return std::nullopt;
    const auto& [dict, data] = *parts;

    const auto value = dict.Find("Length");
    if (!value) return std::nullopt;
    std::optional<std::int64_t> length = ReadInteger(*value);
    const bool direct = length.has_value();
    if (!direct) {
        const auto number = ReadReference(*value);
        if (number && lookup) length = lookup(*number);
    }

    // The data a length gives agrees when only white space stands between
    // its end and "endstream".
    if (length && *length >= 0 && static_cast<std::uint64_t>(*length) <= text.size() - data) {
        std::size_t at = data + static_cast<std::size_t>(*length);
        while (at < text.size() && IsWhite(static_cast<unsigned char>(text[at]))) ++at;
        if (text.substr(at, 9) == "endstream") return std::nullopt;
    }

    const std::size_t endstream = RFindBytes(text, "endstream");
    std::string mended;
    if (endstream == npos || endstream < data) {
        // No "endstream": when a direct length ends just before a few bytes
        // and "endobj", those bytes were the damaged keyword.
        if (!direct || *length < 0 || static_cast<std::uint64_t>(*length) > text.size() - data) return std::nullopt;
        const std::size_t end = data + static_cast<std::size_t>(*length);
        const std::size_t endobj = RFindBytes(text, "endobj");
        if (endobj == npos || endobj < end || endobj - end > StreamLimits::kMaxDamagedKeywordBytes) return std::nullopt;
        mended.reserve(end + 18 + (text.size() - endobj));
        mended.append(text.substr(0, end));
        mended += "\nendstream\n";
        mended.append(text.substr(endobj));
        return mended;
    }

    // The length the bytes state: up to the one line end (CR LF, LF or CR)
    // before "endstream". A second LF before it is the data's own last byte.
    const auto measured = static_cast<std::int64_t>(DataEnd(text, data, endstream) - data);
    if (length && *length == measured) return std::nullopt;
    if (!direct && !length) return std::nullopt;  // an indirect value we cannot check

    // The value's bytes inside the text: replaced by the measured length.
    const std::size_t valueAt = static_cast<std::size_t>(value->data() - text.data());
    mended.reserve(text.size() + 16);
    mended.append(text.substr(0, valueAt));
    mended += FormatNumber(measured);
    mended.append(text.substr(valueAt + value->size()));
    return mended;
}

}  // namespace kavero::input
