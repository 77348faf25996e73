// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The cross-reference table both engines end their files with: "xref",
// subsections of 20-byte entries ("0000012345 00000 n \r"), numbers between
// listed ones given as free entries.

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace kavero::input {

struct XrefLimits {
    // A damaged header or reference can read as a huge object number; one
    // free entry per number below it would write gigabytes. Gaps are listed
    // as free entries only while they stay within this many free entries
    // per listed object (at least kMinGapSpan in all); a larger gap starts a
    // new subsection instead.
    static constexpr std::uint64_t kMaxGapRatio = 64;
    static constexpr std::uint64_t kMinGapSpan = 1024;
};

struct XrefEntry {
    std::int64_t number;  // 1 or more
    std::int64_t offset;
    bool inUse;           // false: listed as a free entry that keeps its offset
};

// Entries read in order, ascending and one per number, from the start as
// often as the writer needs: an engine's own table, without a copy.
class XrefEntrySource {
public:
    virtual ~XrefEntrySource() = default;
    virtual std::size_t Count() const = 0;
    virtual void Rewind() = 0;
    virtual bool Next(XrefEntry& entry) = 0;  // false after the last
};

// Writes the table for `entries` through `write`, in pieces. `running` is
// asked before every entry; the table stops (false) when it says no.
// `highest` gets the highest number listed (0 when none).
bool WriteXrefTable(XrefEntrySource& entries, const std::function<void(std::string_view)>& write,
                    const std::function<bool()>& running, std::int64_t& highest);
bool WriteXrefTable(std::span<const XrefEntry> entries, const std::function<void(std::string_view)>& write,
                    const std::function<bool()>& running, std::int64_t& highest);

}  // namespace kavero::input
