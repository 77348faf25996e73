// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/cut_image.h"

#include "rescue/deflate.h"

#include "engine_input/stream_decode.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kavero::rescue {

using input::npos;
using input::SkipWhite;

namespace {

// The values of an array, or the one value when it is no array.
std::vector<std::string_view> Items(std::string_view value, int maxNesting)
{
    // Items are read with ValueEnd, so a nested array or dictionary counts as one item; a
    // malformed array yields the items before the first one that cannot be read or does not
    // advance.
    std::vector<std::string_view> items;
    std::size_t p = SkipWhite(value, 0);
    if (p >= value.size()) return items;
    if (value[p] != '[') {
        const std::size_t end = input::ValueEnd(value, p, maxNesting);
        if (end != npos) items.push_back(value.substr(p, end - p));
        return items;
    }
    for (p = SkipWhite(value, p + 1); p < value.size() && value[p] != ']'; p = SkipWhite(value, p)) {
        const std::size_t end = input::ValueEnd(value, p, maxNesting);
        if (end == npos || end == p) break;
        items.push_back(value.substr(p, end - p));
        p = end;
    }
    return items;
}

bool NameIs(std::string_view value, std::initializer_list<std::string_view> names)
{
    for (const std::string_view name : names)
        if (input::IsName(value, name)) return true;
    return false;
}

// How a colour space's samples fill a row, and which padding puts no ink
// on the page.
struct Samples {
    int components = 0;
    bool zeroIsBlank = false;  // subtractive (CMYK, tints) and palettes: 0; else all ones is white
};

// References are followed through `valueOf` until depth passes 4, so a loop of references ends
// with nothing instead of recursing forever.
std::optional<Samples> ReadColourSpace(std::string_view value, const ValueOf& valueOf, int maxNesting, int depth = 0)
{
    if (depth > 4) return std::nullopt;
    if (const auto ref = input::ReadReference(value)) {
        const std::optional<std::string_view> target = valueOf(*ref);
        return target ? ReadColourSpace(*target, valueOf, maxNesting, depth + 1) : std::nullopt;
    }
    const std::vector<std::string_view> items = Items(value, maxNesting);
    if (items.empty()) return std::nullopt;
    const std::string_view family = items[0];
    if (NameIs(family, {"DeviceGray", "G", "CalGray"})) return Samples{1, false};
    if (NameIs(family, {"DeviceRGB", "RGB", "CalRGB"})) return Samples{3, false};
    if (NameIs(family, {"DeviceCMYK", "CMYK"})) return Samples{4, true};
    if (NameIs(family, {"Indexed", "I", "Separation"})) return Samples{1, true};
    if (NameIs(family, {"DeviceN"}) && items.size() > 1) {
        // DeviceN has one component per name in its second item; an empty list or more than 32
        // names gives nothing.
        const std::size_t n = Items(items[1], maxNesting).size();
        if (n > 0 && n <= 32) return Samples{static_cast<int>(n), true};
        return std::nullopt;
    }
    // ICCBased takes its component count from the /N of the referenced profile stream's
    // dictionary: 1 and 3 pad with all ones, 4 with zeros, any other count gives nothing.
    if (NameIs(family, {"ICCBased"}) && items.size() > 1) {
        const auto ref = input::ReadReference(items[1]);
        const std::optional<std::string_view> profile = ref ? valueOf(*ref) : std::nullopt;
        const std::optional<input::Dictionary> dict =
            profile ? input::ParseDictionary(*profile, SkipWhite(*profile, 0), maxNesting) : std::nullopt;
        const std::optional<std::int64_t> n =
            dict && dict->Find("N") ? input::ReadInteger(*dict->Find("N")) : std::nullopt;
        if (n == 1 || n == 3) return Samples{static_cast<int>(*n), false};
        if (n == 4) return Samples{4, true};
    }
    return std::nullopt;  // Lab, patterns, and what cannot be read
}

// The value may be written directly or as a reference; only one reference is followed.
std::optional<std::int64_t> Integer(const input::Dictionary& dict, std::string_view key, const ValueOf& valueOf)
{
    const std::optional<std::string_view> value = dict.Find(key);
    if (!value) return std::nullopt;
    if (const auto ref = input::ReadReference(*value)) {
        const std::optional<std::string_view> target = valueOf(*ref);
        return target ? input::ReadInteger(*target) : std::nullopt;
    }
    return input::ReadInteger(*value);
}

// The dictionary's entries but those named, then the new ones.
std::string Rewrite(const input::Dictionary& dict, std::initializer_list<std::string_view> dropped,
                    const std::string& added)
{
    std::string text = "<<";
    for (const input::DictEntry& e : dict.entries) {
        // Entries with an empty value are dropped as well as the named keys, and `added` goes in
        // just before the closing brackets.
        bool drop = e.value.empty();
        for (const std::string_view key : dropped) drop = drop || e.key == key;
        if (drop) continue;
        text += " /";
        text += e.key;
        text += ' ';
        text += e.value;
    }
    return text + " " + added + " >>";
}

std::string StreamObject(const std::string& dictionary, const std::string& data)
{
    return dictionary + "\nstream\n" + data + "\nendstream";
}

// Run-length data decoded as far as it goes, to at most `maxBytes`.
std::string RunLengthPrefix(std::string_view data, std::uint64_t maxBytes)
{
    // A length byte of 0 to 127 copies the next length+1 bytes, cut short at the data's end; 129
    // to 255 repeats the next byte 257-length times, so 254 gives three copies; 128 ends the data.
    std::string out;
    for (std::size_t p = 0; p < data.size() && out.size() < maxBytes;) {
        const auto length = static_cast<unsigned char>(data[p++]);
        if (length == 128) break;
        if (length < 128) {
            const std::size_t n = std::min<std::size_t>(length + 1u, data.size() - p);
            out.append(data.substr(p, n));
            p += n;
        } else if (p < data.size()) {
            // A repeat length that is the last byte of the cut data adds nothing, and the loop
            // ends there.
            out.append(257u - length, data[p++]);
        }
    }
    // The loop stops only once the output reaches `maxBytes`, so the last run can overshoot and is
    // trimmed here.
    if (out.size() > maxBytes) out.resize(static_cast<std::size_t>(maxBytes));
    return out;
}

std::optional<CutImage> KeepCutJpeg(const input::Dictionary& dict, std::string_view data)
{
    // A JPEG that reaches its first scan draws its start; the end marker
    // tells the decoder the rest is missing rather than damaged.
    const std::size_t scan = data.find("\xFF\xDA");
    // The data must start with the start-of-image marker and hold a start-of-scan marker with at
    // least 64 bytes from it on; otherwise nothing is kept.
    if (data.substr(0, 2) != "\xFF\xD8" || scan == npos || data.size() < scan + 64) return std::nullopt;
    std::string bytes(data);
    bytes += "\xFF\xD9";
    CutImage image;
    // Only /Length changes, to count the appended end marker; rows stays 0.
    image.object = StreamObject(Rewrite(dict, {"Length"}, "/Length " + std::to_string(bytes.size())), bytes);
    return image;
}

}  // namespace

