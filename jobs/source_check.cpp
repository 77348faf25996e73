// SPDX-License-Identifier: AGPL-3.0-or-later
#include "source_check.h"

#include "platform/file.h"

#include <cerrno>
#include <cstring>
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
    // Through the platform's file, which says when another program holds
    // the file (Windows).
    CFile in;
    if (!in.Open(source, CFile::Mode::Read)) return "the file cannot be read: " + in.LastErrorText();
    std::string head(kSniffWindow, '\0');
    try {
        head.resize(in.Read(head.data(), head.size()));
    } catch (const CFileException&) {
        return std::string("the file cannot be read: ") + in.LastErrorText();
    }
    if (head.empty()) return kReasonEmptyFile;
    if (LooksLikeAnotherFormat(head)) return kReasonNotPdf;
    return {};
}

}  // namespace kavero
