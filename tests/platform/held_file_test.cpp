// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows only: a file that another process holds open without sharing it
// cannot be read; the platform's file says so in words, and nothing crashes.

#include "platform/file.h"
#include "platform/native_path.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

namespace kavero::test {
namespace {

namespace fs = std::filesystem;

TEST(HeldFileTest, AFileHeldByAnotherProcessIsReportedAsInUse)
{
    TempDir dir;
    const fs::path path = dir.Path() / PathFromUtf8("held \xE4\xB8\xAD.pdf");
    WriteFile(path, "%PDF-1.4\n%%EOF\n");
    // The helper keeps the file until its standard input ends, that is
    // until the stream below is closed.
    // cmd /c drops the outer pair of quotes.
    const std::wstring command =
        L"\"\"" + fs::path(KAVERO_HOLD_FILE).make_preferred().wstring() + L"\" \"" + path.wstring() + L"\"\"";
    std::FILE* helper = _wpopen(command.c_str(), L"w");
    ASSERT_NE(helper, nullptr);
    fs::path marker = path;
    marker += ".held";
    std::error_code ec;
    for (int i = 0; i < 400 && !fs::exists(marker, ec); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(marker, ec)) << "the helper did not take the file";

    CFile file;
    EXPECT_FALSE(file.Open(path, CFile::Mode::Read));
    EXPECT_EQ(file.LastErrorText(), kFileInUseText);
    CFile writer;
    EXPECT_FALSE(writer.Open(path, CFile::Mode::CreateWrite));
    EXPECT_EQ(writer.LastErrorText(), kFileInUseText);
    // An output cannot be moved onto it, and the new file stays.
    WriteFile(dir / "new.pdf", "new");
    std::string error;
    EXPECT_FALSE(MoveIntoPlace(dir / "new.pdf", path, error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(dir / "new.pdf"), "new");

    EXPECT_EQ(_pclose(helper), 0);
    ASSERT_TRUE(file.Open(path, CFile::Mode::Read)) << "free again once the helper ended: " << file.LastErrorText();
}

}  // namespace
}  // namespace kavero::test
