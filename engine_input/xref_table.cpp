// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/xref_table.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace kavero::input {

namespace {

// Once the pending text reaches this size it is handed to `write` and cleared; the reserve adds 64
// bytes so the entry or subsection header that crosses the limit needs no reallocation.
constexpr std::size_t kFlushSize = 1 << 16;

void AppendNumber(std::string& out, std::int64_t value)
{
    out += std::to_string(value);
}

// An offset as ten decimal digits with leading zeros (more digits only for
// offsets beyond 9,999,999,999).
void AppendOffset(std::string& out, std::int64_t offset)
{
    // Ten digits with leading zeros: offset 12345 gives "0000012345".
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, offset);
    const auto size = static_cast<std::size_t>(end - digits);
    if (size < 10) out.append(10 - size, '0');
    out.append(digits, size);
}

// Numbers first through last, both inclusive.
struct Subsection {
    std::int64_t first;
    std::int64_t last;
};

}  // namespace

bool WriteXrefTable(std::span<const XrefEntry> entries, const std::function<void(std::string_view)>& write,
                    const std::function<bool()>& running, std::int64_t& highest)
{
    // Adapts a span to the source interface so both overloads share one writer; Rewind restarts at
    // index 0 for the second pass.
    class SpanSource final : public XrefEntrySource {
    public:
        explicit SpanSource(std::span<const XrefEntry> entries) : m_entries(entries) {}
        std::size_t Count() const override { return m_entries.size(); }
        void Rewind() override { m_next = 0; }
        bool Next(XrefEntry& entry) override
        {
            if (m_next >= m_entries.size()) return false;
            entry = m_entries[m_next++];
            return true;
        }

    private:
        std::span<const XrefEntry> m_entries;
        std::size_t m_next = 0;
    } source(entries);
    return WriteXrefTable(source, write, running, highest);
}

bool WriteXrefTable(XrefEntrySource& entries, const std::function<void(std::string_view)>& write,
                    const std::function<bool()>& running, std::int64_t& highest)
{
    // One subsection from 0 through the highest number listed, numbers in
    // between listed as free, unless a gap is too large for what is left of
    // the budget of free entries.
    std::vector<Subsection> subsections;
    // With 10 entries the budget is max(1024, 640) = 1024 free entries, shared by every gap.
    std::uint64_t freeBudget = std::max<std::uint64_t>(XrefLimits::kMinGapSpan, XrefLimits::kMaxGapRatio * entries.Count());
    std::int64_t first = 0;
    std::int64_t previous = 0;
    XrefEntry entry{};
    entries.Rewind();
    while (entries.Next(entry)) {
        // The count of unlisted numbers before this entry: previous 5 and entry 9 give 3 (6, 7,
        // 8); the first entry counts from 1.
        const std::uint64_t gap = static_cast<std::uint64_t>(entry.number - previous - 1);
        if (gap <= freeBudget) {
            freeBudget -= gap;
        } else {
            // An over-budget gap closes the subsection, and its numbers are not written at all;
            // the budget is not spent on it.
            subsections.push_back({first, previous});
            first = entry.number;
        }
        previous = entry.number;
    }
    subsections.push_back({first, previous});
    // With no entries `previous` stays 0, so `highest` is 0 and the single subsection {0, 0} holds
    // only the free entry for number 0.
    highest = previous;

    std::string out = "xref\r";
    out.reserve(kFlushSize + 64);
    entries.Rewind();
    bool more = entries.Next(entry);  // `entry`: the next one not yet written
    for (const Subsection& sub : subsections) {
        AppendNumber(out, sub.first);
        out += ' ';
        AppendNumber(out, sub.last - sub.first + 1);
        out += " \r";
        for (std::int64_t n = sub.first; n <= sub.last; ++n) {
            if (!running()) return false;
            // Number 0 heads every table as a free entry with generation 65535.
            if (n == 0) {
                out += "0000000000 65535 f \r";
            } else if (more && entry.number == n) {
                AppendOffset(out, entry.offset);
                out += entry.inUse ? " 00000 n \r" : " 00000 f \r";
                more = entries.Next(entry);
            } else {
                // A number inside a subsection with no entry is written as free.
                out += "0000000000 65535 f \r";
            }
            if (out.size() >= kFlushSize) {
                write(out);
                out.clear();
            }
        }
    }
    write(out);
    // The result reflects the run flag after the last write, so a stop at the very end still
    // returns false.
    return running();
}

}  // namespace kavero::input
