// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/stream_decode.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace kavero::input {

namespace {

// The defaults are what a stream without /DecodeParms gets: predictor 1 (none), one column, one
// color and 8 bits.
struct Predictor {
    std::int64_t predictor = 1;
    std::int64_t columns = 1;
    std::int64_t colors = 1;
    std::int64_t bits = 8;
};

// The one element of a one-element array, or the value itself.
std::string_view Single(std::string_view value, bool& several)
{
    // Leading white space is dropped and a plain value comes back as is. "[/FlateDecode]" gives
    // "/FlateDecode", and "[]" or an unclosed element gives an empty view. For "[/A /B]" the first
    // element comes back with several set.
    several = false;
    const std::size_t p = SkipWhite(value, 0);
    if (p >= value.size() || value[p] != '[') return value.substr(p);
    std::size_t q = SkipWhite(value, p + 1);
    if (q < value.size() && value[q] == ']') return {};
    const std::size_t end = ValueEnd(value, q, 4);
    if (end == npos) return {};
    const std::size_t after = SkipWhite(value, end);
    several = after < value.size() && value[after] != ']';
    return value.substr(q, end - q);
}

// Inflates zlib data (or, when its header is bad, raw deflate data).
DecodeResult Inflate(std::string_view data, std::uint64_t maxBytes, bool raw)
{
    DecodeResult result;
    z_stream zs{};
    // Window bits of 15 expect a zlib header and trailer, while -15 reads raw deflate with
    // neither; DecodeStream uses -15 for its retry.
    if (inflateInit2(&zs, raw ? -15 : 15) != Z_OK) {
        result.problem = "the decompressor could not start";
        return result;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    // zlib counts in 32 bits: very large inputs are fed in pieces.
    std::size_t fed = 0;
    // avail_in and avail_out are uInt, so input and output are handed over at most 1 GiB at a
    // time.
    constexpr std::size_t kPiece = 1u << 30;
    const std::size_t firstPiece = std::min(data.size(), kPiece);
    zs.avail_in = static_cast<uInt>(firstPiece);
    fed = firstPiece;

    std::string& out = result.bytes;
    std::size_t produced = 0;
    int status = Z_OK;
    while (true) {
        // This is checked before each call, so output that fills maxBytes without inflate having
        // reported its end stops here with complete false.
        if (produced >= maxBytes) {
            result.problem = "it decompresses to more than the bound allows";
            break;
        }
        const std::size_t room = static_cast<std::size_t>(
            std::min<std::uint64_t>(maxBytes - produced, std::max<std::size_t>(out.size(), 1u << 16)));
        out.resize(produced + room);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = static_cast<uInt>(std::min<std::size_t>(room, kPiece));
        const uInt before = zs.avail_out;
        status = inflate(&zs, Z_NO_FLUSH);
        produced += before - zs.avail_out;
        // When a piece is used up and more remains, the next piece is fed. A Z_BUF_ERROR from
        // running dry is then no error, since inflate can go on.
        if (zs.avail_in == 0 && fed < data.size()) {
            const std::size_t piece = std::min(data.size() - fed, kPiece);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
            zs.avail_in = static_cast<uInt>(piece);
            fed += piece;
            if (status == Z_BUF_ERROR) status = Z_OK;
        }
        if (status == Z_STREAM_END) {
            result.complete = true;
            break;
        }
        // No input left while the stream has not ended means the data stops before the deflate
        // stream does, as in a cut file.
        if (status == Z_BUF_ERROR && zs.avail_in == 0) {
            result.problem = "its compressed data is cut short";
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            result.problem = "its compressed data is damaged";
            break;
        }
    }
    inflateEnd(&zs);
    // The buffer is trimmed to what inflate wrote, so a stopped or failed stream still returns its
    // decoded prefix.
    out.resize(produced);
    return result;
}

bool ApplyPredictor(std::string& bytes, const Predictor& p, std::string& problem)
{
    if (p.predictor == 1) return true;
    // These bounds keep rows small: at most 2^24 columns × 32 colors × 16 bits is 2^33 bits, 1 GiB
    // per row.
    if (p.columns <= 0 || p.colors <= 0 || p.bits <= 0 || p.columns > (1 << 24) || p.colors > 32 || p.bits > 16) {
        problem = "its predictor parameters are out of range";
        return false;
    }
    const std::int64_t bitsPerPixel = p.colors * p.bits;
    // Rows round up to whole bytes, and bpp, the distance back to the same component of the pixel
    // on the left, is at least one byte. Columns 5, colors 3 and bits 8 give rowBytes 15 and bpp
    // 3, while 1-bit gray gives bpp 1.
    const auto rowBytes = static_cast<std::size_t>((p.columns * bitsPerPixel + 7) / 8);
    const auto bpp = static_cast<std::size_t>(std::max<std::int64_t>(1, bitsPerPixel / 8));
    if (p.predictor == 2) {
        if (p.bits != 8) {
            problem = "it uses a TIFF predictor with other than 8 bits per component";
            return false;
        }
        // The TIFF predictor works in place, adding each byte to the byte bpp earlier in its row.
        // It runs left to right so each sum uses a byte already decoded, and a last partial row is
        // left undecoded.
        for (std::size_t row = 0; row + rowBytes <= bytes.size(); row += rowBytes)
            for (std::size_t i = bpp; i < rowBytes; ++i)
                bytes[row + i] = static_cast<char>(bytes[row + i] + bytes[row + i - bpp]);
        return true;
    }
    // Predictors 3 to 9 are unknown. Any value of 10 or above is PNG, and the type byte of each
    // row, not the /Predictor value, picks that row's filter.
    if (p.predictor < 10) {
        problem = "it uses an unknown predictor";
        return false;
    }
    // PNG: every row starts with its filter type byte.
    std::string out;
    out.reserve(bytes.size());
    // The row above the first row is taken as all zeros.
    std::string previous(rowBytes, '\0');
    std::size_t at = 0;
    // Each row takes one type byte plus rowBytes of data; a shorter tail is dropped from the
    // output.
    while (at + 1 + rowBytes <= bytes.size()) {
        const auto type = static_cast<unsigned char>(bytes[at]);
        auto* row = reinterpret_cast<unsigned char*>(bytes.data() + at + 1);
        const auto* up = reinterpret_cast<const unsigned char*>(previous.data());
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // Left and corner are zero for the first pixel of a row. Left reads the row being
            // decoded, whose earlier bytes are already restored in place.
            const unsigned left = i >= bpp ? row[i - bpp] : 0;
            const unsigned above = up[i];
            const unsigned corner = i >= bpp ? up[i - bpp] : 0;
            unsigned add = 0;
            switch (type) {
            case 0: add = 0; break;
            case 1: add = left; break;
            case 2: add = above; break;
            case 3: add = (left + above) / 2; break;
            case 4: {
                const int est = static_cast<int>(left) + static_cast<int>(above) - static_cast<int>(corner);
                const int pa = std::abs(est - static_cast<int>(left));
                const int pb = std::abs(est - static_cast<int>(above));
                const int pc = std::abs(est - static_cast<int>(corner));
                // Paeth picks the neighbour nearest the estimate, with ties going to left, then
                // above, then corner. For left 10, above 20 and corner 15, the estimate is 15 and
                // the distances are 5, 5 and 0, so corner wins.
                add = (pa <= pb && pa <= pc) ? left : (pb <= pc ? above : corner);
                break;
            }
            default:
                problem = "its PNG predictor data is damaged";
                // The rows decoded before the bad type byte are kept as the result.
                bytes = std::move(out);
                return false;
            }
            row[i] = static_cast<unsigned char>(row[i] + add);
        }
        out.append(reinterpret_cast<const char*>(row), rowBytes);
        previous.assign(reinterpret_cast<const char*>(row), rowBytes);
        at += 1 + rowBytes;
    }
    bytes = std::move(out);
    return true;
}

Predictor ReadPredictor(std::optional<std::string_view> parms)
{
    Predictor p;
    if (!parms) return p;
    bool several = false;
    const std::string_view one = Single(*parms, several);
    const std::size_t at = SkipWhite(one, 0);
    const auto dict = ParseDictionary(one, at, 4);
    if (!dict) return p;
    // Missing or non-integer entries keep their defaults, and a /DecodeParms array is read through
    // its first element only.
    auto read = [&](std::string_view key, std::int64_t& into) {
        if (const auto v = dict->Find(key))
            if (const auto n = ReadInteger(*v)) into = *n;
    };
    read("Predictor", p.predictor);
    read("Columns", p.columns);
    read("Colors", p.colors);
    read("BitsPerComponent", p.bits);
    return p;
}

}  // namespace

