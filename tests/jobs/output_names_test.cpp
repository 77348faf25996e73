// SPDX-License-Identifier: AGPL-3.0-or-later
// Time stamps and the names of output folders, output files, viewer copies
// and text files. The test binary runs with TZ=UTC (test_main.cpp).

#include "jobs/output_names.h"

#include <gtest/gtest.h>

#include <QString>

#include <unistd.h>

#include <clocale>

#include <cstdlib>
#include <limits>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace kavero {
namespace {

namespace fs = std::filesystem;

// Every name test uses this instant. Its stamp "Dec-14-2026(09-47-05-AM)" is also written out as
// kStamp and in the expected paths.
constexpr std::int64_t kDec14Morning = 1797241625;  // 2026-12-14 09:47:05 UTC

// One parameterised case for FormatTimeStamp: seconds since the epoch and the exact text expected
// under TZ=UTC.
struct StampCase {
    const char* name;
    std::int64_t seconds;
    const char* expected;
};

// gtest prints a failing parameter through PrintTo. Printing only the case name keeps the message
// short.
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

class TimeStampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(TimeStampTest, FormatsLocalTimeInTheCLocale)
{
    EXPECT_EQ(FormatTimeStamp(GetParam().seconds), GetParam().expected);
}

// The cases are traced from the morning instant. 1797241625 − 35225 (9 h 47 min 5 s) = 1797206400,
// which is midnight and reads 12 AM. Adding 43200 gives noon, which reads 12 PM. 951868799 is one
// second before 1 March 2000. −1 checks that times before the epoch also convert.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimeStampTest,
    ::testing::Values(StampCase{"morning", kDec14Morning, "Dec-14-2026(09-47-05-AM)"},
                      StampCase{"midnight_is_12_am", 1797206400, "Dec-14-2026(12-00-00-AM)"},
                      StampCase{"noon_is_12_pm", 1797249600, "Dec-14-2026(12-00-00-PM)"},
                      StampCase{"afternoon_on_12_hour_clock", 1783170309, "Jul-04-2026(01-05-09-PM)"},
                      StampCase{"epoch", 0, "Jan-01-1970(12-00-00-AM)"},
                      StampCase{"leap_day", 951868799, "Feb-29-2000(11-59-59-PM)"},
                      StampCase{"before_epoch", -1, "Dec-31-1969(11-59-59-PM)"}),
    [](const ::testing::TestParamInfo<StampCase>& info) { return std::string(info.param.name); });

// "EST5" is five hours behind UTC with no daylight rule. 09:47:05 UTC therefore reads 04:47:05.
TEST(TimeStamp, FollowsTheTimeZone)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "EST5", 1);  // UTC-5, no daylight saving
    const std::string stamp = FormatTimeStamp(kDec14Morning);
    // TZ is put back before the assertion, so the other tests keep running in UTC whatever this
    // one finds.
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    EXPECT_EQ(stamp, "Dec-14-2026(04-47-05-AM)");
}

TEST(TimeStamp, UnconvertibleTimeGivesEmptyText)
{
    // No calendar time exists for the largest int64 seconds. The function then gives an empty
    // string rather than failing.
    EXPECT_EQ(FormatTimeStamp(std::numeric_limits<std::int64_t>::max()), "");
}

struct UpperCase {
    const char* name;
    const char* text;
    const char* expected;
};

void PrintTo(const UpperCase& c, std::ostream* os) { *os << c.name; }

class UpperCaseTest : public ::testing::TestWithParam<UpperCase> {};

TEST_P(UpperCaseTest, FollowsTheFullUnicodeRules)
{
    // Upper-casing works on UTF-8 bytes by Unicode rules. A character may become several, and
    // bytes that are not valid UTF-8 pass through unchanged.
    EXPECT_EQ(UpperCaseName(GetParam().text), GetParam().expected);
}

