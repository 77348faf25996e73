// SPDX-License-Identifier: AGPL-3.0-or-later
#include "source_check.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>

namespace kavero {

namespace fs = std::filesystem;

namespace {

// Signatures of formats that get named .pdf by mistake: pictures, archives
// and office files, programs.
struct Signature {
    std::size_t offset;
    std::string_view bytes;
};
constexpr Signature kOtherFormats[] = {
    {0, std::string_view("\x89PNG\r\n\x1A\n", 8)},
    {0, std::string_view("\xFF\xD8\xFF", 3)},
    {0, "GIF87a"},
    {0, "GIF89a"},
    {0, std::string_view("II*\0", 4)},
    {0, std::string_view("MM\0*", 4)},
    {0, "RIFF"},
    {0, std::string_view("PK\x03\x04", 4)},
    {0, std::string_view("\x1F\x8B", 2)},
    {0, std::string_view("7z\xBC\xAF\x27\x1C", 6)},
    {0, "Rar!"},
    {0, std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)},
    {0, "{\\rtf"},
    {0, std::string_view("\x7F" "ELF", 4)},
    {4, "ftyp"},
};

}  // namespace

bool LooksLikeAnotherFormat(std::string_view head)
{
    bool known = false;
    for (const Signature& s : kOtherFormats)
        known = known || (head.size() >= s.offset + s.bytes.size() && head.substr(s.offset, s.bytes.size()) == s.bytes);
    if (!known) return false;
    // A PDF behind a few bytes of something else is still a PDF.
    if (head.substr(0, kHeaderWindow).find("%PDF") != std::string_view::npos) return false;
    return head.find(" obj") == std::string_view::npos && head.find("endobj") == std::string_view::npos;
}

std::string SourceFileProblem(const fs::path& source)
{
    std::error_code ec;
    const fs::file_status status = fs::status(source, ec);
    if (!fs::exists(status)) return kReasonNoSuchFile;
    if (fs::is_directory(status)) return kReasonFolder;
    // A pipe or a device could block a read: those the engines refuse in
    // their own words.
    if (!fs::is_regular_file(status)) return {};
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        const int error = errno;
        return std::string("the file cannot be read: ") + std::strerror(error != 0 ? error : EACCES);
    }
    std::string head(kSniffWindow, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.empty()) return kReasonEmptyFile;
    if (LooksLikeAnotherFormat(head)) return kReasonNotPdf;
    return {};
}

}  // namespace kavero
