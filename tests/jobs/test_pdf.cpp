// SPDX-License-Identifier: AGPL-3.0-or-later
#include "test_pdf.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <unistd.h>

namespace kavero::testpdf {

namespace fs = std::filesystem;

namespace {

// Red ramps from 0 to 255 across the columns and green down the rows, while blue is fixed by the
// seed: seed 0 gives 60 and seed 1 gives 100. std::max keeps a width or height of 1 from dividing
// by zero. For w = 16, x = 15 gives 255 and x = 8 gives 136.
std::string ImagePixels(int w, int h, int seed)
{
    std::string data;
    data.reserve(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            data.push_back(static_cast<char>((x * 255) / std::max(1, w - 1)));
            data.push_back(static_cast<char>((y * 255) / std::max(1, h - 1)));
            data.push_back(static_cast<char>((seed * 40 + 60) & 0xFF));
        }
    }
    return data;
}

std::string Deflate(const std::string& data)
{
    // compressBound gives a buffer zlib can always fill. compress2 then sets size to the bytes it
    // actually wrote, and the string is cut to that; any zlib error throws.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

}  // namespace

std::string Build(const Layout& layout)
{
    // Object numbers follow from the counts. With pages = 2 and images = 1, firstPage is 5 and
    // objectCount is 9 (objects 0 to 8). The content streams are 5 and 7 and the pages are 6 and
    // 8, which is why Kids lists firstPage + 2i + 1.
    const int firstImage = 4;
    const int firstPage = firstImage + layout.images;  // content stream, then page, per page
    const int objectCount = firstPage + 2 * layout.pages;

    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    // The vector is indexed by object number. Slot 0 stays zero because object 0 is only the
    // free-list head in the table.
    std::vector<std::size_t> offsets(static_cast<std::size_t>(objectCount), 0);
    // The offset is taken before the "N 0 obj" header is written, since the cross-reference entry
    // must point at that header.
    auto begin = [&](int num) {
        offsets[static_cast<std::size_t>(num)] = out.size();
        out += std::to_string(num) + " 0 obj\n";
    };

    begin(1);
    out += "<</Type/Catalog/Pages 2 0 R>>\nendobj\n";

    begin(2);
    out += "<</Type/Pages/Kids[";
    for (int i = 0; i < layout.pages; ++i) out += std::to_string(firstPage + 2 * i + 1) + " 0 R ";
    out += "]/Count " + std::to_string(layout.pages) + ">>\nendobj\n";

    begin(3);
    out += "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>\nendobj\n";

    for (int k = 0; k < layout.images; ++k) {
        begin(firstImage + k);
        std::string data = ImagePixels(layout.imageWidth, layout.imageHeight, k);
        if (layout.compressImages) data = Deflate(data);
        out += "<</Type/XObject/Subtype/Image/Width " + std::to_string(layout.imageWidth) + "/Height " +
               std::to_string(layout.imageHeight) + "/ColorSpace/DeviceRGB/BitsPerComponent 8";
        if (layout.compressImages) out += "/Filter/FlateDecode";
        out += "/Length " + std::to_string(data.size()) + ">>\nstream\n";
        out += data;
        out += "\nendstream\nendobj\n";
    }

    for (int i = 0; i < layout.pages; ++i) {
        const int contents = firstPage + 2 * i;
        const bool drawImage = layout.drawImagesOnPages && layout.images > 0;
        // Page i uses image i % images. When no image is drawn, 0 is never written out.
        const int image = drawImage ? firstImage + i % layout.images : 0;
        std::string stream = "BT /F1 24 Tf 72 700 Td (" + layout.pageText + " " + std::to_string(i + 1) + ") Tj ET\n";
        // The cm operator stretches the unit image square to 300 x 300 points with its corner at
        // (100, 250).
        if (drawImage) stream += "q 300 0 0 300 100 250 cm /Im0 Do Q\n";
        begin(contents);
        // /Length counts exactly the stream bytes, including the stream's final newline, so
        // endstream follows directly.
        out += "<</Length " + std::to_string(stream.size()) + ">>\nstream\n" + stream + "endstream\nendobj\n";

        begin(contents + 1);
        out += "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + std::to_string(layout.pageWidth) + " " +
               std::to_string(layout.pageHeight) + "]/Resources<</Font<</F1 3 0 R>>";
        if (drawImage) out += "/XObject<</Im0 " + std::to_string(image) + " 0 R>>";
        out += ">>/Contents " + std::to_string(contents) + " 0 R>>\nendobj\n";
    }

    // Every table entry is 20 bytes: a 10-digit offset, a 5-digit generation, "n", a space and a
    // newline. The first entry is the free head with generation 65535, and /Size counts object 0
    // too.
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objectCount) + "\n0000000000 65535 f \n";
    for (int num = 1; num < objectCount; ++num) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[static_cast<std::size_t>(num)]);
        out += line;
    }
    out += "trailer\n<</Size " + std::to_string(objectCount) + "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
    return out;
}

std::string BuildSalvageOnly()
{
    std::string out = "%PDF-1.4\n";
    out += "1 0 obj\n<</Type  /Pages/Kids [6 0 R 6 0 R 6 0 R 6 0 R 6 0 R 6 0 R] /Count 6>>\nendobj\n";
    out += "3 0 obj\n<</Type/Catalog/Pages              99 0 R>>\nendobj\n";
    for (int k = 0; k < 2; ++k) {
        const std::string data = ImagePixels(16, 16, k);
        out += std::to_string(4 + k) + " 0 obj\n<</Type/XObject/Subtype/Image/Width 16/Height 16/ColorSpace/DeviceRGB"
               "/BitsPerComponent 8/Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream\nendobj\n";
    }
    // A leaf without /Type: readers draw it as a page, but the engine's
    // repair does not list it, so the repaired copy holds no page.
    out += "6 0 obj\n<</MediaBox[0 0 100 100]>>\nendobj\n";
    // The trailer has no xref table or startxref before it, so a reader has to rebuild the file by
    // scanning. /Size 7 covers objects 0 to 6, although objects 0 and 2 never appear in the file.
    out += "trailer\n<</Size 7/Root 3 0 R>>\n%%EOF\n";
    return out;
}

void Write(const fs::path& path, const std::string& bytes)
{
    // trunc replaces any earlier content, and the stream check afterwards catches both a failed
    // open and a failed write.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // Read raises no error itself; a failed open or read only leaves the returned string shorter.
    s << in.rdbuf();
    return s.str();
}

TempFolder::TempFolder(const std::string& tag)
{
    static std::atomic<unsigned> counter{0};
    // The pid, a steady-clock stamp and a process-wide counter together keep names apart. This
    // holds for two folders made in the same tick and for a forked child using the same tag.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_path = fs::temp_directory_path() /
             ("kavero-jobs-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(stamp) + "-" +
              std::to_string(counter++));
    fs::create_directories(m_path);
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // Owner permissions are added back on the top folder before removal, so a test that locked it
    // does not block cleanup. The error_code overloads keep the destructor from throwing.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

std::vector<std::string> List(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // Any error, including a missing folder, ends the listing quietly. The names are then sorted
    // so results do not depend on directory order.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kavero::testpdf