// Among the invalid cases, the Latin-1 byte, the truncated sequence, the overlong form and the
// encoded surrogate must each survive byte for byte, while the ASCII letters around them are still
// upper-cased.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpperCaseTest,
    ::testing::Values(
        UpperCase{"ascii", "report-1.pdf", "REPORT-1.PDF"},
        UpperCase{"latin_letters", "r\xC3\xA9sum\xC3\xA9.pdf", "R\xC3\x89SUM\xC3\x89.PDF"},
        // "Ärger über Größe": ü and ö upper-cased too, ß becomes SS.
        UpperCase{"sharp_s_becomes_two_letters", "\xC3\x84rger \xC3\xBC" "ber Gr\xC3\xB6\xC3\x9F" "e",
                  "\xC3\x84RGER \xC3\x9C" "BER GR\xC3\x96SSE"},
        UpperCase{"greek_and_cyrillic", "\xCE\xB1\xCE\xB2 \xD0\xB6", "\xCE\x91\xCE\x92 \xD0\x96"},
        UpperCase{"ligature_expands", "\xEF\xAC\x81le", "FILE"},
        UpperCase{"emoji_kept", "a\xF0\x9F\x98\x80" "b", "A\xF0\x9F\x98\x80" "B"},
        // A Latin-1 name ("café") is not UTF-8: its byte stays, the rest is upper-cased.
        UpperCase{"invalid_bytes_kept", "caf\xE9.pdf", "CAF\xE9.PDF"},
        UpperCase{"truncated_sequence_kept", "a\xC3", "A\xC3"},
        UpperCase{"overlong_form_kept", "\xC0\xAFx", "\xC0\xAFX"},
        UpperCase{"surrogate_kept", "\xED\xA0\x80z", "\xED\xA0\x80Z"},
        UpperCase{"empty", "", ""}),
    [](const ::testing::TestParamInfo<UpperCase>& info) { return std::string(info.param.name); });

TEST(UpperCase, IgnoresTheLocale)
{
    // The Turkish locale upper-cases "i" to a dotted capital; a name must not.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // The string setlocale returns may be overwritten by the next setlocale call, so it is copied
    // before the locale is switched.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "tr_TR.UTF-8");
    const std::string upper = UpperCaseName("file\xC3\xA9");
    // The old locale is restored before the check, so a failure does not leave later tests under
    // the Turkish rules.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(upper, "FILE\xC3\x89");
}

// expectedStart and expectedEnd are compared as byte prefix and suffix of the produced folder
// name. An empty expectedEnd checks no ending.
struct FolderNameCase {
    const char* name;
    std::string fileName;
    std::string expectedStart;  // what the folder's name begins with
    std::string expectedEnd;    // and ends with
};

void PrintTo(const FolderNameCase& c, std::ostream* os) { *os << c.name; }

// count times "ΐ" (U+0390), whose upper case is three characters.
std::string GrowingName(int count)
{
    // Each pass appends two bytes. 70 passes give 140 bytes, which grow to 420 once upper-cased.
    std::string s;
    for (int i = 0; i < count; ++i) s += "\xCE\x90";
    return s;
}

class OutputFolderNameTest : public ::testing::TestWithParam<FolderNameCase> {};

constexpr char kStamp[] = "Dec-14-2026(09-47-05-AM)";

TEST_P(OutputFolderNameTest, FitsANameWithRoomForASecondFolder)
{
    const FolderNameCase& c = GetParam();
    const std::string name = OutputFolderName(kStamp, c.fileName);
    // kReservationRoom bytes are left free under kMaxNameBytes, so a numbered suffix that a
    // reservation adds still fits the file system's name limit.
    EXPECT_LE(name.size() + kReservationRoom, kMaxNameBytes) << name;
    EXPECT_EQ(name.substr(0, c.expectedStart.size()), c.expectedStart);
    ASSERT_GE(name.size(), c.expectedEnd.size());
    EXPECT_EQ(name.substr(name.size() - c.expectedEnd.size()), c.expectedEnd);
    // Never a split character: the name is valid UTF-8 when the file's was.
    EXPECT_EQ(UpperCaseName(name), name);
    // QString::fromUtf8 replaces invalid sequences. The round trip therefore equals the input only
    // when the cut left no partial character.
    EXPECT_EQ(QString::fromUtf8(name.c_str()).toUtf8().toStdString(), name);
}

