// SPDX-License-Identifier: AGPL-3.0-or-later
// Paths and names as the system takes them: names in any script through the
// platform's files, paths longer than Windows's old 260-character limit,
// the names Windows refuses, and moving an output into place. They run on
// every system; on Windows (under Wine in `make windows-check`) they go
// through the wide calls and the \\?\ prefix.

#include "platform/file.h"
#include "platform/native_path.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace kavero::test {
namespace {

namespace fs = std::filesystem;

std::string ReadThroughCFile(const fs::path& path)
{
    CFile file;
    if (!file.Open(path, CFile::Mode::Read)) return "<" + file.LastErrorText() + ">";
    std::string bytes(static_cast<std::size_t>(file.GetLength()), '\0');
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return bytes;
}

bool WriteThroughCFile(const fs::path& path, const std::string& bytes)
{
    CFile file;
    if (!file.Open(path, CFile::Mode::CreateWrite)) return false;
    file.Write(bytes);
    file.Close();
    return true;
}

TEST(NativePathTest, NamesInAnyScriptAreWrittenReadListedAndMovedUnderTheirOwnName)
{
    TempDir dir;
    const char* const names[] = {
        "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE4\xBB\xB6.pdf",                  // Chinese
        "\xD9\x85\xD9\x84\xD9\x81 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A.pdf",          // Arabic, with a space
        "emoji \xF0\x9F\x98\x80\xF0\x9F\x93\x84.pdf",                              // outside the BMP
        "Gr\xC3\xB6\xC3\x9F" "e.pdf",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const fs::path path = dir.Path() / PathFromUtf8(name);
        EXPECT_EQ(PathToUtf8(path.filename()), name) << "the UTF-8 text survives the round trip";
        const std::string bytes = std::string("%PDF-1.4 ") + name;
        ASSERT_TRUE(WriteThroughCFile(path, bytes));
        EXPECT_EQ(ReadThroughCFile(path), bytes);

        std::FILE* stream = OpenStdioFile(path, "rb");
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(SeekStdioFile(stream, 5));
        char four[4] = {};
        EXPECT_EQ(std::fread(four, 1, 4, stream), 4u);
        EXPECT_EQ(std::string(four, 4), "1.4 ");
        std::fclose(stream);

        // The folder lists the same name, not a code page's approximation.
        bool listed = false;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path()))
            listed = listed || PathToUtf8(entry.path().filename()) == name;
        EXPECT_TRUE(listed);

        const fs::path moved = dir.Path() / PathFromUtf8(std::string("moved ") + name);
        std::string error;
        ASSERT_TRUE(MoveIntoPlace(path, moved, error)) << error;
        EXPECT_EQ(ReadThroughCFile(moved), bytes);
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST(NativePathTest, PathsLongerThanTheOld260CharacterLimitWork)
{
    TempDir dir;
    // Five folders of 60 characters: every path below is over 300 long.
    fs::path folder = dir.Path();
    for (int i = 0; i < 5; ++i) folder /= PathFromUtf8(std::string(56, static_cast<char>('a' + i)) + "-\xE4\xB8\xAD");
    const fs::path file = folder / PathFromUtf8("\xF0\x9F\x93\x84 report.pdf");
    ASSERT_GT(file.native().size(), 300u);
    std::error_code ec;
    // One level at a time: create_directories does not take the prefix.
    for (fs::path level = dir.Path(); const fs::path& part : fs::relative(folder, dir.Path())) {
        level /= part;
        fs::create_directory(SystemPath(level), ec);
        ASSERT_FALSE(ec) << PathToUtf8(level) << ": " << ec.message();
    }

    ASSERT_TRUE(WriteThroughCFile(file, "long"));
    EXPECT_EQ(ReadThroughCFile(file), "long");
    EXPECT_TRUE(fs::is_regular_file(SystemPath(file), ec));
    const fs::path target = folder / "moved.pdf";
    std::string error;
    ASSERT_TRUE(WriteThroughCFile(target, "old"));
    ASSERT_TRUE(MoveIntoPlace(file, target, error)) << error;
    EXPECT_EQ(ReadThroughCFile(target), "long") << "the old file is replaced";
    EXPECT_FALSE(fs::exists(SystemPath(file), ec));
    // The prefixed form, where one is needed, is absolute and names the
    // same file.
    const fs::path system = SystemPath(target);
    if (system != target) {
        EXPECT_EQ(system.native().substr(0, 4), fs::path("\\\\?\\").native());
        EXPECT_TRUE(SameFile(system, SystemPath(folder / "moved.pdf")));
    }
    // Removing works through the prefix too (a failed output is removed so),
    // file and folders one by one, the deepest first.
    EXPECT_TRUE(fs::remove(SystemPath(target), ec)) << ec.message();
    for (fs::path level = folder; level != dir.Path(); level = level.parent_path())
        EXPECT_TRUE(fs::remove(SystemPath(level), ec)) << PathToUtf8(level) << ": " << ec.message();
    EXPECT_TRUE(fs::is_empty(dir.Path(), ec));
}

TEST(NativePathTest, MovingAMissingFileFailsWithAReasonAndLeavesTheTarget)
{
    TempDir dir;
    ASSERT_TRUE(WriteThroughCFile(dir / "target.pdf", "kept"));
    std::string error;
    EXPECT_FALSE(MoveIntoPlace(dir / "missing.pdf", dir / "target.pdf", error));
    EXPECT_NE(error.find("target.pdf"), std::string::npos) << error;
    EXPECT_EQ(ReadThroughCFile(dir / "target.pdf"), "kept");
}

struct NameCase {
    const char* name;
    bool refused;
    const char* safe;
};

TEST(WindowsNamesTest, ReservedNamesTrailingDotsAndForbiddenCharactersAreFound)
{
    const NameCase cases[] = {
        {"report.pdf", false, "report.pdf"},
        {"CON.pdf", true, "CON_.pdf"},
        {"aux.pdf", true, "aux_.pdf"},
        {"nul", true, "nul_"},
        {"Com1.txt", true, "Com1_.txt"},
        {"LPT9.tar.gz", true, "LPT9_.tar.gz"},
        {"CON .pdf", true, "CON _.pdf"},
        {"COM0.pdf", false, "COM0.pdf"},        // only 1 to 9 are devices
        {"CONSOLE.pdf", false, "CONSOLE.pdf"},  // a longer word is a name
        {"my con.pdf", false, "my con.pdf"},
        {"report.pdf.", true, "report.pdf_"},
        {"DEC-14-2026(09-47-05-AM)NAME. . ", true, "DEC-14-2026(09-47-05-AM)NAME____"},
        {"a:b|c?.pdf", true, "a_b_c_.pdf"},
        {"tab\there.pdf", true, "tab_here.pdf"},
        {"Gr\xC3\xB6\xC3\x9F" "e \xE4\xB8\xAD.pdf", false, "Gr\xC3\xB6\xC3\x9F" "e \xE4\xB8\xAD.pdf"},
        {".hidden", false, ".hidden"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!WindowsNameProblem(c.name).empty(), c.refused) << WindowsNameProblem(c.name);
        EXPECT_EQ(WindowsSafeName(c.name), c.safe);
        EXPECT_TRUE(WindowsNameProblem(WindowsSafeName(c.name)).empty()) << "the safe form is taken";
    }
    EXPECT_NE(WindowsNameProblem("CON.pdf").find("CON"), std::string::npos) << "the message names the device";
}

}  // namespace
}  // namespace kavero::test
