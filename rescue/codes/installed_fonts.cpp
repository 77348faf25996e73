// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/codes/installed_fonts.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <system_error>

namespace kavero::codes {
namespace {

// Big-endian read; nullopt when fewer than two bytes remain at `at`, checked without computing at
// + 2 so a huge offset cannot wrap.
std::optional<std::uint32_t> U16(std::string_view b, std::size_t at)
{
    if (at > b.size() || b.size() - at < 2) return std::nullopt;
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) << 8 | static_cast<unsigned char>(b[at + 1]));
}

// Big-endian, built from two 16-bit reads; nullopt if either is out of range.
std::optional<std::uint32_t> U32(std::string_view b, std::size_t at)
{
    const auto hi = U16(b, at), lo = U16(b, at + 2);
    if (!hi || !lo) return std::nullopt;
    return *hi << 16 | *lo;
}

// Glyph 0 is the missing glyph and is never mapped; emplace keeps the first character seen for a
// glyph.
void Map(GlyphOrder& g, std::uint32_t glyph, char32_t c)
{
    // The lowest character wins: 'A' rather than a Greek capital drawn alike.
    if (glyph != 0) g.unicode.emplace(glyph, c);
}

// A cmap subtable of format 4 or 12 at `at`, into g.
bool ReadSubtable(std::string_view b, std::size_t at, GlyphOrder& g, const FontScanLimits& limits)
{
    const auto format = U16(b, at);
    if (!format) return false;
    std::size_t mapped = 0;
    // Format 4 layout: segCountX2 at +6, endCode array at +14, a 2-byte pad, then startCode,
    // idDelta and idRangeOffset arrays of segs entries each.
    if (*format == 4) {
        const auto segX2 = U16(b, at + 6);
        if (!segX2) return false;
        const std::size_t segs = *segX2 / 2;
        const std::size_t ends = at + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
                          ranges = deltas + 2 * segs;
        for (std::size_t s = 0; s < segs; ++s) {
            const auto end = U16(b, ends + 2 * s), start = U16(b, starts + 2 * s), delta = U16(b, deltas + 2 * s),
                       range = U16(b, ranges + 2 * s);
            if (!end || !start || !delta || !range) return false;
            // Code 0xFFFF ends the last segment and is not a character.
            for (std::uint32_t c = *start; c <= *end && c != 0xFFFF; ++c) {
                // At the limit the table read so far is kept and reported as read.
                if (++mapped > limits.maxMappedCharacters) return true;
                std::uint32_t glyph = 0;
                // With no range offset the glyph is the code plus delta modulo 65536: c = 0x41,
                // delta = 0xFFE3 gives glyph 0x24.
                if (*range == 0) {
                    glyph = (c + *delta) & 0xFFFF;
                } else {
                    // idRangeOffset counts from its own slot, so the glyph index sits at that slot
                    // plus the offset plus two bytes per code past the segment start.
                    const auto v = U16(b, ranges + 2 * s + *range + 2 * (c - *start));
                    // An index beyond the file ends only this segment.
                    if (!v) break;
                    glyph = *v == 0 ? 0 : (*v + *delta) & 0xFFFF;
                }
                Map(g, glyph, c);
            }
        }
        return true;
    }
    // Format 12: numGroups at +12, then groups of 12 bytes from +16: start code, end code, first
    // glyph.
    if (*format == 12) {
        const auto groups = U32(b, at + 12);
        if (!groups) return false;
        for (std::uint32_t k = 0; k < *groups; ++k) {
            const std::size_t p = at + 16 + 12 * static_cast<std::size_t>(k);
            const auto start = U32(b, p), end = U32(b, p + 4), glyph = U32(b, p + 8);
            if (!start || !end || !glyph) return false;
            for (std::uint32_t c = *start; c <= *end && c <= 0x10FFFF; ++c) {
                if (++mapped > limits.maxMappedCharacters) return true;
                // Glyphs in a group run on from its first glyph, one per code.
                Map(g, *glyph + (c - *start), c);
            }
        }
        return true;
    }
    return false;
}