// The stamp is 24 bytes. "report.pdf" fits and is only upper-cased. 250 'a' plus ".pdf" is 254
// bytes, which with the stamp is too long: the start of the stem and ".PDF" are kept. A 200-byte
// extension is not kept as an extension. In the last case, 70 characters plus ".pdf" make 144
// bytes before upper-casing and 424 after, so the trim must happen after upper-casing.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputFolderNameTest,
    ::testing::Values(
        FolderNameCase{"short_name_unchanged", "report.pdf", "DEC-14-2026(09-47-05-AM)REPORT.PDF",
                       "DEC-14-2026(09-47-05-AM)REPORT.PDF"},
        FolderNameCase{"long_name_keeps_start_and_extension", std::string(250, 'a') + ".pdf",
                       "DEC-14-2026(09-47-05-AM)AAAAAAAA", ".PDF"},
        FolderNameCase{"long_name_without_extension", std::string(255, 'b'), "DEC-14-2026(09-47-05-AM)BBBB", ""},
        FolderNameCase{"long_extension_is_part_of_the_stem", "x." + std::string(200, 'e'),
                       "DEC-14-2026(09-47-05-AM)X.EEEE", ""},
        // 84 three-byte characters: 252 bytes; the cut must fall between two.
        FolderNameCase{"cut_between_characters", [] {
                           std::string s;
                           for (int i = 0; i < 84; ++i) s += "\xE2\x82\xAC";  // the euro sign
                           return s;
                       }(),
                       "DEC-14-2026(09-47-05-AM)\xE2\x82\xAC", ""},
        // Upper-casing may grow a name: each "ΐ" (2 bytes) becomes three
        // characters of 6 bytes, so a name that fits may not once upper-cased.
        FolderNameCase{"upper_casing_that_grows", GrowingName(70) + ".pdf",
                       "DEC-14-2026(09-47-05-AM)\xCE\x99\xCC\x88\xCC\x81", ".PDF"}),
    [](const ::testing::TestParamInfo<FolderNameCase>& info) { return std::string(info.param.name); });

TEST(OutputFolderName, LongNamesWithTheSameStartStayApart)
{
    // With 240 shared bytes, a trimmed name keeps only the common start. The two names must still
    // differ, and the same file must give the same name on each call.
    const std::string common(240, 'q');
    const std::string a = OutputFolderName(kStamp, common + "-part1.pdf");
    const std::string b = OutputFolderName(kStamp, common + "-part2.pdf");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, OutputFolderName(kStamp, common + "-part1.pdf"));  // the same file, the same name
}

TEST(OutputFolderName, MakesAFolderTheFileSystemTakes)
{
    // The process id in the folder name keeps test runs started at the same time apart.
    const fs::path root = fs::temp_directory_path() / ("kavero-names-" + std::to_string(::getpid()));
    fs::create_directories(root);
    // Both names need trimming: 251 + 4 bytes in plain letters, and 120 growing characters that
    // reach 724 bytes once upper-cased.
    for (const std::string& file : {std::string(251, 'n') + ".pdf", GrowingName(120) + ".pdf"}) {
        SaveNames names = MakeSaveNames(root / file, true, "", kDec14Morning);
        COutputFolderReservations reservations;
        SaveNames second = names;
        // Reserving the same names twice makes the second folder numbered. That checks that the
        // suffix still fits kMaxNameBytes.
        reservations.Reserve(names);
        reservations.Reserve(second);
        std::error_code ec;
        // create_directory returns true only when it made a new folder, so both folders are real,
        // distinct and accepted by the file system.
        EXPECT_TRUE(fs::create_directory(names.m_strOutputFolder, ec)) << ec.message();
        EXPECT_TRUE(fs::create_directory(second.m_strOutputFolder, ec)) << ec.message();
    }
    fs::remove_all(root);
}

