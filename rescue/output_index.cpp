// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/output_index.h"

#include "engine_input/find_bytes.h"

#include <algorithm>

namespace kavero::rescue {

using input::IsDigit;
using input::IsRegular;
using input::IsWhite;
using input::npos;
using input::SkipWhite;

namespace {

// Returns the index just past the run of ASCII digits that starts at `at`, or `at` itself when no
// digit is there. For "120 R" from 0 it returns 3.
std::size_t DigitsEnd(std::string_view text, std::size_t at)
{
    while (at < text.size() && IsDigit(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

// End of a literal string starting at `at` ("("), or the text's end.
std::size_t StringEnd(std::string_view text, std::size_t at)
{
    // When no end is found (npos), the rest of the text counts as the string, so the reference
    // scan stops there instead of reading the string's bytes as tokens.
    const std::size_t end = input::LiteralStringEnd(text, at);
    return end == input::npos ? text.size() : end;
}

}  // namespace

std::optional<std::uint64_t> ReadUnsigned(std::string_view text, std::size_t& at)
{
    // `at` moves past white space even when no number follows, so a failed read still leaves the
    // caller past the blanks.
    at = SkipWhite(text, at);
    const std::size_t end = DigitsEnd(text, at);
    // At most 18 digits keep the value below 10^18, well under 2^64, so the loop below cannot
    // overflow.
    if (end == at || end - at > 18) return std::nullopt;
    std::uint64_t v = 0;
    for (std::size_t i = at; i < end; ++i) v = v * 10 + static_cast<std::uint64_t>(text[i] - '0');
    at = end;
    return v;
}

std::optional<std::uint64_t> StartXref(std::string_view file)
{
    // Only a "startxref" in the last 1024 bytes counts. In a 5000-byte file one at offset 3000 is
    // rejected, because the tail starts at 3976.
    const std::size_t tail = file.size() > 1024 ? file.size() - 1024 : 0;
    const std::size_t sx = input::RFindBytes(file, "startxref");
    if (sx == npos || sx < tail) return std::nullopt;
    // Nine is the length of "startxref".
    std::size_t p = sx + 9;
    // An unreadable number becomes UINT64_MAX, an offset past any file, so Load reports a table
    // that cannot be found rather than one that is missing.
    return ReadUnsigned(file, p).value_or(UINT64_MAX);
}

std::optional<std::size_t> ReadClassicTable(std::string_view file, std::size_t at, std::uint64_t maxNumber,
                                            std::vector<TableEntry>& entries)
{
    entries.clear();
    // Skips the four bytes of "xref", which the caller has already matched at `at`.
    std::size_t p = at + 4;
    // Each pass reads one subsection header ("first count") and its entries, until "trailer" or
    // the end of the file. An empty table returns at once with no entries.
    while (true) {
        p = SkipWhite(file, p);
        if (p >= file.size() || file.substr(p, 7) == "trailer") return p;
        const std::optional<std::uint64_t> first = ReadUnsigned(file, p);
        const std::optional<std::uint64_t> count = ReadUnsigned(file, p);
        // Each entry takes 20 bytes of the file: a count beyond what is left
        // is a damaged table.
        if (!first || !count || *count > (file.size() - p) / 18 || *first + *count > maxNumber) return std::nullopt;
        for (std::uint64_t i = 0; i < *count; ++i) {
            const std::optional<std::uint64_t> offset = ReadUnsigned(file, p);
            const std::optional<std::uint64_t> generation = ReadUnsigned(file, p);
            p = SkipWhite(file, p);
            // Entries are read as white-space-separated tokens, not as fixed-width records. Only
            // 'n' (in use) or 'f' (free) may follow the generation.
            if (!offset || !generation || p >= file.size() || (file[p] != 'n' && file[p] != 'f')) return std::nullopt;
            entries.push_back({*first + i, *offset, file[p] == 'n'});
            ++p;
        }
    }
}

bool OutputIndex::Load(std::string_view output, const RescueLimits& limits, std::string& problem)
{
    // Stored objects, the trailer and Text() are views into `output`, so it must outlive this
    // index.
    m_text = output;
    m_nesting = limits.maxNesting;
    const std::optional<std::uint64_t> xref = StartXref(output);
    if (!xref) {
        problem = "the repaired file ends without a cross-reference table";
        return false;
    }
    // The startxref offset must land exactly on the "xref" keyword.
    if (*xref >= output.size() || output.substr(*xref, 4) != "xref") {
        problem = "the repaired file's cross-reference table cannot be found";
        return false;
    }
    m_xrefOffset = *xref;

    // The objects in use before the table.
    std::vector<TableEntry> entries;
    const std::optional<std::size_t> trailerAt =
        ReadClassicTable(output, *xref, static_cast<std::uint64_t>(limits.maxObjectNumber) + 1, entries);
    if (!trailerAt) {
        problem = "the repaired file's cross-reference table cannot be read";
        return false;
    }
    // Size counts free entries and late offsets too, so it is taken before they are dropped.
    for (const TableEntry& e : entries) m_size = std::max(m_size, static_cast<std::int64_t>(e.number) + 1);
    // Free entries and offsets at or past the table have no extent before it and are dropped.
    std::erase_if(entries, [&](const TableEntry& e) { return !e.inUse || e.offset >= *xref; });
    std::size_t p = *trailerAt;
    p = SkipWhite(output, p);
    if (output.substr(p, 7) != "trailer") {
        problem = "the repaired file has no trailer";
        return false;
    }
    p = SkipWhite(output, p + 7);
    std::optional<input::Dictionary> trailer = input::ParseDictionary(output, p, m_nesting);
    if (!trailer) {
        problem = "the repaired file's trailer cannot be read";
        return false;
    }
    m_trailer = std::move(*trailer);
    if (const auto size = m_trailer.Find("Size")) {
        // /Size can only raise the count, and only within the limit. For a table covering 0..9
        // (size 10), /Size 12 raises it to 12, while /Size 5 is ignored.
        if (const auto n = input::ReadInteger(*size); n && *n > m_size && *n <= limits.maxObjectNumber + 1) m_size = *n;
    }

    // Each object ends where the next one in the file begins.
    std::sort(entries.begin(), entries.end(), [](const TableEntry& a, const TableEntry& b) { return a.offset < b.offset; });
    m_objects.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // With offsets 15 and 80 and the table at 200, the first object spans [15, 80) and the
        // last spans [80, 200).
        const std::uint64_t end = i + 1 < entries.size() ? entries[i + 1].offset : *xref;
        const std::string_view text = output.substr(entries[i].offset, end - entries[i].offset);
        const std::optional<input::ObjectHeader> header = input::ReadObjectHeader(text, 0);
        // An entry whose header names a different number is skipped, so Find returns nullptr for
        // it.
        if (!header || static_cast<std::uint64_t>(header->number) != entries[i].number) continue;
        StoredObject object;
        object.number = header->number;
        object.generation = header->generation;
        object.begin = entries[i].offset;
        const std::size_t v = SkipWhite(text, header->body);
        const std::size_t vEnd = input::ValueEnd(text, v, m_nesting);
        if (vEnd == npos) continue;
        object.value = text.substr(v, vEnd - v);
        // Advanced Mode's placeholder for a number it found no object for.
        if (object.value == "<<RAW DATA>>") continue;
        std::size_t s = SkipWhite(text, vEnd);
        if (text.substr(s, 6) == "stream") {
            s += 6;
            // One optional CR and then one LF after "stream" mark where the data begins.
            if (s < text.size() && text[s] == '\r') ++s;
            if (s < text.size() && text[s] == '\n') ++s;
            // Uses the last "endstream" inside this object's extent.
            const std::size_t e = input::RFindBytes(text, "endstream");
            if (e == npos || e < s) continue;
            std::size_t dataEnd = e;
            // The end of line before "endstream" belongs to the keyword,
            // unless /Length says the data has it.
            std::optional<std::int64_t> length;
            if (auto dict = input::ParseDictionary(object.value, 0, m_nesting))
                if (auto l = dict->Find("Length")) length = input::ReadInteger(*l);
            // /Length counts only when it fits between the data start and "endstream". With data
            // starting at 100 and "endstream" at 150, /Length 48 gives [100, 148). /Length 60 is
            // ignored, and one trailing LF and then one CR are trimmed instead.
            if (length && *length >= 0 && static_cast<std::uint64_t>(*length) <= dataEnd - s) {
                dataEnd = s + static_cast<std::size_t>(*length);
            } else {
                if (dataEnd > s && text[dataEnd - 1] == '\n') --dataEnd;
                if (dataEnd > s && text[dataEnd - 1] == '\r') --dataEnd;
            }
            object.stream = true;
            object.data = text.substr(s, dataEnd - s);
        }
        // m_objects is filled in offset order. After the sort below, a duplicated number's first
        // pair points to its earliest object in the file.
        m_slot.emplace_back(object.number, m_objects.size());
        m_objects.push_back(object);
    }
    // Numbers may be far apart (a table of a few entries may name numbers in
    // the millions): a sorted list, not an array indexed by number.
    std::sort(m_slot.begin(), m_slot.end());
    return true;
}

const StoredObject* OutputIndex::Find(std::int64_t number) const
{
    // The search needs m_slot sorted by (number, index), which Load leaves it.
    const auto it = std::lower_bound(m_slot.begin(), m_slot.end(), std::make_pair(number, std::size_t{0}));
    if (it == m_slot.end() || it->first != number) return nullptr;
    return &m_objects[it->second];
}

std::optional<input::Dictionary> OutputIndex::Dict(const StoredObject& object) const
{
    // Only a value that begins with '<' is parsed. Load already stripped the value's leading white
    // space.
    if (object.value.empty() || object.value[0] != '<') return std::nullopt;
    return input::ParseDictionary(object.value, 0, m_nesting);
}

std::optional<input::Dictionary> OutputIndex::ResolveDict(std::string_view value) const
{
    const std::size_t p = SkipWhite(value, 0);
    if (p < value.size() && value[p] == '<') return input::ParseDictionary(value, p, m_nesting);
    // A reference to an object this index lacks yields nothing.
    if (const auto ref = input::ReadReference(value)) {
        if (const StoredObject* object = Find(*ref)) return Dict(*object);
    }
    return std::nullopt;
}

void ForEachReferenceAt(std::string_view text, const std::function<void(const ReferenceAt&)>& visit)
{
    // The last two tokens, when they were unsigned integers, and where the
    // first of them began.
    std::int64_t previous[2] = {-1, -1};
    // A reference's begin is where its number token started, taken from starts[0] when "R"
    // arrives.
    std::size_t starts[2] = {0, 0};
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsWhite(c)) {
            ++i;
            continue;
        }
        if (c == '%') {
            while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
            continue;
        }
        if (c == '(') {
            i = StringEnd(text, i);
            // Any string, dictionary bracket, hex string, name or delimiter clears the history, so
            // "1 0 [ R" makes no reference.
            previous[0] = previous[1] = -1;
            continue;
        }
        if ((c == '<' || c == '>') && i + 1 < n && text[i + 1] == c) {
            i += 2;  // a dictionary's brackets
            previous[0] = previous[1] = -1;
            continue;
        }
        if (c == '<') {
            // A hex string runs to the next '>'. Without one, the scan ends.
            const std::size_t close = text.find('>', i + 1);
            i = close == npos ? n : close + 1;
            previous[0] = previous[1] = -1;
            continue;
        }
        if (!IsRegular(c)) {
            ++i;
            if (c == '/') {
                while (i < n && IsRegular(static_cast<unsigned char>(text[i]))) ++i;
            }
            previous[0] = previous[1] = -1;
            continue;
        }
        const std::size_t start = i;
        while (i < n && IsRegular(static_cast<unsigned char>(text[i]))) ++i;
        const std::string_view token = text.substr(start, i - start);
        // In "[1 2 3 R]" the last two numbers are 2 and 3, so the visit gets number 2, generation
        // 3, starting at the '2'.
        if (token == "R" && previous[0] >= 0 && previous[1] >= 0) {
            if (previous[1] <= kMaxGeneration) visit({previous[0], previous[1], starts[0], i});
            // History clears after "R", so "1 0 R R" yields a single reference.
            previous[0] = previous[1] = -1;
            continue;
        }
        std::int64_t value = -1;
        // Ten digits at most keep the value within int64. Any other token stores -1, which blocks
        // a reference.
        if (token.size() <= 10 && DigitsEnd(token, 0) == token.size()) {
            value = 0;
            for (const char d : token) value = value * 10 + (d - '0');
        }
        previous[0] = previous[1];
        starts[0] = starts[1];
        previous[1] = value;
        starts[1] = start;
    }
}

void ForEachReference(std::string_view text, const std::function<void(std::int64_t, std::int64_t)>& visit)
{
    ForEachReferenceAt(text, [&](const ReferenceAt& r) { visit(r.number, r.generation); });
}

std::optional<std::string> WithoutReferencesPast(std::string_view text, std::int64_t maxNumber)
{
    std::string out;
    // `copied` is the first byte of `text` not yet appended to `out`.
    std::size_t copied = 0;
    ForEachReferenceAt(text, [&](const ReferenceAt& r) {
        if (r.number <= maxNumber) return;
        out.append(text.substr(copied, r.begin - copied));
        // With maxNumber 5, "/A 7 0 R" becomes "/A null".
        out += "null";
        copied = r.end;
    });
    // A replacement always ends past 0, so a zero `copied` means nothing was replaced.
    if (copied == 0) return std::nullopt;
    out.append(text.substr(copied));
    return out;
}

std::optional<std::int64_t> ReadRef(std::string_view value)
{
    const std::optional<std::int64_t> number = input::ReadReference(value);
    if (!number) return number;
    bool valid = false;
    // The number stands only when the scan also finds a reference whose generation is within
    // kMaxGeneration.
    ForEachReference(value, [&](std::int64_t, std::int64_t) { valid = true; });
    return valid ? number : std::nullopt;
}

std::vector<std::int64_t> ReferencesIn(std::string_view value)
{
    std::vector<std::int64_t> numbers;
    // Numbers come in text order, and duplicates are kept.
    ForEachReference(value, [&](std::int64_t number, std::int64_t) { numbers.push_back(number); });
    return numbers;
}

}  // namespace kavero::rescue
