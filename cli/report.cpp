// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/report.h"

#include <fstream>
#include <iostream>

namespace kavero::cli {

namespace {

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += ch;  // UTF-8 passes as it is
            }
        }
    }
    return out + "\"";
}

}  // namespace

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
            ",\"unchecked\":" + std::to_string(p.unchecked) + "}";
    line += ",\"source_pages\":" + (p.sourcePages ? std::to_string(*p.sourcePages) : std::string("null"));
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

bool WriteReportFile(const std::string& path, const std::vector<FileReport>& reports)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const FileReport& r : reports) out << FormatReportLine(r) << '\n';
    out.flush();
    return static_cast<bool>(out);
}

bool ReadFileList(const std::string& path, std::vector<std::string>& names)
{
    std::ifstream file;
    std::istream* in = &std::cin;
    if (path != "-") {
        file.open(path, std::ios::binary);
        if (!file) return false;
        in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) names.push_back(line);
    }
    return !in->bad();
}

}  // namespace kavero::cli