// The table directory starts at `at`: numTables at +4, then 16-byte records from +12 holding tag,
// checksum, offset and length.
std::optional<GlyphOrder> ReadFont(std::string_view b, std::size_t at, const std::string& name,
                                   const FontScanLimits& limits)
{
    const auto tables = U16(b, at + 4);
    if (!tables) return std::nullopt;
    for (std::uint32_t t = 0; t < *tables; ++t) {
        const std::size_t rec = at + 12 + 16 * static_cast<std::size_t>(t);
        if (rec + 16 > b.size()) return std::nullopt;
        if (b.substr(rec, 4) != "cmap") continue;
        // Table offsets count from the start of the file, even for a font inside a collection, so
        // the whole file is passed in.
        const auto offset = U32(b, rec + 8);
        if (!offset) return std::nullopt;
        // cmap header: numTables at +2, then 8-byte encoding records from +4 holding platform,
        // encoding and subtable offset.
        const auto count = U16(b, *offset + 2);
        if (!count) return std::nullopt;
        // The fullest Unicode table: format 12 (all planes) before 4 (BMP).
        std::optional<std::size_t> best;
        int bestRank = 0;
        for (std::uint32_t e = 0; e < *count; ++e) {
            const std::size_t r = *offset + 4 + 8 * static_cast<std::size_t>(e);
            const auto platform = U16(b, r), encoding = U16(b, r + 2), sub = U32(b, r + 4);
            if (!platform || !encoding || !sub) break;
            const auto format = U16(b, *offset + *sub);
            if (!format || (*format != 4 && *format != 12)) continue;
            // Platform 0 is Unicode; platform 3 with encoding 1 (BMP) or 10 (all planes) is
            // Windows Unicode.
            const bool unicode = *platform == 0 || (*platform == 3 && (*encoding == 1 || *encoding == 10));
            if (!unicode) continue;
            const int rank = *format == 12 ? 2 : 1;
            // On equal rank the first record stays.
            if (rank > bestRank) {
                bestRank = rank;
                best = *offset + *sub;
            }
        }
        if (!best) return std::nullopt;
        GlyphOrder g;
        g.name = name;
        // A table that maps nothing gives no glyph order at all.
        if (!ReadSubtable(b, *best, g, limits) || g.unicode.empty()) return std::nullopt;
        return g;
    }
    // A font without a cmap table gives nothing.
    return std::nullopt;
}

}  // namespace

std::vector<GlyphOrder> ReadGlyphOrders(std::string_view bytes, const std::string& name, const FontScanLimits& limits)
{
    std::vector<GlyphOrder> out;
    // Collection header: "ttcf", a version, the font count at +8, then one 32-bit offset per font
    // from +12.
    if (bytes.substr(0, 4) == "ttcf") {
        const auto fonts = U32(bytes, 8);
        if (!fonts) return out;
        for (std::uint32_t k = 0; k < *fonts && k < limits.maxFontsPerCollection; ++k) {
            const auto at = U32(bytes, 12 + 4 * static_cast<std::size_t>(k));
            if (!at) break;
            // Each font of a collection is named by the file name plus "#" and its index.
            if (auto g = ReadFont(bytes, *at, name + "#" + std::to_string(k), limits)) out.push_back(std::move(*g));
        }
        return out;
    }
    const std::string_view tag = bytes.substr(0, 4);
    // Single fonts start with version 0x00010000, "OTTO" or "true"; any other file gives an empty
    // list.
    if (tag == std::string_view("\0\1\0\0", 4) || tag == "OTTO" || tag == "true") {
        if (auto g = ReadFont(bytes, 0, name, limits)) out.push_back(std::move(*g));
    }
    return out;
}

std::vector<std::filesystem::path> ListFontFiles(const std::vector<std::filesystem::path>& folders,
                                                 const FontScanLimits& limits)
{
    std::vector<std::filesystem::path> out;
    std::size_t entries = 0;
    for (const auto& folder : folders) {
        std::error_code ec;
        // A folder that is missing or unreadable leaves `ec` set, and its loop does not run.
        std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec);
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // `entries` counts across all folders, so once a limit is hit each later folder stops
            // at its first entry.
            if (++entries > limits.maxEntries || out.size() >= limits.maxFonts) break;
            std::string ext = it->path().extension().string();
            // Extensions are lowercased so ".TTF" matches as well.
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            std::error_code fe;
            if ((ext == ".ttf" || ext == ".otf" || ext == ".ttc") && it->is_regular_file(fe)) out.push_back(it->path());
        }
    }
    // Sorting makes the result independent of the order the directory yields entries in.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::filesystem::path> SystemFontFolders()
{
    std::vector<std::filesystem::path> out{"/usr/share/fonts", "/usr/local/share/fonts"};
    // The home folders are added only when HOME is set and not empty.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        out.emplace_back(std::filesystem::path(home) / ".local/share/fonts");
        out.emplace_back(std::filesystem::path(home) / ".fonts");
    }
    return out;
}

std::vector<GlyphOrder> LoadGlyphOrders(const std::vector<std::filesystem::path>& files, const FontScanLimits& limits)
{
    std::vector<GlyphOrder> out;
    for (const auto& file : files) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(file, ec);
        // A file whose size cannot be read, or that is over the limit, is skipped without reading.
        if (ec || size > limits.maxFileBytes) continue;
        std::ifstream in(file, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        // A short read skips the file.
        if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) continue;
        // The name is the file name without extension, so "LiberationSerif-Bold.ttf" gives
        // "LiberationSerif-Bold".
        for (GlyphOrder& g : ReadGlyphOrders(bytes, file.stem().string(), limits)) out.push_back(std::move(g));
    }
    return out;
}

}  // namespace kavero::codes
