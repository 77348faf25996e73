// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/catalog_entries.h"

#include "engine_input/pdf_syntax.h"

#include <array>

namespace kavero::input {

namespace {

// Picks out, from the text of a damaged file's objects and trailer, what a rebuilt catalog and
// trailer carry over. Each function parses a dictionary with ParseDictionary, bounded by
// limits.maxNesting, and reads values through Find, IsName and ReadReference.
// CarriedCatalogEntries keeps only the keys listed in kCarried whose values pass
// ReferencesWritten. That check walks nested dictionaries and arrays and asks the caller's
// `written` callback about every indirect reference, so no kept entry names an object the new file
// lacks. Nothing is shared between calls: each function takes text and returns a fresh result.
constexpr std::array<std::string_view, 13> kCarried = {
    "Outlines", "Names",  "Dests",    "AcroForm", "PageLabels", "OpenAction",    "PageMode",
    "PageLayout", "ViewerPreferences", "Metadata", "Lang", "MarkInfo", "StructTreeRoot"};

// Skips the "N G obj" header and parses the dictionary at the first non-white byte of the body.
// Gives nullopt when either the header or the dictionary cannot be read.
std::optional<Dictionary> ObjectDictionary(std::string_view text, const InputLimits& limits)
{
    const auto header = ReadObjectHeader(text);
    if (!header) return std::nullopt;
    return ParseDictionary(text, SkipWhite(text, header->body), limits.maxNesting);
}

// Whether every reference inside a value names a written object. Direct
// dictionaries and arrays are walked, at most `depth` levels.
bool ReferencesWritten(std::string_view value, const std::function<bool(std::int64_t)>& written, int depth)
{
    // Running out of depth counts as failure, so a value nested deeper than the limit is dropped
    // instead of being kept unchecked.
    if (depth <= 0) return false;
    // A reference is tested before anything else: "12 0 R" asks written(12) and nothing more.
    if (const auto number = ReadReference(value)) return written(*number);
    const std::size_t at = SkipWhite(value, 0);
    // An empty or all-white value holds no reference.
    if (at >= value.size()) return true;
    if (value.substr(at, 2) == "<<") {
        // One unreadable dictionary or one failing entry value rejects the whole value.
        const auto dict = ParseDictionary(value, at, depth);
        if (!dict) return false;
        for (const DictEntry& entry : dict->entries)
            if (!ReferencesWritten(entry.value, written, depth - 1)) return false;
        return true;
    }
    if (value[at] == '[') {
        std::size_t p = at + 1;
        while (true) {
            p = SkipWhite(value, p);
            // An array without its closing bracket is rejected.
            if (p >= value.size()) return false;
            if (value[p] == ']') return true;
            const std::size_t end = ValueEnd(value, p, depth - 1);
            // Stops on an element whose end cannot be found or that spans no bytes; without the
            // end == p test the loop would never advance.
            if (end == npos || end == p) return false;
            if (!ReferencesWritten(value.substr(p, end - p), written, depth - 1)) return false;
            p = end;
        }
    }
    return true;  // a name, number, string or boolean
}

}  // namespace

bool IsCatalogObject(std::string_view objectText, const InputLimits& limits)
{
    const auto dict = ObjectDictionary(objectText, limits);
    return dict && IsName(dict->Find("Type"), "Catalog");
}

std::optional<std::int64_t> TrailerRoot(std::string_view trailerText, const InputLimits& limits)
{
    // The text must begin with the keyword itself; leading white space is not skipped.
    if (trailerText.substr(0, 7) != "trailer") return std::nullopt;
    const auto dict = ParseDictionary(trailerText, SkipWhite(trailerText, 7), limits.maxNesting);
    if (!dict) return std::nullopt;
    const auto root = dict->Find("Root");
    // A /Root that is not a reference also yields nullopt.
    return root ? ReadReference(*root) : std::nullopt;
}

std::string CarriedCatalogEntries(std::string_view catalogText, const std::function<bool(std::int64_t)>& written,
                                  const InputLimits& limits)
{
    std::string out;
    const auto dict = ObjectDictionary(catalogText, limits);
    if (!dict || !IsName(dict->Find("Type"), "Catalog")) return out;
    for (const DictEntry& entry : dict->entries) {
        bool carried = false;
        // Linear match against the listed keys; any other catalog key is left out.
        for (const std::string_view key : kCarried) carried = carried || entry.key == key;
        // An empty value would leave a bare key, so it is skipped.
        if (!carried || entry.value.empty()) continue;
        // Example: "/Outlines 7 0 R" is kept only if written(7) is true, while "/PageMode
        // /UseOutlines" holds no reference and passes.
        if (!ReferencesWritten(entry.value, written, limits.maxNesting)) continue;
        out += '/';
        out += entry.key;
        // A value that starts with a delimiter needs no separator.
        const unsigned char first = static_cast<unsigned char>(entry.value.front());
        // Entries are appended back to back with nothing after a value, so the next entry's '/'
        // follows directly, as in "/PageMode /UseOutlines/Outlines 7 0 R".
        if (!IsDelimiter(first)) out += ' ';
        out += entry.value;
    }
    return out;
}

bool IsEncryptionDictionary(std::string_view objectText, const InputLimits& limits)
{
    const auto header = ReadObjectHeader(objectText);
    if (!header) return false;
    const auto dict = ParseDictionary(objectText, SkipWhite(objectText, header->body), limits.maxNesting);
    if (!dict) return false;
    // A stream is no encryption dictionary.
    if (objectText.substr(SkipWhite(objectText, dict->end), 6) == "stream") return false;
    const auto filter = dict->Find("Filter");
    // /Filter must hold a name, so an array or a reference there rejects the object.
    if (!filter || filter->empty() || filter->front() != '/') return false;
    // Either version key is enough; its value is not read.
    return dict->Find("V").has_value() || dict->Find("R").has_value();
}

TrailerEntries ReadTrailerEntries(std::string_view trailerText, const InputLimits& limits)
{
    TrailerEntries entries;
    if (trailerText.substr(0, 7) != "trailer") return entries;
    const auto dict = ParseDictionary(trailerText, SkipWhite(trailerText, 7), limits.maxNesting);
    if (!dict) return entries;
    // /Info and /Encrypt each stay nullopt when missing or when their value is not a reference.
    if (const auto info = dict->Find("Info")) entries.info = ReadReference(*info);
    if (const auto encrypt = dict->Find("Encrypt")) entries.encrypt = ReadReference(*encrypt);
    // A /ID that is not an array is ignored, and id stays empty.
    if (const auto id = dict->Find("ID"); id && !id->empty() && id->front() == '[') entries.id = *id;
    return entries;
}

}  // namespace kavero::input
