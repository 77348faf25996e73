// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The damaged file's own classic cross-reference tables, read only as hints.
//
// A flipped line end can turn the byte before a header into an ordinary one
// ("endobj\n\xED" "4 0 obj"): the header no longer starts its line, and a
// scan by lines alone cannot tell it from "4 0 obj" quoted in a string. The
// file's table, when it survived, still points at the header's number. An
// offset of the table confirms such a header candidate standing at it or
// just after it, and nothing else: the tables of damaged files are never
// trusted for where objects are, how long they are or which ones exist.
//
// Contract: the tables are read once, at the first question, from the
// bytes given then; those bytes must stay the same for the object's life.

#include "engine_input/pdf_syntax.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kavero::input {

struct XrefHintLimits {
    // Offsets kept in all: a conforming file lists at most 8,388,607
    // objects per table, and real files have a few tables.
    static constexpr std::size_t kMaxOffsets = 1u << 24;
    // Tables read: one per update; hostile files may name "xref" anywhere.
    static constexpr std::size_t kMaxTables = 4096;
};

class XrefHints {
public:
    // Whether the header whose number starts at `numberStart` of `file`,
    // with at most kMaxGlueBytes other bytes before it on its line, stands
    // at or just after an offset some table of the file lists in use.
    bool Confirms(std::string_view file, std::size_t numberStart);

    // The in-use offsets of every classic table in `file`, ascending and
    // each once (tests).
    static std::vector<std::uint64_t> ReadOffsets(std::string_view file);

private:
    bool m_read = false;
    std::vector<std::uint64_t> m_offsets;
};

// Where the number of the header whose " 0 obj" stands at `header` of
// `line` starts, when the line begins with at most kMaxGlueBytes bytes that
// are neither blanks nor digits before it (a damaged line end): a header
// candidate for XrefHints. 0 otherwise.
std::size_t DamagedLineHeaderStart(std::string_view line, std::size_t header);

}  // namespace kavero::input
