// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Sample PDF documents for the wizard's pictures, its tests and its
// benchmark: pages with a coloured heading, lines of text, a bar chart and
// (on some pages) a picture, plus the pictures as image objects, damaged
// the way files with a lost or broken cross-reference table are.

#include <filesystem>
#include <string>

namespace kavero::sample {

enum class Damage {
    None,              // a well-formed file
    WrongOffsets,      // the cross-reference table lists every object at a wrong offset
    NoCrossReference,  // no table and no startxref: a trailer and the end marker only
};

struct SamplePdfOptions {
    int m_nPages = 3;
    int m_nImages = 2;          // image objects; page i draws image i % images
    int m_nPageWidth = 612;     // points
    int m_nPageHeight = 792;
    int m_nImageWidth = 48;     // pixels of each image object
    int m_nImageHeight = 36;
    Damage m_damage = Damage::WrongOffsets;
    std::string m_strTitle = "Quarterly report";
};

std::string BuildSamplePdf(const SamplePdfOptions& options);

// Writes the document; false when the file cannot be written.
bool WriteSamplePdf(const std::filesystem::path& path, const SamplePdfOptions& options);

// A file that holds no PDF object at all: no engine can recover anything.
bool WriteNotAPdf(const std::filesystem::path& path);

}  // namespace kavero::sample
