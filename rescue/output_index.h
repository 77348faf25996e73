// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The engine's output as the rescue reads it: its objects found through the
// classic cross-reference table the engines end it with, each with the
// extent of its value and stream data; the trailer; the references between
// objects.

#include "rescue/rescue.h"

#include "engine_input/pdf_syntax.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavero::rescue {

struct StoredObject {
    std::int64_t number = 0;
    std::int64_t generation = 0;
    std::size_t begin = 0;       // the "N G obj" header
    std::string_view value;      // the object's value (a dictionary, array, ...)
    bool stream = false;
    std::string_view data;       // the stream's data, when it is one
};

class OutputIndex {
public:
    // False (with `problem`) when the output holds no readable
    // cross-reference table at its end.
    bool Load(std::string_view output, const RescueLimits& limits, std::string& problem);

    // The object with this number, or nullptr when the output lacks it (no
    // entry, a free entry, an unreadable object or a placeholder).
    const StoredObject* Find(std::int64_t number) const;
    // Objects in file order.
    const std::vector<StoredObject>& Objects() const { return m_objects; }

    const input::Dictionary& Trailer() const { return m_trailer; }
    std::string_view Text() const { return m_text; }
    std::uint64_t XrefOffset() const { return m_xrefOffset; }
    // One past the highest object number the table describes.
    std::int64_t Size() const { return m_size; }

    // The dictionary an object's value holds, if it is one.
    std::optional<input::Dictionary> Dict(const StoredObject& object) const;
    // The dictionary a value holds: inline, or through a reference to an
    // object the output holds.
    std::optional<input::Dictionary> ResolveDict(std::string_view value) const;

private:
    std::string_view m_text;
    std::vector<StoredObject> m_objects;
    std::vector<std::pair<std::int64_t, std::size_t>> m_slot;  // (number, index in m_objects), by number
    input::Dictionary m_trailer;
    std::uint64_t m_xrefOffset = 0;
    std::int64_t m_size = 0;
    int m_nesting = 64;
};

// The unsigned number after white space at `at`, which then moves past it;
// nothing when no digits (or more than 18) are there.
std::optional<std::uint64_t> ReadUnsigned(std::string_view text, std::size_t& at);

// The offset the last "startxref" in the file's last KiB names; nothing
// without one there, and an offset past any file when its number does not
// read.
std::optional<std::uint64_t> StartXref(std::string_view file);

// The classic cross-reference table at `at` ("xref", then subsections of
// "offset generation n|f" entries): its entries, in the table's order, and
// where they end (at its "trailer" keyword, or the file's end). Nothing
// when an entry does not read, or names a number at or above `maxNumber`.
struct TableEntry {
    std::uint64_t number;
    std::uint64_t offset;
    bool inUse;
};
std::optional<std::size_t> ReadClassicTable(std::string_view file, std::size_t at, std::uint64_t maxNumber,
                                            std::vector<TableEntry>& entries);

// Generations above this are not valid: "N G R" with a larger G names no
// object, and a table entry has five digits for it.
inline constexpr std::int64_t kMaxGeneration = 65535;

// Calls `visit(number, generation)` for every indirect reference "N G R" in
// the PDF text (strings and comments skipped). A generation above
// kMaxGeneration makes no reference.
void ForEachReference(std::string_view text, const std::function<void(std::int64_t, std::int64_t)>& visit);

// The same with where each reference stands in `text`: [begin, end) covers
// "N G R".
struct ReferenceAt {
    std::int64_t number;
    std::int64_t generation;
    std::size_t begin, end;
};
void ForEachReferenceAt(std::string_view text, const std::function<void(const ReferenceAt&)>& visit);

// `text` with every reference to a number above `maxNumber` written as
// `null` (a reader takes a reference to an object it cannot hold for null
// anyway; written so, no reader has to make sense of the number). Nothing
// when it has none.
std::optional<std::string> WithoutReferencesPast(std::string_view text, std::int64_t maxNumber);

// The object a value names, when it is one reference "N G R" whose
// generation is valid.
std::optional<std::int64_t> ReadRef(std::string_view value);

// The object numbers of the references in a value (one reference, or an
// array of them).
std::vector<std::int64_t> ReferencesIn(std::string_view value);

}  // namespace kavero::rescue
