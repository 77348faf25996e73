// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Writes small PDF files for the tests and the benchmark: numbered objects,
// a classic cross-reference table and a trailer, with correct offsets unless
// asked to spoil them.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::testpdf {

class PdfBuilder {
public:
    // A number for an object whose body is set later.
    int Reserve() { return m_nNext++; }
    // Adds an object with the next number and returns the number.
    int Add(std::string body);
    // Adds a stream object: dictionary entries (without "<<" ">>" and
    // /Length) and the stream bytes.
    int AddStream(std::string_view entries, std::string_view data);
    void Set(int num, std::string body);
    void SetStream(int num, std::string_view entries, std::string_view data);

    // The whole file, with the given catalog in the trailer. The
    // cross-reference table covers objects 0 to the highest number; numbers
    // never set are free entries.
    std::string Build(int root) const;
    bool Write(const std::filesystem::path& path, int root) const;

private:
    std::map<int, std::string> m_mapObjects;
    int m_nNext = 1;
};

// One page of a document made by AddPageTree.
struct TestPage {
    std::string strMediaBox = "0 0 200 100";
    int nRotate = 0;
    std::string strContent;    // content stream; no /Contents when empty
    std::string strResources;  // resource dictionary entries, e.g. "/Font << /F1 5 0 R >>"
    std::string strExtra;      // further page dictionary entries
};

// Adds the pages, their page tree and a catalog; returns the catalog's number.
int AddPageTree(PdfBuilder& builder, const std::vector<TestPage>& pages);

// "/Type /Font /Subtype /Type1 /BaseFont /<name>" font object for a
// standard font; returns its number.
int AddStandardFont(PdfBuilder& builder, std::string_view baseFont);

// zlib-compressed bytes (for /FlateDecode streams).
std::string Deflate(std::string_view data);

// zlib-compressed bytes of `unit` repeated `copies` times (a multiple of
// the copies that fit in one MiB), made without compressing all of it: a
// decompression bomb of gigabytes costs milliseconds to build.
std::string DeflateRepeated(std::string_view unit, std::size_t copies);

// Writes bytes to a file; false when that fails.
bool WriteBytes(const std::filesystem::path& path, std::string_view bytes);
std::string ReadBytes(const std::filesystem::path& path);

}  // namespace kavero::testpdf
