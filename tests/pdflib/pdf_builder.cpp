// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pdf_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace kavero::testpdf {

// Hands out m_nNext and advances it, so Add and Reserve draw from one counter and never return the
// same number twice.
int PdfBuilder::Add(std::string body) {
    const int num = m_nNext++;
    m_mapObjects[num] = std::move(body);
    return num;
}

// Reserves the number first and then fills it through SetStream, so a stream object shares the
// numbering of Add, and its /Length always equals the byte count of data.
int PdfBuilder::AddStream(std::string_view entries, std::string_view data) {
    const int num = Reserve();
    SetStream(num, entries, data);
    return num;
}

// Replaces any earlier body with the same number. Raising m_nNext past num keeps later Add and
// Reserve calls from reusing it. For example, with m_nNext at 5, Set(12, ...) makes the next Add
// return 13, and numbers 5 to 11 stay unset; Build writes those as free entries.
void PdfBuilder::Set(int num, std::string body) {
    m_mapObjects[num] = std::move(body);
    if (num >= m_nNext) m_nNext = num + 1;
}

// /Length is appended after entries, so entries must not carry a /Length of its own. The newline
// before endstream is not counted in /Length.
void PdfBuilder::SetStream(int num, std::string_view entries, std::string_view data) {
    std::string body = "<< ";
    body += entries;
    body += " /Length " + std::to_string(data.size()) + " >>\nstream\n";
    body += data;
    body += "\nendstream";
    Set(num, std::move(body));
}

std::string PdfBuilder::Build(int root) const {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // The table spans 0 to the highest number set, so its size is that number plus one; a highest
    // object of 12 gives /Size 13. With no objects at all, only entry 0 is written.
    const int size = m_mapObjects.empty() ? 1 : m_mapObjects.rbegin()->first + 1;
    std::vector<std::size_t> offsets(static_cast<std::size_t>(size), 0);
    for (const auto& [num, body] : m_mapObjects) {
        // Each offset is taken before the "N 0 obj" header is appended, so it points at the
        // header's first digit. The map is ordered, so objects are written in ascending number.
        offsets[static_cast<std::size_t>(num)] = out.size();
        out += std::to_string(num);
        out += " 0 obj\n";
        out += body;
        out += "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(size) + "\n";
    char entry[32];
    for (int num = 0; num < size; ++num) {
        // The file header comes before every object, so no object can sit at offset 0. An offset
        // of 0 therefore marks a number without an object, and each such number, entry 0 included,
        // becomes a free entry with generation 65535.
        if (offsets[static_cast<std::size_t>(num)] != 0) {
            // Each entry is 20 bytes: a ten-digit offset, a space, a five-digit generation, a
            // space, the type letter, then a space and a newline.
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[static_cast<std::size_t>(num)]);
        } else {
            std::snprintf(entry, sizeof entry, "%010d 65535 f \n", 0);
        }
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) + " 0 R >>\n";
    // startxref gives the offset of the "xref" keyword, recorded before the table was appended.
    out += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

bool PdfBuilder::Write(const std::filesystem::path& path, int root) const { return WriteBytes(path, Build(root)); }

// Catalog and tree numbers are reserved first, so each page can name its /Parent before the tree
// body exists. Pages and their content streams take the numbers after them, and the tree and
// catalog bodies are set last.
int AddPageTree(PdfBuilder& builder, const std::vector<TestPage>& pages) {
    const int catalog = builder.Reserve();
    const int tree = builder.Reserve();
    std::string kids;
    for (const TestPage& page : pages) {
        std::string body = "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [" + page.strMediaBox + "]";
        if (page.nRotate != 0) body += " /Rotate " + std::to_string(page.nRotate);
        // The content stream is added before its page, so it gets the lower number.
        if (!page.strContent.empty()) body += " /Contents " + std::to_string(builder.AddStream("", page.strContent)) + " 0 R";
        body += " /Resources << " + page.strResources + " >> " + page.strExtra + " >>";
        kids += std::to_string(builder.Add(std::move(body))) + " 0 R ";
    }
    // /Count is the number of TestPage entries given. An empty vector yields an empty /Kids array
    // and /Count 0.
    builder.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    builder.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
    return catalog;
}

int AddStandardFont(PdfBuilder& builder, std::string_view baseFont) {
    return builder.Add("<< /Type /Font /Subtype /Type1 /BaseFont /" + std::string(baseFont) +
                       " /Encoding /WinAnsiEncoding >>");
}

std::string Deflate(std::string_view data) {
    // compressBound gives an upper bound for the output. compress2 writes the real length back
    // into size at level 6, and the resize drops the unused tail.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

std::string DeflateRepeated(std::string_view unit, std::size_t copies) {
    // Compressed after a full flush, every chunk after the first gives the
    // same bytes: those are repeated, and the checksum is combined.
    const std::size_t perChunk = std::max<std::size_t>(1, (std::size_t{1} << 20) / unit.size());
    std::string chunk;
    for (std::size_t i = 0; i < perChunk; ++i) chunk += unit;
    const std::size_t chunks = std::max<std::size_t>(1, copies / perChunk);

    z_stream z = {};
    deflateInit(&z, 9);
    std::string out(deflateBound(&z, static_cast<uLong>(chunk.size())) + 64, '\0');
    // Each call writes into out from its start and returns only the bytes deflate produced in that
    // call. out is sized for one whole chunk plus margin.
    const auto pass = [&](int flush, std::string_view in) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, flush);
        return out.substr(0, out.size() - z.avail_out);
    };
    // The full flush clears the compressor's history, so the second chunk has no back-references
    // into the first. Its bytes stand for every later chunk. first differs from them because it
    // also carries the zlib header.
    const std::string first = pass(Z_FULL_FLUSH, chunk);
    const std::string next = pass(Z_FULL_FLUSH, chunk);
    // Finishing with no input emits the final block and an Adler-32 trailer for only two chunks;
    // its last four bytes are overwritten below.
    std::string finish = pass(Z_FINISH, {});
    deflateEnd(&z);

    // The Adler-32 of one chunk, combined with itself chunks-1 times, gives the checksum of the
    // whole repeated data. That checksum is stored big-endian over the trailer's last four bytes.
    const uLong one = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data()),
                              static_cast<uInt>(chunk.size()));
    uLong sum = one;
    for (std::size_t i = 1; i < chunks; ++i) sum = adler32_combine(sum, one, static_cast<z_off_t>(chunk.size()));
    for (int i = 0; i < 4; ++i) finish[finish.size() - 4 + i] = static_cast<char>((sum >> (24 - 8 * i)) & 0xFF);

    // The stream is laid out as the header-bearing first chunk, then chunks-1 copies of next, then
    // the finish bytes.
    std::string bomb = first;
    bomb.reserve(first.size() + next.size() * (chunks - 1) + finish.size());
    for (std::size_t i = 1; i < chunks; ++i) bomb += next;
    bomb += finish;
    return bomb;
}

// Truncates any existing file. The stream's state after the write is the result, so a path that
// cannot be opened gives false.
bool WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// A file that cannot be opened reads as an empty string, the same result as an empty file.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace kavero::testpdf
