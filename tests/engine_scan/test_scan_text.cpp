// SPDX-License-Identifier: AGPL-3.0-or-later
// The one-pass line scanner against a plain search of each line, for
// keywords at every offset around its 16-byte blocks.

#include "engine_scan/scan_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavero::test {
namespace {

// Collects every ScannedLine in the order the scanner reports it, and every line-end position too
// when ends is given. Both callbacks return true, so the run never stops early.
std::vector<ScannedLine> Scan(std::string_view data, std::vector<std::size_t>* ends = nullptr)
{
    std::vector<ScannedLine> lines;
    LineScanner::Run(
        data, [&](const ScannedLine& l) { lines.push_back(l); return true; },
        [&](std::size_t p) { if (ends) ends->push_back(p); return true; });
    return lines;
}

// What a line-by-line search finds.
std::vector<ScannedLine> Plain(std::string_view data)
{
    std::vector<ScannedLine> lines;
    std::size_t start = 0;
    while (start < data.size()) {
        // A CR or LF counts as a terminator on its own, so CRLF leaves an empty piece between the
        // two bytes, and that piece is skipped. For example, "a\r\nb" yields the lines [0,1) and
        // [3,4).
        std::size_t end = data.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = data.size();
        if (end > start) {
            const std::string_view line = data.substr(start, end - start);
            auto at = [&](std::string_view k) {
                const std::size_t i = line.find(k);
                // Keyword positions are absolute offsets into data, or npos when the line lacks
                // the keyword. find keeps only the first occurrence on the line.
                return i == std::string_view::npos ? i : start + i;
            };
            // The fields follow ScannedLine's aggregate order: start, end, trailer, header,
            // endobj, eof.
            lines.push_back({start, end, at("trailer"), at(" 0 obj"), at("endobj"), at("%%EOF")});
        }
        // This steps past exactly one terminator. After the last line end equals data.size(), so
        // start passes the size and the loop ends.
        start = end + 1;
    }
    return lines;
}

// Fields are compared one by one so that a failure names both the field and the line index.
void ExpectSame(const std::vector<ScannedLine>& got, const std::vector<ScannedLine>& want)
{
    // ASSERT stops here, before the loop could index past the end of the shorter vector.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_EQ(got[i].start, want[i].start);
        EXPECT_EQ(got[i].end, want[i].end);
        EXPECT_EQ(got[i].trailer, want[i].trailer);
        EXPECT_EQ(got[i].header, want[i].header);
        EXPECT_EQ(got[i].endobj, want[i].endobj);
        EXPECT_EQ(got[i].eof, want[i].eof);
    }
}

TEST(LineScanner, FindsKeywordsAtEveryOffsetAroundTheBlocks)
{
    const std::string pieces[] = {"trailer", " 0 obj", "endobj", "%%EOF", "12 0 obj <<>> endobj", "%%EOFtrailer"};
    for (const std::string& piece : pieces) {
        // Offsets 0 to 39 slide each piece across the first two 16-byte block boundaries and into
        // the third block, so a keyword meets every possible split point.
        for (std::size_t offset = 0; offset < 40; ++offset) {
            SCOPED_TRACE(piece + " at " + std::to_string(offset));
            for (const char* end : {"", "\n", "\r\n"}) {
                // The piece repeats after "tail", on the next line or on the same line when end is
                // empty. Only its first position on a line may be reported.
                const std::string data = std::string(offset, 'x') + piece + end + "tail" + piece;
                ExpectSame(Scan(data), Plain(data));
            }
        }
    }
}

TEST(LineScanner, KeepsOnlyTheFirstOccurrenceAndNeverCrossesALineEnd)
{
    // Repeated keywords on one line, keywords cut by CR, LF or CRLF, and runs of blank
    // terminators. The 33 fillers push the final "bj" past two block edges.
    const std::string data = "endobj endobj %%EOF %%EOF\rtrai\nler 0 ob\r\nj obj\n\n\r\r" + std::string(33, 'l') + "bj";
    ExpectSame(Scan(data), Plain(data));
}

TEST(LineScanner, ReportsEveryLineEndAndStopsWhenAsked)
{
    std::vector<std::size_t> ends;
    // The terminators sit at 1, 2, 3 and 6. Each CR and each LF is reported by itself, so the CRLF
    // gives two positions.
    Scan("a\r\n\nbc\r", &ends);
    EXPECT_EQ(ends, (std::vector<std::size_t>{1, 2, 3, 6}));

    int lines = 0;
    // The line callback returns false on its second call, so "three" is never delivered and lines
    // stays at 2.
    LineScanner::Run(
        "one\ntwo\nthree\n", [&](const ScannedLine&) { return ++lines < 2; }, [](std::size_t) { return true; });
    EXPECT_EQ(lines, 2);
}

TEST(LineScanner, RandomBinaryDataMatchesThePlainSearch)
{
    std::string data;
    // A fixed seed for a linear congruential generator gives the same 200000 bytes on every run.
    unsigned x = 12345;
    // The alphabet holds the keywords' letters plus CR, LF and space, so whole and partial
    // keywords turn up often. sizeof minus 1 leaves out the terminating NUL.
    const char alphabet[] = "bjOFil\r\n xa0%Etrendo";
    for (int i = 0; i < 200000; ++i) {
        x = x * 1103515245u + 12345u;
        data += alphabet[(x >> 16) % (sizeof alphabet - 1)];
    }
    ExpectSame(Scan(data), Plain(data));
}

}  // namespace
}  // namespace kavero::test