std::optional<CutImage> KeepCutImage(const input::Dictionary& dict, std::string_view data, const ValueOf& valueOf,
                                     std::uint64_t maxBytes, int maxNesting)
{
    // A missing /Filter gives an empty list, read as unfiltered data; a chain of several filters
    // fits none of the accepted cases and is rejected.
    const std::vector<std::string_view> filters = Items(dict.Find("Filter").value_or(""), maxNesting);
    if (filters.size() == 1 && NameIs(filters[0], {"DCTDecode", "DCT"})) return KeepCutJpeg(dict, data);
    const bool runLength = filters.size() == 1 && NameIs(filters[0], {"RunLengthDecode", "RL"});
    if (!(filters.empty() || runLength || (filters.size() == 1 && NameIs(filters[0], {"FlateDecode", "Fl"}))))
        return std::nullopt;

    const std::optional<std::int64_t> width = Integer(dict, "Width", valueOf);
    const std::optional<std::int64_t> height = Integer(dict, "Height", valueOf);
    // Both sizes must lie in 1 to 2^24, which with at most 32 components of 16 bits keeps every
    // product below in 64 bits.
    if (!width || !height || *width <= 0 || *height <= 0 || *width > (1 << 24) || *height > (1 << 24))
        return std::nullopt;
    Samples samples;
    std::int64_t bits = 1;
    // A mask is read as one bit and one component; its /BitsPerComponent and /ColorSpace are not
    // looked at.
    if (dict.Find("ImageMask").value_or("") == "true") {
        samples = Samples{1, false};  // 1 leaves the page as it is
    } else {
        const std::optional<std::string_view> space = dict.Find("ColorSpace");
        const std::optional<Samples> read = space ? ReadColourSpace(*space, valueOf, maxNesting) : std::nullopt;
        const std::optional<std::int64_t> bpc = Integer(dict, "BitsPerComponent", valueOf);
        if (!read || !bpc || !(*bpc == 1 || *bpc == 2 || *bpc == 4 || *bpc == 8 || *bpc == 16)) return std::nullopt;
        samples = *read;
        bits = *bpc;
    }
    // Each row is padded to a whole byte: width 10 in RGB at 4 bits is 120 bits, 15 bytes, and 100
    // rows make 1500 bytes.
    const std::uint64_t rowBytes =
        (static_cast<std::uint64_t>(*width) * static_cast<std::uint64_t>(samples.components) *
             static_cast<std::uint64_t>(bits) +
         7) /
        8;
    const std::uint64_t total = rowBytes * static_cast<std::uint64_t>(*height);
    if (rowBytes == 0 || total > maxBytes) return std::nullopt;

    // Decoding stops at `total`, the size of the whole image, so data longer than the image adds
    // nothing.
    std::string pixels = runLength ? RunLengthPrefix(data, total) : input::DecodeStream(dict, data, total).bytes;
    // Only whole rows count: with 15-byte rows and 1000 decoded bytes, 66 rows are kept and bytes
    // 990 to 999 are overwritten with padding.
    const std::uint64_t rows = std::min<std::uint64_t>(pixels.size() / rowBytes, static_cast<std::uint64_t>(*height));
    if (rows == 0) return std::nullopt;

    // A /Decode that inverts the first component inverts what is blank.
    bool inverted = false;
    // Only the first pair of /Decode is compared: [1 0] inverts, [0 1] does not.
    if (const std::optional<std::string_view> decode = dict.Find("Decode")) {
        const std::vector<std::string_view> range = Items(*decode, maxNesting);
        if (range.size() >= 2)
            inverted = std::strtod(std::string(range[0]).c_str(), nullptr) >
                       std::strtod(std::string(range[1]).c_str(), nullptr);
    }
    // Padding is zero when exactly one of zeroIsBlank and inverted holds: DeviceGray with /Decode
    // [1 0] pads with zeros, CMYK with it pads with 0xFF.
    const char pad = samples.zeroIsBlank != inverted ? '\0' : '\xFF';
    pixels.resize(static_cast<std::size_t>(total), pad);
    // resize pads only what never decoded; this fill also overwrites the partial row past the last
    // whole one.
    std::fill(pixels.begin() + static_cast<std::ptrdiff_t>(rows * rowBytes), pixels.end(), pad);

    const std::optional<std::string> packed = Deflate(std::string_view(pixels.data(), pixels.size()));
    if (!packed) return std::nullopt;

    CutImage image;
    // rows below height tells the caller how much of the image is padding.
    image.rows = static_cast<std::int64_t>(rows);
    image.height = *height;
    // /Filter, /DecodeParms and /Length describe the old data and are replaced by a single Flate
    // filter over the padded samples.
    image.object = StreamObject(Rewrite(dict, {"Length", "Filter", "DecodeParms"},
                                        "/Filter /FlateDecode /Length " + std::to_string(packed->size())),
                                *packed);
    return image;
}

}  // namespace kavero::rescue
