// SPDX-License-Identifier: AGPL-3.0-or-later
// ReadLine, loading the input and EmitObject.

#include "engine_rebuild/byte_search.h"
#include "rebuild_test_support.h"

#include "platform/file.h"

#include <random>

namespace kavero::test {
namespace {

using LineTest = RebuildTest;

// A string_view keeps embedded zero bytes. The position is 32-bit, so the last case can use the
// largest such value.
struct LineCase {
    const char* name;
    std::string_view bytes;
    std::uint32_t position;
    std::string_view expected;
};

// ReadLine returns the bytes from the position up to, but not including, the first CR or LF. It
// returns nothing when the position is on a terminator, at the end or past it. In the last case
// the LF is at index 7, the final byte of the first eight-byte group.
TEST_F(LineTest, ReadLineStopsAtCrOrLfAndNeverPassesTheEnd)
{
    using namespace std::string_view_literals;
    const LineCase cases[] = {
        {"first line of a b CR LF c d", "ab\r\ncd"sv, 0, "ab"sv},
        {"on the CR", "ab\r\ncd"sv, 2, ""sv},
        {"on the LF", "ab\r\ncd"sv, 3, ""sv},
        {"last line without terminator", "ab\r\ncd"sv, 4, "cd"sv},
        {"inside the last line", "ab\r\ncd"sv, 5, "d"sv},
        {"at the end", "ab\r\ncd"sv, 6, ""sv},
        {"past the end", "ab\r\ncd"sv, 7, ""sv},
        {"far past the end", "ab\r\ncd"sv, 0xFFFFFFFFu, ""sv},
        {"empty input", ""sv, 0, ""sv},
        {"lone CR ends a line", "xy\rz"sv, 0, "xy"sv},
        {"zero bytes belong to the line", "a\0b\nc"sv, 0, "a\0b"sv},
        {"a line longer than one word", "0123456789abcdefghij\r"sv, 3, "3456789abcdefghij"sv},
        {"terminator in the last byte of a word", "0123456\n89"sv, 0, "0123456"sv},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPDFRebuildRecCls engine;
        engine.LoadBytes(c.bytes);
        EXPECT_EQ(engine.ReadLine(c.position), c.expected);
    }
}

TEST_F(LineTest, ReadLineAgreesWithAPlainLoopOnRandomBytes)
{
    // Lines of every length around the 16- and 8-byte steps, with 'j'
    // bytes often enough that many lines hold one, some several.
    std::mt19937 random(7);
    std::string bytes(5000, '\0');
    for (char& b : bytes) {
        const unsigned r = random() % 64;
        b = r == 0 ? '\r' : r == 1 ? '\n' : r < 4 ? 'j' : static_cast<char>(random() % 256);
    }
    CPDFRebuildRecCls engine;
    engine.LoadBytes(bytes);
    // Every start position is checked, up to and including the end. Each answer is compared with a
    // byte-by-byte loop that stops at CR or LF.
    for (std::uint32_t position = 0; position <= bytes.size(); ++position) {
        std::string expected;
        for (std::size_t i = position; i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n'; ++i) expected += bytes[i];
        ASSERT_EQ(engine.ReadLine(position), expected) << "at " << position;
        std::size_t firstJ = 0;
        // The second form also reports the offset of the line's first 'j' from the line's start.
        // With no 'j' it gives npos, as std::string::find does. Starting firstJ at 0 makes a value
        // that was never written show as a mismatch.
        ASSERT_EQ(engine.ReadLine(position, &firstJ), expected) << "at " << position;
        EXPECT_EQ(firstJ, expected.find('j')) << "at " << position;
    }
}

// Some lines hold a 'j' before the one in "obj", such as "xxj 12 0 obj endobj" and "jjjjj 0 obj".
// A search that trusted only the first 'j' would answer differently on them. "" and "abc" pass
// npos.
TEST(LineMarksTest, KnowingTheFirstJChangesNoAnswer)
{
    // The scan tells the mark searches where a line's first 'j' is (or
    // that it has none); they must answer as when they look for it.
    const std::string lines[] = {"", "j", "endobj", " 0 obj", "12 0 obj", "xxj 12 0 obj endobj", "endobj 3 0 obj",
                                 "jjjjj 0 obj", "abc", "3 0 obj<<>>endobj", "j0 obj", "0 objendobj"};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        const std::size_t firstJ = line.find('j');
        const rebuild_detail::LineMarks plain = rebuild_detail::ScanLineMarks(line);
        const rebuild_detail::LineMarks told = rebuild_detail::ScanLineMarks(line, firstJ);
        EXPECT_EQ(plain.bEndobj, told.bEndobj);
        EXPECT_EQ(plain.nFirstHeader, told.nFirstHeader);
        EXPECT_EQ(rebuild_detail::FindHeaderMark(line), rebuild_detail::FindHeaderMark(line, firstJ));
    }
}

// Once Stop() has been called, even an existing line reads as empty.
TEST_F(LineTest, ReadLineYieldsNothingOnceStopped)
{
    CPDFRebuildRecCls engine;
    engine.LoadBytes("abc\r\n");
    Stop();
    EXPECT_EQ(engine.ReadLine(0), "");
}

// The input is read in blocks of 2048 bytes, with one progress message, wParam 0, after each
// block. So 2049 bytes give 2 messages, 10 * 2048 + 5 give 11, and an empty file gives none.
TEST_F(LineTest, LoadingReadsTheWholeFileInBlocksWithAMessageAfterEach)
{
    struct LoadCase {
        const char* name;
        std::size_t size;
        std::size_t messages;
    };
    const LoadCase cases[] = {
        {"empty file", 0, 0},
        {"one byte", 1, 1},
        {"exactly one block", 2048, 1},
        {"one block and a byte", 2049, 2},
        {"many blocks", 10 * 2048 + 5, 11},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes(c.size, '\0');
        // Multiplying the index by 31 makes neighbouring bytes differ, so a block that is
        // misplaced or repeated changes the loaded bytes.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
        const auto path = m_dir / "input.bin";
        WriteFile(path, bytes);

        CPDFRebuildRecCls engine;
        RecordingTarget target;
        engine.m_pProgressWnd = &target;
        CFile file;
        ASSERT_TRUE(file.Open(path, CFile::Mode::Read));
        engine.LoadInputBytes(file);
        EXPECT_EQ(engine.LoadedBytes(), bytes);
        EXPECT_EQ(engine.FileLength(), static_cast<std::int64_t>(c.size));
        EXPECT_EQ(target.m_vecWParams, std::vector<std::uintptr_t>(c.messages, 0));
        EXPECT_EQ(target.m_nOtherMessages, 0);
    }
}

TEST_F(LineTest, StopDuringLoadingEndsAfterTheCurrentBlock)
{
    const std::string bytes(5 * 2048, 'x');
    const auto path = m_dir / "input.bin";
    WriteFile(path, bytes);
    CPDFRebuildRecCls engine;
    RecordingTarget target;
    target.m_onMessage = [&](std::uintptr_t) {
        // This runs after the second message is recorded, so loading stops with two full blocks,
        // 4096 bytes.
        if (target.m_vecWParams.size() == 2) Stop();
    };
    engine.m_pProgressWnd = &target;
    CFile file;
    ASSERT_TRUE(file.Open(path, CFile::Mode::Read));
    engine.LoadInputBytes(file);
    EXPECT_EQ(engine.LoadedBytes().size(), 2u * 2048);
    EXPECT_EQ(target.m_vecWParams.size(), 2u);
}

// Output starts with the 9-byte "%PDF-1.4\r". Each object is preceded by an LF, and its recorded
// offset is just past that LF, so the first is at 10. A true third argument adds a trailing LF.
// The first object is 20 bytes plus the LF, so the next offset is 10 + 21 + 1 = 32. "7 0 obj" has
// no trailing LF, so the next is 32 + 7 + 1 = 40, and the placeholder follows at 40 + 21 + 1 = 62.
// Placeholders stay out of the written list and WrittenOffset.
TEST_F(LineTest, EmitObjectFramesWithLineFeedsAndRecordsTheOffsetAfterTheFirst)
{
    const auto path = m_dir / "out.pdf";
    CPDFRebuildRecCls engine;
    ASSERT_TRUE(engine.CreateOutput(path));
    engine.EmitObject("1 0 obj\r<<>>\rendobj\r", 1, true, EmitSet::Written);
    engine.EmitObject("7 0 obj", 7, false, EmitSet::Written);
    engine.EmitObject("1 0 obj\rnull\rendobj\r", 1, true, EmitSet::Written);
    engine.EmitObject("3 0 obj\n<<RAW DATA>>\nendobj", 3, true, EmitSet::Placeholder);
    engine.CloseOutput();

    EXPECT_EQ(ReadFile(path),
              "%PDF-1.4\r"
              "\n1 0 obj\r<<>>\rendobj\r\n"
              "\n7 0 obj"
              "\n1 0 obj\rnull\rendobj\r\n"
              "\n3 0 obj\n<<RAW DATA>>\nendobj\n");
    // Both objects numbered 1 are listed; the map keeps the second.
    ASSERT_EQ(engine.Written().size(), 3u);
    EXPECT_EQ(engine.Written()[0].nOffset, 10);
    EXPECT_EQ(engine.Written()[0].nObjNum, 1);
    EXPECT_EQ(engine.Written()[1].nOffset, 32);
    EXPECT_EQ(engine.Written()[2].nOffset, 40);
    EXPECT_EQ(engine.WrittenOffset(1), 40);
    EXPECT_EQ(engine.WrittenOffset(7), 32);
    EXPECT_FALSE(engine.WrittenOffset(3).has_value());
    ASSERT_EQ(engine.Placeholders().size(), 1u);
    EXPECT_EQ(engine.PlaceholderOffset(3), 62);
}

}  // namespace
}  // namespace kavero::test