struct NamesCase {
    const char* name;
    const char* source;
    bool besideSource;
    const char* destination;
    const char* folder;  // expected output folder
    const char* file;    // expected output file
};

void PrintTo(const NamesCase& c, std::ostream* os) { *os << c.name; }

class SaveNamesTest : public ::testing::TestWithParam<NamesCase> {};

TEST_P(SaveNamesTest, DerivesFolderAndFile)
{
    const NamesCase& c = GetParam();
    const SaveNames names = MakeSaveNames(c.source, c.besideSource, c.destination, kDec14Morning);
    EXPECT_EQ(names.m_strOutputFolder.string(), c.folder);
    EXPECT_EQ(names.m_strOutputFile.string(), c.file);
    EXPECT_EQ(names.m_strTimeStamp, "Dec-14-2026(09-47-05-AM)");
}

// The folder name is the stamp plus the upper-cased file name, ending in a separator. The output
// file is that folder plus the file name in its original case. With besideSource the destination
// is ignored and the source's folder is used as written. A source with no folder gives a relative
// path.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveNamesTest,
    ::testing::Values(
        NamesCase{"destination_without_separator_gets_one", "/data/in/report.pdf", false, "/mnt/Out",
                  "/mnt/Out/DEC-14-2026(09-47-05-AM)REPORT.PDF/", "/mnt/Out/DEC-14-2026(09-47-05-AM)REPORT.PDF/report.pdf"},
        NamesCase{"destination_with_separator_gets_no_second", "/data/in/report.pdf", false, "/mnt/Out/",
                  "/mnt/Out/DEC-14-2026(09-47-05-AM)REPORT.PDF/", "/mnt/Out/DEC-14-2026(09-47-05-AM)REPORT.PDF/report.pdf"},
        NamesCase{"beside_source_uses_source_folder_in_its_case", "/Data/In/Report.pdf", true, "/ignored",
                  "/Data/In/DEC-14-2026(09-47-05-AM)REPORT.PDF/", "/Data/In/DEC-14-2026(09-47-05-AM)REPORT.PDF/Report.pdf"},
        NamesCase{"beside_source_ignores_an_empty_destination", "/data/in/report.pdf", true, "",
                  "/data/in/DEC-14-2026(09-47-05-AM)REPORT.PDF/", "/data/in/DEC-14-2026(09-47-05-AM)REPORT.PDF/report.pdf"},
        NamesCase{"source_without_separator_beside_source_is_relative", "report.pdf", true, "",
                  "DEC-14-2026(09-47-05-AM)REPORT.PDF/", "DEC-14-2026(09-47-05-AM)REPORT.PDF/report.pdf"},
        NamesCase{"mixed_case_destination_is_kept", "/in/a.PDF", false, "/home/User/My Files",
                  "/home/User/My Files/DEC-14-2026(09-47-05-AM)A.PDF/", "/home/User/My Files/DEC-14-2026(09-47-05-AM)A.PDF/a.PDF"}),
    [](const ::testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.name); });

struct ViewerCase {
    const char* name;
    const char* folder;
    const char* source;
    const char* expected;
};

void PrintTo(const ViewerCase& c, std::ostream* os) { *os << c.name; }

class ViewerNameTest : public ::testing::TestWithParam<ViewerCase> {};

TEST_P(ViewerNameTest, IsFolderStampPrefixAndFileName)
{
    const ViewerCase& c = GetParam();
    EXPECT_EQ(MakeViewerCopyName(c.folder, c.source, kDec14Morning).string(), c.expected);
}

