// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/report.h"

#include "cli/batch_report.h"
#include "platform/native_path.h"

#include <fstream>
#include <iostream>

namespace kavero::cli {

namespace {

// Names that are not UTF-8 keep every byte (see batch_report.h).
std::string Quoted(const std::string& text) { return JsonQuote(text); }

}  // namespace

// Builds the object by string concatenation in a fixed key order; strings go through JsonQuote,
// and a missing output becomes JSON null.
std::string FormatReportLine(const FileReport& r)
{
    const rescue::PageAccount& p = r.pages;
    std::string line = "{\"input\":" + Quoted(r.input) + ",\"mode\":" + Quoted(r.mode) + ",\"status\":" +
                       Quoted(r.status) + ",\"output\":" + (r.output ? Quoted(*r.output) : std::string("null"));
    line += ",\"pages\":{\"written\":" + std::to_string(p.written) + ",\"complete\":" + std::to_string(p.complete) +
            ",\"substitute_fonts\":" + std::to_string(p.substituteFonts) +
            ",\"from_orphan_content\":" + std::to_string(p.fromOrphanContent) +
            ",\"without_content\":" + std::to_string(p.withoutContent) +
            ",\"lost_resources\":" + std::to_string(p.lostResources) +
            ",\"damaged_content\":" + std::to_string(p.damagedContent) +
            ",\"unchecked\":" + std::to_string(p.unchecked) +
            ",\"deciphered_fonts\":" + std::to_string(p.decipheredFonts) +
            ",\"text_lost\":" + std::to_string(p.textLost) + "}";
    // Null when the number of pages in the source is not known.
    line += ",\"source_pages\":" + (p.sourcePages ? std::to_string(*p.sourcePages) : std::string("null"));
    // The pages that are not complete, each with its kinds, so that a script
    // can say which pages to check (a file that lost nothing has none).
    static const char* const kKindNames[rescue::kPageKinds] = {
        "substitute_fonts", "from_orphan_content", "without_content", "lost_resources",
        "damaged_content",  "unchecked",           "deciphered_fonts", "text_lost"};
    // Lists only pages that are not complete; a page 3 with substitute fonts and lost text gives
    // {"page":3,"kinds":["substitute_fonts","text_lost"]}. kKindNames is indexed by the PageKind
    // value, so its order must follow that enum.
    line += ",\"pages_detail\":[";
    bool first = true;
    for (const rescue::PageVerdict& v : p.pages) {
        if (v.complete) continue;
        // The first entry gets no comma, each later one is preceded by one.
        line += first ? "" : ",";
        first = false;
        line += "{\"page\":" + std::to_string(v.page) + ",\"kinds\":[";
        bool firstKind = true;
        for (int k = 0; k < rescue::kPageKinds; ++k) {
            if (!v.Has(static_cast<rescue::PageKind>(k))) continue;
            line += firstKind ? "\"" : ",\"";
            line += kKindNames[k];
            line += '"';
            firstKind = false;
        }
        line += "]}";
    }
    line += "]";
    line += ",\"notes\":[";
    for (std::size_t i = 0; i < p.notes.size(); ++i) {
        if (i > 0) line += ',';
        line += Quoted(p.notes[i]);
    }
    line += "]}";
    return line;
}

std::string FormatStderrLine(const FileReport& r)
{
    return r.input + ": " + r.pages.Summary();
}

// Truncates any earlier report; binary mode keeps '\n' from becoming CRLF on Windows. Checking the
// stream after the flush makes a failed open or write return false.
bool WriteReportFile(const std::string& path, const std::vector<FileReport>& reports)
{
    std::ofstream out(SystemPath(PathFromUtf8(path)), std::ios::binary | std::ios::trunc);
    for (const FileReport& r : reports) out << FormatReportLine(r) << '\n';
    out.flush();
    return static_cast<bool>(out);
}

// "-" reads standard input instead of opening a file; only a file that cannot be opened fails
// before reading.
bool ReadFileList(const std::string& path, std::vector<std::string>& names)
{
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        file.open(SystemPath(PathFromUtf8(path)), std::ios::binary);
        if (!file) return false;
        in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
        // Drops the CR of CRLF lines, so lists written on Windows give the same names.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) names.push_back(line);
    }
    // Reaching the end sets eof and fail, so only bad, a read error, counts as failure.
    return !in->bad();
}

}  // namespace kavero::cli
