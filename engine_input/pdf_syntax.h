// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A small reader of PDF syntax over views of untrusted bytes: white space,
// comments, tokens, values and dictionaries. It never copies the bytes and
// never reads outside the view; malformed input gives "not found", never an
// assertion.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavero::input {

constexpr std::size_t npos = std::string_view::npos;

constexpr bool IsWhite(unsigned char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
}
constexpr bool IsDelimiter(unsigned char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}
inline bool IsRegular(unsigned char c) { return !IsWhite(c) && !IsDelimiter(c); }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// End (one past the closing ")") of the literal string that starts at `at`
// ("("), nested parentheses and escapes followed; npos when it does not
// close inside the text.
std::size_t LiteralStringEnd(std::string_view text, std::size_t at);

// Position of the first byte at or after `at` that is neither white space nor
// part of a comment (text.size() at the end).
std::size_t SkipWhite(std::string_view text, std::size_t at);

// End (one past the last byte) of the value that starts at `at`, or npos when
// it does not end inside the text. Dictionaries and arrays nest at most
// `depth` levels. A value is a dictionary, array, string, name, number,
// keyword, or an indirect reference "N G R" (read as one value).
std::size_t ValueEnd(std::string_view text, std::size_t at, int depth);

// One entry of a dictionary: the key without its slash, and the value's bytes.
struct DictEntry {
    std::string_view key;
    std::string_view value;
};

struct Dictionary {
    std::size_t begin = npos;  // the "<<"
    std::size_t end = npos;    // one past the closing ">>"
    std::vector<DictEntry> entries;

    // The value of the first entry with this key (without slash), if any.
    std::optional<std::string_view> Find(std::string_view key) const;
};

// The dictionary starting at `at` (which must hold "<<"), when it is closed
// inside the text.
std::optional<Dictionary> ParseDictionary(std::string_view text, std::size_t at, int depth = 64);

// The integer a value holds ("12", "+3", "-1"), when it is one.
std::optional<std::int64_t> ReadInteger(std::string_view value);

// The object number of an indirect reference value "N G R".
std::optional<std::int64_t> ReadReference(std::string_view value);

// Whether a name value equals /name (name given without the slash).
bool IsName(std::optional<std::string_view> value, std::string_view name);

// The header "N G obj" at the start of an object text: where its value
// starts (after "obj"), with the numbers read.
struct ObjectHeader {
    std::int64_t number = 0;
    std::int64_t generation = 0;
    std::size_t body = 0;  // first byte after "obj"
};
std::optional<ObjectHeader> ReadObjectHeader(std::string_view text, std::size_t at = 0);

// Whether an object text ("N G obj << ... >>") holds a dictionary: its
// header reads, "<<" follows it and a ">>" comes later. A cheap test for
// the engines' page lists (a full parse of every page costs as much again as
// the rest of the tree's work); a damaged opening ("<$") or a dictionary that
// never closes fails it.
bool IsDictionaryObject(std::string_view text);

// Whether an object text reads as one page dictionary for every reader: a
// dictionary whose every key is a name and whose /Type, if any, is /Page, followed
// by nothing but "endobj". Flipped bytes inside a page ("/9e /j R", two
// dictionaries where one object lost its end) make some readers skip the
// page and others count it; a tree listing it would give each reader its
// own page count.
bool IsWholePageObject(std::string_view text, int depth = 64);

// Whether a line is a comment: its first byte other than blanks and tabs is
// '%'. A header on such a line ("%6 0 obj", commented out) starts no object.
inline bool IsCommentLine(std::string_view line)
{
    for (const char c : line) {
        if (c == ' ' || c == '\t') continue;
        return c == '%';
    }
    return false;
}

// A lost line end glues "endobj" to the next object's header ("endobj 6 0
// obj", "endobj\xE36 0 obj"). The header still starts an object when at
// most this many bytes stand between the two, or only blanks.
constexpr std::size_t kMaxGlueBytes = 4;

// Where a header whose " 0 obj" stands at `header` of a line begins when it
// is glued that way: its number does not start the line, and "endobj" ends
// at most kMaxGlueBytes before the number, or only white space stands
// between them. numberStart is 0 otherwise
// (classic header lines begin with their number, which costs one look).
struct GluedHeader {
    std::size_t endobjEnd = 0;    // one past the "endobj"
    std::size_t numberStart = 0;  // where the glued object starts
};
GluedHeader FindGluedHeader(std::string_view line, std::size_t header);

}  // namespace kavero::input