// The stamp keeps its case here, unlike in output folders. A missing separator after the folder is
// added, never doubled. A source with no separator yields a name that ends right after the prefix.
INSTANTIATE_TEST_SUITE_P(
    Cases, ViewerNameTest,
    ::testing::Values(ViewerCase{"folder_without_separator", "/e/view", "/d/in/report.pdf",
                                 "/e/view/Dec-14-2026(09-47-05-AM)ORVREP_report.pdf"},
                      ViewerCase{"folder_with_separator", "/e/view/", "/d/in/report.pdf",
                                 "/e/view/Dec-14-2026(09-47-05-AM)ORVREP_report.pdf"},
                      ViewerCase{"source_without_separator_has_no_file_name", "/e/view", "report.pdf",
                                 "/e/view/Dec-14-2026(09-47-05-AM)ORVREP_"}),
    [](const ::testing::TestParamInfo<ViewerCase>& info) { return std::string(info.param.name); });

TEST(TextFileName, SitsBesideTheRepairedFileAndNeverNamesIt)
{
    // The extension is replaced by ".txt" or, when there is none, one is added. A ".txt" name gets
    // a second ".txt", so the text file never overwrites the file it sits beside.
    EXPECT_EQ(MakeTextFileName("/o/F/report.pdf"), fs::path("/o/F/report.txt"));
    EXPECT_EQ(MakeTextFileName("/o/F/report"), fs::path("/o/F/report.txt"));
    EXPECT_EQ(MakeTextFileName("/o/F/notes.txt"), fs::path("/o/F/notes.txt.txt"));
}

// Reserve numbers a folder name that was already handed out, from (2) up, in call order. Another
// name between the calls takes no number, so the third "report.pdf" gets (3).
TEST(FolderReservations, SameFolderGetsNumberedInTheOrderOfTheCalls)
{
    COutputFolderReservations reservations;
    std::vector<std::string> folders;
    for (const char* source : {"/d/x/report.pdf", "/d/y/report.pdf", "/d/a.pdf", "/d/z/report.pdf"}) {
        SaveNames names = MakeSaveNames(source, false, "/o", kDec14Morning);
        reservations.Reserve(names);
        folders.push_back(names.m_strOutputFolder.string());
        // After renumbering, the output file is rebuilt inside the reserved folder.
        EXPECT_EQ(names.m_strOutputFile, names.m_strOutputFolder / names.m_strFileName);
    }
    EXPECT_EQ(folders, (std::vector<std::string>{"/o/DEC-14-2026(09-47-05-AM)REPORT.PDF/",
                                                 "/o/DEC-14-2026(09-47-05-AM)REPORT.PDF(2)/",
                                                 "/o/DEC-14-2026(09-47-05-AM)A.PDF/",
                                                 "/o/DEC-14-2026(09-47-05-AM)REPORT.PDF(3)/"}));
}

// Files of a list saved at once reserve from several threads: each folder
// goes to exactly one of them.
TEST(FolderReservations, EachFolderGoesToOneThread)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 40;
    COutputFolderReservations reservations;
    std::vector<std::vector<fs::path>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                SaveNames names = MakeSaveNames("/d/report.pdf", false, "/o", kDec14Morning);
                reservations.Reserve(names);
                taken[t].push_back(names.m_strOutputFolder);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<fs::path> all;
    for (const auto& folders : taken) all.insert(folders.begin(), folders.end());
    // A set of 320 distinct paths shows that no two threads received the same folder.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
    EXPECT_EQ(all.count("/o/DEC-14-2026(09-47-05-AM)REPORT.PDF/"), 1u);
    EXPECT_EQ(all.count("/o/DEC-14-2026(09-47-05-AM)REPORT.PDF(320)/"), 1u);
    EXPECT_EQ(all.count("/o/DEC-14-2026(09-47-05-AM)REPORT.PDF(321)/"), 0u);
}

TEST(TrimBlanks, RemovesBlanksOnBothSides)
{
    // Spaces, tabs and newlines at either end are removed. Inner spaces stay, and a string of only
    // blanks becomes empty.
    EXPECT_EQ(TrimBlanks("  /tmp/x \t\n"), "/tmp/x");
    EXPECT_EQ(TrimBlanks("/tmp/a b"), "/tmp/a b");
    EXPECT_EQ(TrimBlanks(" \t "), "");
}

}  // namespace
}  // namespace kavero
