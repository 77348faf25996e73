// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/pdf_syntax.h"

namespace kavero::input {

namespace {


// Returns the first position at or after `at` whose byte is white space or a delimiter, so a name
// or number ends there. When the byte at `at` already ends a token, it returns `at` itself.
std::size_t RegularEnd(std::string_view text, std::size_t at)
{
    while (at < text.size() && IsRegular(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

// Works like RegularEnd but stops at the first non-digit, so comparing the two ends tells whether
// a token is all digits.
std::size_t DigitsEnd(std::string_view text, std::size_t at)
{
    while (at < text.size() && IsDigit(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

// Items up to the closing bytes `close` (">>" or "]"), each a value.
std::size_t ContainerEnd(std::string_view text, std::size_t at, std::string_view close, int depth)
{
    // Each nested dictionary or array costs one level, so `depth` bounds the recursion through
    // ValueEnd. With the default of 64, a 65th nested "[" fails instead of growing the stack.
    if (depth <= 0) return npos;
    std::size_t p = at;
    while (true) {
        p = SkipWhite(text, p);
        if (p >= text.size()) return npos;
        // The close is tested before any value is read, so an empty "[]" or "<< >>" ends at once.
        if (text.substr(p, close.size()) == close) return p + close.size();
        const std::size_t end = ValueEnd(text, p, depth - 1);
        // A value that does not end, or a step that consumes nothing (a stray ")" or "}"), fails
        // the whole container. Without the end == p test the loop would never advance.
        if (end == npos || end == p) return npos;
        p = end;
    }
}

}  // namespace

std::size_t LiteralStringEnd(std::string_view text, std::size_t at)
{
    // The opening "(" at `at` raises depth to 1 on the first pass, so the string ends at the ")"
    // that brings it back to 0. "(a(b)c)" ends after its last byte, and in "(a\)b)" the escaped
    // ")" is skipped.
    int depth = 0;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            // The escaped byte is skipped whatever it is, so "\(" and "\)" never change the depth.
            // A trailing backslash runs off the end and gives npos.
            ++i;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return i + 1;
        }
    }
    return npos;
}

std::size_t SkipWhite(std::string_view text, std::size_t at)
{
    const std::size_t n = text.size();
    while (at < n) {
        const auto c = static_cast<unsigned char>(text[at]);
        // Comments count as white space: a '%' runs to the next CR or LF, which the next pass then
        // skips as white.
        if (IsWhite(c)) {
            ++at;
        } else if (c == '%') {
            while (at < n && text[at] != '\r' && text[at] != '\n') ++at;
        } else {
            break;
        }
    }
    return at < n ? at : n;
}

std::size_t ValueEnd(std::string_view text, std::size_t at, int depth)
{
    const std::size_t n = text.size();
    if (at >= n) return npos;
    const char c = text[at];
    switch (c) {
    case '<':
        // "<<" opens a dictionary. Any other "<" is a hex string, ended by the first ">" with no
        // check of the digits between.
        if (at + 1 < n && text[at + 1] == '<') return ContainerEnd(text, at + 2, ">>", depth);
        {
            const std::size_t close = text.find('>', at + 1);
            return close == npos ? npos : close + 1;
        }
    case '[':
        return ContainerEnd(text, at + 1, "]", depth);
    case '(':
        return LiteralStringEnd(text, at);
    case '/':
        return RegularEnd(text, at + 1);
    // Closing delimiters and braces start no value. Returning npos makes any caller that steps
    // over values stop and fail here.
    case '>':
    case ')':
    case ']':
    case '{':
    case '}':
        return npos;
    default:
        break;
    }
    // Anything else is one regular token: a number, a keyword such as "true" or "null", or the
    // start of a reference.
    const std::size_t end = RegularEnd(text, at);
    // "N G R" is one value: a reference.
    if (DigitsEnd(text, at) == end && end > at) {
        const std::size_t g = SkipWhite(text, end);
        const std::size_t gEnd = DigitsEnd(text, g);
        if (g > end && gEnd > g && gEnd < n && IsWhite(static_cast<unsigned char>(text[gEnd]))) {
            const std::size_t r = SkipWhite(text, gEnd);
            if (r < n && text[r] == 'R' && (r + 1 == n || !IsRegular(static_cast<unsigned char>(text[r + 1]))))
                return r + 1;
        }
    }
    return end;
}

// Keys compare without their slash, and when a key repeats, the first entry wins.
std::optional<std::string_view> Dictionary::Find(std::string_view key) const
{
    for (const DictEntry& e : entries)
        if (e.key == key) return e.value;
    return std::nullopt;
}

std::optional<Dictionary> ParseDictionary(std::string_view text, std::size_t at, int depth)
{
    // `depth` is the same budget ValueEnd uses: the dictionary takes one level and its values get
    // depth - 1.
    if (depth <= 0 || at + 1 >= text.size() || text[at] != '<' || text[at + 1] != '<') return std::nullopt;
    Dictionary dict;
    dict.begin = at;
    std::size_t p = at + 2;
    while (true) {
        p = SkipWhite(text, p);
        if (p >= text.size()) return std::nullopt;
        if (text.substr(p, 2) == ">>") {
            dict.end = p + 2;
            return dict;
        }
        if (text[p] != '/') {
            // Not a key: step over it and read on, as readers of damaged
            // files do.
            const std::size_t end = ValueEnd(text, p, depth - 1);
            if (end == npos || end == p) return std::nullopt;
            p = end;
            continue;
        }
        const std::size_t keyEnd = RegularEnd(text, p + 1);
        const std::string_view key = text.substr(p + 1, keyEnd - p - 1);
        const std::size_t v = SkipWhite(text, keyEnd);
        if (v >= text.size()) return std::nullopt;
        // A key right before ">>" is kept with an empty value rather than failing the whole
        // dictionary.
        if (text.substr(v, 2) == ">>") {
            dict.entries.push_back({key, {}});
            p = v;
            continue;
        }
        const std::size_t end = ValueEnd(text, v, depth - 1);
        if (end == npos || end == v) return std::nullopt;
        // Keys and values are views into `text`, so the dictionary is valid only while that text
        // lives.
        dict.entries.push_back({key, text.substr(v, end - v)});
        p = end;
    }
}

std::optional<std::int64_t> ReadInteger(std::string_view value)
{
    std::size_t p = SkipWhite(value, 0);
    bool negative = false;
    if (p < value.size() && (value[p] == '+' || value[p] == '-')) negative = value[p++] == '-';
    const std::size_t digits = DigitsEnd(value, p);
    // At most 18 digits keeps the result below 10^18, well inside std::int64_t, so the loop below
    // never overflows. "1234567890123456789" (19 digits) gives nullopt.
    if (digits == p || digits - p > 18) return std::nullopt;
    // Only white space or comments may follow the digits, so "12 0 R" is not an integer.
    if (SkipWhite(value, digits) != value.size()) return std::nullopt;
    std::int64_t result = 0;
    for (std::size_t i = p; i < digits; ++i) result = result * 10 + (value[i] - '0');
    return negative ? -result : result;
}

std::optional<std::int64_t> ReadReference(std::string_view value)
{
    const std::size_t p = SkipWhite(value, 0);
    const std::size_t nEnd = DigitsEnd(value, p);
    if (nEnd == p || nEnd - p > 18) return std::nullopt;
    const std::size_t g = SkipWhite(value, nEnd);
    const std::size_t gEnd = DigitsEnd(value, g);
    // Each part must be separated by white space or a comment, so "12 0R" fails. The generation is
    // checked to be digits but is neither bounded nor returned.
    if (g == nEnd || gEnd == g) return std::nullopt;
    const std::size_t r = SkipWhite(value, gEnd);
    if (r == gEnd || r >= value.size() || value[r] != 'R' || SkipWhite(value, r + 1) != value.size())
        return std::nullopt;
    std::int64_t number = 0;
    for (std::size_t i = p; i < nEnd; ++i) number = number * 10 + (value[i] - '0');
    return number;
}

bool IsName(std::optional<std::string_view> value, std::string_view name)
{
    // The value must be exactly the slash followed by the name, so /Pages is not /Page.
    return value && value->size() == name.size() + 1 && (*value)[0] == '/' && value->substr(1) == name;
}

std::optional<ObjectHeader> ReadObjectHeader(std::string_view text, std::size_t at)
{
    const std::size_t n = text.size();
    // Only plain white space is skipped here, not comments: a "%" before or inside the header
    // makes it unreadable.
    std::size_t p = at;
    while (p < n && IsWhite(static_cast<unsigned char>(text[p]))) ++p;
    const std::size_t numEnd = DigitsEnd(text, p);
    if (numEnd == p || numEnd - p > 18) return std::nullopt;
    std::size_t g = numEnd;
    while (g < n && IsWhite(static_cast<unsigned char>(text[g]))) ++g;
    const std::size_t genEnd = DigitsEnd(text, g);
    // The number is capped at 18 digits and the generation at 9, so neither sum below overflows.
    if (g == numEnd || genEnd == g || genEnd - g > 9) return std::nullopt;
    std::size_t o = genEnd;
    while (o < n && IsWhite(static_cast<unsigned char>(text[o]))) ++o;
    if (o == genEnd || text.substr(o, 3) != "obj") return std::nullopt;
    // "obj" must end its token: "0 objx" is no header, while "obj<<" is one, since "<" is a
    // delimiter.
    if (o + 3 < n && IsRegular(static_cast<unsigned char>(text[o + 3]))) return std::nullopt;
    ObjectHeader header;
    for (std::size_t i = p; i < numEnd; ++i) header.number = header.number * 10 + (text[i] - '0');
    for (std::size_t i = g; i < genEnd; ++i) header.generation = header.generation * 10 + (text[i] - '0');
    header.body = o + 3;
    return header;
}

bool IsDictionaryObject(std::string_view text)
{
    const auto header = ReadObjectHeader(text);
    if (!header) return false;
    const std::size_t open = SkipWhite(text, header->body);
    // Only the opening is checked: a ">>" anywhere later passes, even one that belongs to a nested
    // dictionary or a string.
    return text.substr(open, 2) == "<<" && text.find(">>", open + 2) != npos;
}

bool IsWholePageObject(std::string_view text, int depth)
{
    const auto header = ReadObjectHeader(text);
    if (!header) return false;
    const std::size_t open = SkipWhite(text, header->body);
    if (depth <= 0 || text.substr(open, 2) != "<<") return false;
    bool page = true;  // a kid without /Type is a page to readers
    std::size_t p = open + 2;
    while (true) {
        p = SkipWhite(text, p);
        if (p >= text.size()) return false;
        if (text.substr(p, 2) == ">>") break;
        if (text[p] != '/') return false;  // not a key: readers part ways here
        const std::size_t keyEnd = RegularEnd(text, p + 1);
        const std::size_t v = SkipWhite(text, keyEnd);
        if (keyEnd == p + 1 || v >= text.size() || text.substr(v, 2) == ">>") return false;  // a key without a value
        const std::size_t end = ValueEnd(text, v, depth - 1);
        if (end == npos || end == v) return false;
        // Each /Type entry sets `page` anew, so the last /Type decides. "/Type /Pages" makes it
        // false, and a later "/Type /Page" makes it true again.
        if (text.substr(p + 1, keyEnd - p - 1) == "Type") page = text.substr(v, end - v) == "/Page";
        p = end;
    }
    // `p` is at the closing ">>". What follows it, past white space and comments, must be nothing
    // or "endobj", so a second dictionary or a stream fails.
    const std::size_t after = SkipWhite(text, p + 2);
    return page && (after == text.size() || text.substr(after, 6) == "endobj");
}

GluedHeader FindGluedHeader(std::string_view line, std::size_t header)
{
    // Returns a zero GluedHeader, whose numberStart of 0 means "not glued".
    if (header == npos || header > line.size()) return {};
    std::size_t number = header;
    while (number > 0 && IsDigit(static_cast<unsigned char>(line[number - 1]))) --number;
    // No digits before `header` means no header. Fewer than six bytes before the number cannot
    // hold "endobj".
    if (number == header || number < 6) return {};
    const std::size_t endobj = line.substr(0, number).rfind("endobj");
    if (endobj == npos) return {};
    // Worked example: in "endobj 6 0 obj", header is 8, the number starts at 7 and "endobj" ends
    // at 6. Since 6 + 4 >= 7 the test passes, giving {6, 7}. Longer gaps pass only when every byte
    // in them is white space.
    if (endobj + 6 + kMaxGlueBytes < number) {
        // Farther away only across blanks: "endobj     6 0 obj".
        for (std::size_t k = endobj + 6; k < number; ++k)
            if (!IsWhite(static_cast<unsigned char>(line[k]))) return {};
    }
    return {endobj + 6, number};
}

}  // namespace kavero::input