DecodeResult DecodeStream(const Dictionary& dict, std::string_view data, std::uint64_t maxBytes)
{
    const auto filter = dict.Find("Filter");
    bool several = false;
    const std::string_view name = filter ? Single(*filter, several) : std::string_view();
    if (!filter || name.empty()) {
        DecodeResult result;
        // With no filter, or an empty filter array, the data passes through unchanged, cut to
        // maxBytes when longer.
        result.complete = data.size() <= maxBytes;
        result.bytes.assign(data.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), maxBytes))));
        if (!result.complete) result.problem = "it is larger than the bound allows";
        return result;
    }
    // Only Flate is decoded, under its full or abbreviated name, and only when it is the sole
    // filter. A chain of filters is reported as unsupported, quoting the whole /Filter value.
    if (several || !(IsName(name, "FlateDecode") || IsName(name, "Fl"))) {
        DecodeResult result;
        result.problem = "its filter " + std::string(several ? *filter : name) + " is not supported";
        return result;
    }
    DecodeResult result = Inflate(data, maxBytes, false);
    // The raw retry runs only when the zlib attempt produced nothing and did not finish, and its
    // result is used only if it yields bytes.
    if (result.bytes.empty() && !result.complete) {
        // Some writers leave out the zlib header.
        DecodeResult rawResult = Inflate(data, maxBytes, true);
        if (!rawResult.bytes.empty()) result = std::move(rawResult);
    }
    std::string problem;
    // The predictor runs on whatever inflated, even a cut prefix. When it fails, complete goes
    // false and its reason replaces any problem from inflating.
    if (!ApplyPredictor(result.bytes, ReadPredictor(dict.Find("DecodeParms")), problem)) {
        result.complete = false;
        result.problem = problem;
    }
    return result;
}

}  // namespace kavero::input
