// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/xref_hints.h"

#include "engine_input/find_bytes.h"

#include <algorithm>

namespace kavero::input {

namespace {

// Digits at `at`, at most `most` of them; npos when there are none.
std::size_t ReadDigits(std::string_view text, std::size_t& at, std::size_t most, std::uint64_t& value)
{
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && at - start < most && IsDigit(static_cast<unsigned char>(text[at])))
        value = value * 10 + static_cast<std::uint64_t>(text[at++] - '0');
    return at > start ? at - start : npos;
}

// Reads the table whose "xref" keyword ends at `at`, appending the offsets
// of its in-use entries; stops at the first thing that is not a subsection.
void ReadTable(std::string_view file, std::size_t at, std::vector<std::uint64_t>& offsets)
{
    while (offsets.size() < XrefHintLimits::kMaxOffsets) {
        at = SkipWhite(file, at);
        std::uint64_t first = 0, count = 0;
        if (ReadDigits(file, at, 10, first) == npos) return;
        if (at >= file.size() || (file[at] != ' ' && file[at] != '\t')) return;
        at = SkipWhite(file, at);
        if (ReadDigits(file, at, 10, count) == npos) return;
        for (std::uint64_t i = 0; i < count && offsets.size() < XrefHintLimits::kMaxOffsets; ++i) {
            // "nnnnnnnnnn ggggg n" with any line end, or none, after it.
            at = SkipWhite(file, at);
            std::uint64_t offset = 0, generation = 0;
            if (ReadDigits(file, at, 10, offset) != 10) return;
            if (at >= file.size() || file[at] != ' ') return;
            ++at;
            if (ReadDigits(file, at, 5, generation) != 5) return;
            if (at + 1 >= file.size() || file[at] != ' ') return;
            const char kind = file[at + 1];
            if (kind != 'n' && kind != 'f') return;
            at += 2;
            if (kind == 'n') offsets.push_back(offset);
        }
    }
}

}  // namespace

std::vector<std::uint64_t> XrefHints::ReadOffsets(std::string_view file)
{
    std::vector<std::uint64_t> offsets;
    std::size_t tables = 0;
    for (std::size_t at = FindBytes(file, "xref"); at != npos && tables < XrefHintLimits::kMaxTables;
         at = FindBytes(file, "xref", at + 4)) {
        // The keyword alone at the start of its line ("startxref" is not it).
        if (at > 0 && file[at - 1] != '\n' && file[at - 1] != '\r') continue;
        if (at + 4 < file.size() && !IsWhite(static_cast<unsigned char>(file[at + 4]))) continue;
        ++tables;
        ReadTable(file, at + 4, offsets);
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

bool XrefHints::Confirms(std::string_view file, std::size_t numberStart)
{
    if (!m_read) {
        m_offsets = ReadOffsets(file);
        m_read = true;
    }
    // An offset at the number, or up to kMaxGlueBytes before it (at the
    // damaged bytes).
    const std::uint64_t from = numberStart >= kMaxGlueBytes ? numberStart - kMaxGlueBytes : 0;
    const auto it = std::lower_bound(m_offsets.begin(), m_offsets.end(), from);
    return it != m_offsets.end() && *it <= numberStart;
}

std::size_t DamagedLineHeaderStart(std::string_view line, std::size_t header)
{
    if (header == npos || header > line.size()) return 0;
    std::size_t number = header;
    while (number > 0 && IsDigit(static_cast<unsigned char>(line[number - 1]))) --number;
    if (number == header || number == 0 || number > kMaxGlueBytes) return 0;
    // Blanks alone before the number are an indented header, not damage.
    bool damaged = false;
    for (std::size_t k = 0; k < number; ++k)
        if (!IsWhite(static_cast<unsigned char>(line[k]))) damaged = true;
    return damaged ? number : 0;
}

}  // namespace kavero::input
