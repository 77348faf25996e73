// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The JSON lines of --report read back: for --resume (which inputs are
// done), report-merge (one line per input from many task reports) and
// report-summary (the totals). Standard library only.
//
// A line is one JSON object. Names that are not valid UTF-8 are written with
// each stray byte as the lone surrogate \udcXX (the "surrogateescape" form
// Python's os.fsencode undoes), so that every file name round-trips.

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::cli {

struct ReportLimits {
    // A report line is a few hundred bytes; notes make it longer, never
    // megabytes. A longer "line" is a damaged report, read no further.
    static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
    // Lines read from one report: a million-file archive with every file
    // retried several times stays well inside.
    static constexpr std::uint64_t kMaxLines = 100'000'000;
    // Nesting of the JSON of one line: the report's own is two deep.
    static constexpr int kMaxDepth = 16;
};

// text as a JSON string literal (quotes included): control characters
// escaped, valid UTF-8 as it is, any other byte as \udcXX.
std::string JsonQuote(std::string_view text);

// One line of a report, the fields the commands need; `text` is the line
// itself, which report-merge writes back unchanged.
struct ReportLine {
    std::string text;
    std::string input;
    std::string status;                 // recovered, partial, failed, exists
    std::optional<std::string> output;    // the repaired file
    std::optional<std::string> existing;  // "exists": the name that was taken
    std::optional<std::uint64_t> size;  // the input's size and time when it was read
    std::optional<std::int64_t> mtimeNs;
    std::string sha256;                        // with --hash
    double seconds = 0;                        // time spent on the file
    std::map<std::string, std::int64_t> pages;  // the numbers of "pages" by name
};

// Parses one line; false and error (why) when it is not a report line:
// not JSON, cut, or without "input" and "status".
bool ParseReportLine(std::string_view text, ReportLine& line, std::string& error);

// Reads every line of a report; a line that cannot be read is passed to
// onBadLine (its 1-based number and why) and skipped. False only when the
// stream failed or a limit was reached (error says which).
bool ReadReport(std::istream& in, std::vector<ReportLine>& lines,
                const std::function<void(std::uint64_t lineNumber, const std::string& why)>& onBadLine,
                std::string& error);

// The one line per input of several reports, in the order inputs first
// appear. Where an input has several lines (a task run twice, two tasks on
// the same shard), a line with an output wins over "exists", which wins
// over "failed"; among equals the later line.
std::vector<const ReportLine*> MergeReportLines(const std::vector<ReportLine>& lines);

struct ReportTotals {
    std::uint64_t files = 0;
    std::uint64_t recovered = 0;
    std::uint64_t partial = 0;
    std::uint64_t failed = 0;
    std::uint64_t exists = 0;  // not repaired: its output's name was taken
    std::uint64_t other = 0;   // a status this version does not know
    std::map<std::string, std::int64_t> pages;
    double seconds = 0;
};

ReportTotals SumReport(const std::vector<const ReportLine*>& lines);
// The totals as report-summary prints them, one fact per line.
std::string FormatTotals(const ReportTotals& totals);

// What an input is now, to compare with a report line.
struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::string sha256;  // empty unless compared by hash
};

// Whether a line says the input needs no further run: the same file
// (size and time, or the hash when byHash) and a result that still holds:
// a "recovered" or "partial" output that is still there, an "exists" whose
// name is still taken, or a "failed" repair (the same file fails again).
// outputExists answers for a path.
bool LineMeansDone(const ReportLine& line, const FileIdentity& now, bool byHash,
                   const std::function<bool(const std::string&)>& outputExists);

// The lines of --resume reports by input.
class ResumeIndex {
public:
    void Add(const ReportLine& line);
    std::size_t Inputs() const { return m_lines.size(); }
    // Whether any line for `input` means it is done (see LineMeansDone).
    bool Done(const std::string& input, const FileIdentity& now, bool byHash,
              const std::function<bool(const std::string&)>& outputExists) const;
    bool Knows(const std::string& input) const { return m_lines.count(input) != 0; }

private:
    std::map<std::string, std::vector<ReportLine>> m_lines;
};

}  // namespace kavero::cli
