// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/cut_font.h"

#include "rescue/deflate.h"

#include "engine_input/stream_decode.h"

#include <algorithm>
#include <vector>

namespace kavero::rescue {

namespace {

std::uint32_t Read32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Appends the low 16 bits of `value` high byte first, the byte order of every sfnt field.
void Put16(std::string& out, std::uint32_t value)
{
    out += static_cast<char>(value >> 8 & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void Put32(std::string& out, std::uint32_t value)
{
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

struct Table {
    std::string_view tag;
    std::uint32_t checksum, offset, length;
};

// The table directory, when it is whole and sane.
std::optional<std::vector<Table>> Directory(std::string_view bytes)
{
    // The sfnt header is 12 bytes with the table count in bytes 4 and 5, and each directory entry
    // after it takes 16 bytes: tag, checksum, offset, length.
    if (bytes.size() < 12) return std::nullopt;
    const std::size_t count = static_cast<unsigned char>(bytes[4]) << 8 | static_cast<unsigned char>(bytes[5]);
    if (count == 0 || count > 256 || bytes.size() < 12 + 16 * count) return std::nullopt;
    std::vector<Table> tables;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 12 + 16 * i;
        const Table table{bytes.substr(at, 4), Read32(bytes, at + 4), Read32(bytes, at + 8), Read32(bytes, at + 12)};
        // A table that starts inside the header or directory rejects the whole directory: with 10
        // entries, any offset below 172 fails.
        if (table.offset < 12 + 16 * count) return std::nullopt;
        tables.push_back(table);
    }
    return tables;
}

}  // namespace

bool IsTrueType(std::string_view bytes)
{
    if (bytes.size() < 12 || !(bytes.substr(0, 4) == std::string_view("\0\1\0\0", 4) || bytes.substr(0, 4) == "true"))
        return false;
    const auto tables = Directory(bytes);
    return tables && std::any_of(tables->begin(), tables->end(), [](const Table& t) { return t.tag == "glyf"; });
}

std::optional<std::string> KeepCutTrueType(const input::Dictionary& dict, std::string_view data,
                                           std::uint64_t maxBytes)
{
    const std::string bytes = input::DecodeStream(dict, data, maxBytes).bytes;
    if (!IsTrueType(bytes)) return std::nullopt;
    const std::vector<Table> tables = *Directory(bytes);
    // Summed in 64 bits so that a huge offset plus length cannot wrap around and pass as whole.
    const auto whole = [&](const Table& t) { return static_cast<std::uint64_t>(t.offset) + t.length <= bytes.size(); };
    for (const char* needed : {"head", "hhea", "maxp", "loca", "glyf", "hmtx"}) {
        const auto t = std::find_if(tables.begin(), tables.end(), [&](const Table& t) { return t.tag == needed; });
        if (t == tables.end() || !whole(*t)) return std::nullopt;
    }
    const auto cmap = std::find_if(tables.begin(), tables.end(), [](const Table& t) { return t.tag == "cmap"; });
    // A font without cmap is kept, but a cmap that is listed must be whole.
    if (cmap != tables.end() && !whole(*cmap)) return std::nullopt;

    // The directory lists the whole tables only; they keep their bytes and
    // move up by the entries left out.
    std::vector<Table> kept;
    std::copy_if(tables.begin(), tables.end(), std::back_inserter(kept), whole);
    // Each left-out entry shortens the directory by 16 bytes, so every kept offset drops by that
    // much: 12 tables with 10 whole gives a shift of 32, moving a table at 300 to 268.
    const std::uint32_t shift = static_cast<std::uint32_t>(16 * (tables.size() - kept.size()));
    std::uint32_t end = 0;
    for (const Table& t : kept) end = std::max(end, t.offset + t.length);
    std::uint32_t power = 1, log = 0;
    while (power * 2 <= kept.size()) power *= 2, ++log;
    std::string font(bytes.substr(0, 4));
    Put16(font, static_cast<std::uint32_t>(kept.size()));
    Put16(font, power * 16);
    Put16(font, log);
    Put16(font, static_cast<std::uint32_t>(kept.size()) * 16 - power * 16);
    for (const Table& t : kept) {
        font += t.tag;
        Put32(font, t.checksum);
        Put32(font, t.offset - shift);
        Put32(font, t.length);
    }
    const std::size_t dataStart = 12 + 16 * tables.size();
    // The bytes from the old directory's end up to the end of the furthest whole table are copied
    // unchanged, so table data keeps its relative place and the shifted offsets point at it.
    font.append(bytes, dataStart, end - dataStart);

    const std::optional<std::string> packed = Deflate(font);
    if (!packed) return std::nullopt;
    std::string text = "<<";
    // The original entries stay except empty ones and those describing the old encoding; Length1
    // becomes the uncompressed size and Length the deflated size.
    for (const input::DictEntry& e : dict.entries) {
        if (e.value.empty() || e.key == "Length" || e.key == "Length1" || e.key == "Filter" || e.key == "DecodeParms")
            continue;
        text += " /";
        text += e.key;
        text += ' ';
        text += e.value;
    }
    text += " /Length1 " + std::to_string(font.size()) + " /Filter /FlateDecode /Length " + std::to_string(packed->size()) +
            " >>\nstream\n" + *packed + "\nendstream";
    return text;
}

}  // namespace kavero::rescue
