// SPDX-License-Identifier: AGPL-3.0-or-later
// The engines' whole-file input: mapped or read, grown for appended objects,
// patched without touching the file, and safe when the file shrinks while
// it is held; and copying ranges from file to file.

#include "platform/file.h"
#include "platform/input_buffer.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kavero::test {
namespace {

std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
    return bytes;
}

class InputBufferTest : public ::testing::TestWithParam<bool> {
protected:
    TempDir dir;
};

TEST_P(InputBufferTest, HoldsTheFileGrowsAndNeverWritesBack)
{
    const std::string bytes = Pattern(3 * 4096 + 123);
    const auto path = dir / "in.pdf";
    WriteFile(path, bytes);
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::Mode::Read));
    InputBuffer buffer;
    buffer.PreferMapping(GetParam());
    ASSERT_TRUE(buffer.Load(file, bytes.size(), 4 * bytes.size())) << buffer.LastError();
    EXPECT_EQ(buffer.Mapped(), GetParam());
    ASSERT_EQ(buffer.Length(), bytes.size());
    EXPECT_EQ(std::string(buffer.get(), bytes.size()), bytes);

    // Appended room is zero and writable, across page boundaries.
    ASSERT_TRUE(buffer.Grow(bytes.size() + 10000));
    EXPECT_EQ(std::string(buffer.get() + bytes.size(), 10000), std::string(10000, '\0'));
    buffer.get()[bytes.size() + 9999] = 'z';
    // A patch of the file's bytes stays in memory.
    buffer.get()[5] = '#';
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_TRUE(buffer.SameSource(file));
    EXPECT_FALSE(buffer.FileChanged());
    EXPECT_FALSE(buffer.Grow(100 * bytes.size())) << "beyond the capacity";
}

TEST_P(InputBufferTest, ASourceChangedAfterLoadingIsNotTheSame)
{
    const auto path = dir / "in.pdf";
    WriteFile(path, Pattern(5000));
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::Mode::Read));
    InputBuffer buffer;
    buffer.PreferMapping(GetParam());
    ASSERT_TRUE(buffer.Load(file, 5000, 5000));
    file.Close();
    try {
        WriteFile(path, Pattern(6000));
    } catch (const std::runtime_error&) {
        // Windows refuses to truncate a file while a view of it is open; it
        // may still grow.
        std::ofstream(path, std::ios::binary | std::ios::app) << "grown";
    }
    CFile again;
    ASSERT_TRUE(again.Open(path, CFile::Mode::Read));
    EXPECT_FALSE(buffer.SameSource(again));
}

INSTANTIATE_TEST_SUITE_P(MappedAndRead, InputBufferTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "mapped" : "read"; });

TEST(InputBufferShrinkTest, AFileTruncatedWhileMappedReadsAsZerosAndIsReported)
{
    TempDir dir;
    const auto path = dir / "in.pdf";
    const std::string bytes = Pattern(64 * 4096);
    WriteFile(path, bytes);
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::Mode::Read));
    InputBuffer buffer;
    ASSERT_TRUE(buffer.Load(file, bytes.size(), bytes.size()));
    if (!buffer.Mapped()) GTEST_SKIP() << "files are not mapped on this platform";
    std::error_code ec;
    std::filesystem::resize_file(path, 4096, ec);
    // Windows refuses to truncate a file while a view of it is open, so
    // there no page can be lost.
    if (ec) GTEST_SKIP() << "the system refuses to truncate a mapped file: " << ec.message();
    // Pages past the new end are gone from the file; reading them must not
    // crash the process.
    unsigned sum = 0;
    for (std::size_t i = 8 * 4096; i < bytes.size(); i += 4096) sum += static_cast<unsigned char>(buffer.get()[i]);
    EXPECT_TRUE(buffer.FileChanged());
    EXPECT_EQ(sum, 0u) << "lost pages read as zeros";
}

TEST(CopyFromTest, CopiesRangesAndNoticesAShorterSource)
{
    TempDir dir;
    const std::string bytes = Pattern(300000);
    WriteFile(dir / "in.pdf", bytes);
    CFile source, target;
    ASSERT_TRUE(source.Open(dir / "in.pdf", CFile::Mode::Read));
    ASSERT_TRUE(target.Open(dir / "out.pdf", CFile::Mode::CreateWrite));
    target.Write("head:");
    target.CopyFrom(source, 1000, 200000);
    target.Write(":tail");
    EXPECT_EQ(target.GetPosition(), 5u + 200000u + 5u);
    EXPECT_THROW(target.CopyFrom(source, 250000, 100000), CFileException) << "only 50000 bytes are left";
    target.CloseQuietly();
    const std::string out = ReadFile(dir / "out.pdf");
    EXPECT_EQ(out.substr(0, 5 + 200000 + 5), "head:" + bytes.substr(1000, 200000) + ":tail");
}

}  // namespace
}  // namespace kavero::test
