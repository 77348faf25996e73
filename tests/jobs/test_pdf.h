// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Small PDF files built in memory for the job tests and the job benchmark:
// pages with a line of text and, optionally, an image drawn on them, and
// image objects of a given size.

#include <filesystem>
#include <string>
#include <vector>

namespace kavero::testpdf {

struct Layout {
    int pages = 1;
    int images = 0;               // image objects (RGB, 8 bits)
    int imageWidth = 16;
    int imageHeight = 16;
    bool drawImagesOnPages = true;  // page i draws image i % images
    bool compressImages = false;  // FlateDecode
    std::string pageText = "Page";
    int pageWidth = 612;            // media box, in points
    int pageHeight = 792;
};

// A well-formed PDF 1.4 file with a cross-reference table. Objects: 1 the
// catalog, 2 the page tree, 3 the font, then the images, then for each page
// its content stream and the page itself.
std::string Build(const Layout& layout);

// A file whose Standard Mode repair gives a copy the PDF library cannot open
// while the salvage file opens, with 6 pages and 2 images:
//  - the catalog's /Pages reference has its "R" too far away to be patched
//    and names a missing object, and the later copy of the catalog wins
//    when the library reads the repaired file;
//  - object 1 (the salvage file's only kid) is a page-tree node whose
//    "/Type  /Pages" (two blanks) neither writer recognises, listing one
//    page six times, so its /Count matches the salvage node's count
//    (1 + the four objects that are not pages).
std::string BuildSalvageOnly();

// A file with the given bytes.
void Write(const std::filesystem::path& path, const std::string& bytes);
std::string Read(const std::filesystem::path& path);

// A fresh empty folder below the system's temporary folder, removed by the
// destructor.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Names of the entries of a folder, sorted.
std::vector<std::string> List(const std::filesystem::path& folder);

}  // namespace kavero::testpdf
