// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Builds small PDF files with object streams and cross-reference streams for
// the tests of the input layer and of both engines.

#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

namespace kavero::test {

inline std::string Deflate(const std::string& bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
             static_cast<uLong>(bytes.size()));
    out.resize(size);
    return out;
}

class ObjStmPdf {
public:
    ObjStmPdf() : m_text("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n") {}

    ObjStmPdf& Classic(int number, const std::string& body)
    {
        m_text += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        return *this;
    }

    // An object stream holding `objects` (number, text), FlateDecode unless
    // `filter` says otherwise ("" for none). `dictExtra` goes into its
    // dictionary; `header` replaces the pairs' header when not empty.
    ObjStmPdf& ObjectStream(int number, const std::vector<std::pair<int, std::string>>& objects,
                            const std::string& filter = "/FlateDecode", const std::string& dictExtra = "",
                            const std::string& header = "")
    {
        std::string pairs, bodies;
        for (const auto& [n, text] : objects) {
            pairs += std::to_string(n) + " " + std::to_string(bodies.size()) + " ";
            bodies += text + "\n";
        }
        if (!header.empty()) pairs = header;
        const std::string plain = pairs + bodies;
        const std::string data = filter == "/FlateDecode" ? Deflate(plain) : plain;
        std::string dict = "<< /Type /ObjStm /N " + std::to_string(objects.size()) + " /First " +
                           std::to_string(pairs.size()) + " /Length " + std::to_string(data.size());
        if (!filter.empty()) dict += " /Filter " + filter;
        dict += dictExtra + " >>";
        return Stream(number, dict, data);
    }

    // A cross-reference stream whose dictionary holds `entries` (its data is
    // not needed by anything that reads these files by their text).
    ObjStmPdf& XrefStream(int number, const std::string& entries)
    {
        const std::string data = Deflate(std::string(12, '\0'));
        return Stream(number,
                      "<< /Type /XRef /W [1 2 1] /Size 20 " + entries + " /Length " + std::to_string(data.size()) +
                          " /Filter /FlateDecode >>",
                      data);
    }

    ObjStmPdf& Stream(int number, const std::string& dict, const std::string& data)
    {
        m_text += std::to_string(number) + " 0 obj\n" + dict + "\nstream\n" + data + "\nendstream\nendobj\n";
        return *this;
    }

    ObjStmPdf& Raw(const std::string& bytes)
    {
        m_text += bytes;
        return *this;
    }

    std::string Finish() const { return m_text + "startxref\n116\n%%EOF\n"; }

private:
    std::string m_text;
};

// Files for comparing an engine that looks for object streams while its
// scan runs with one that looks first: a classic file, one whose object
// streams expand (so the scan starts over), and one that names such
// streams in text only. Each holds 40,000 empty lines: every position
// there ends a scan step, so progress is reported at many places.
struct NamedFile {
    const char* name;
    std::string bytes;
};

inline std::vector<NamedFile> LookBesideTheScanCases()
{
    const std::string lines(40000, '\n');
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    const std::string nodes = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>";
    const std::string page = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";
    const std::string contents = "<< /Length 0 >>\nstream\n\nendstream";
    return {
        {"classic file",
         ObjStmPdf().Classic(1, catalog).Classic(2, nodes).Classic(3, page).Raw(lines).Classic(4, contents).Finish()},
        {"object streams expanded: the scan starts over",
         ObjStmPdf().Raw(lines).Classic(4, contents).ObjectStream(5, {{1, catalog}, {2, nodes}, {3, page}})
             .XrefStream(6, "/Root 1 0 R").Raw(lines).Finish()},
        {"the names of such streams in text only",
         ObjStmPdf().Classic(1, catalog).Classic(2, nodes).Classic(3, page)
             .Classic(7, "<< /Note (/ObjStm and /XRef) >>").Raw(lines).Finish()},
    };
}

}  // namespace kavero::test
