// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the save page's options "Save Extracted Images" and "Save Extracted
// Text" add to an output folder, read from the repaired file through the
// PDF library wrapper.

#include "jobs/job_page.h"

#include <filesystem>
#include <string>

namespace kavero {

struct ExtractResult {
    bool m_bDone = false;     // ran to its end (not stopped, no failure)
    int m_nCount = 0;         // images saved, or pages whose text was read
    std::string m_strProblem;  // why it did not finish, when it did not
};

// Every image object of pdf as a file in folder (created when missing),
// named after its object number: "img-0012.png", or "img-0012.pam" for a
// raster the PNG writer cannot hold. An image that cannot be decoded is
// skipped. Progress on bar 1027 and label 1013.
ExtractResult SaveExtractedImages(IJobPage& page, const std::filesystem::path& pdf,
                                  const std::filesystem::path& folder);

// The text of every page of pdf, in page order, each page followed by a form
// feed, as one UTF-8 file. Nothing is written when the run is stopped.
ExtractResult SaveExtractedText(IJobPage& page, const std::filesystem::path& pdf,
                                const std::filesystem::path& textFile);

// "img-%04d.png"
std::string ImageFileName(int objectNumber);

}  // namespace kavero
