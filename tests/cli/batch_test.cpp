// SPDX-License-Identifier: AGPL-3.0-or-later
// The logic of archive runs without the engines: shards, the list's clean-up,
// the tree layout, report lines read back, merged and summed, and which
// inputs --resume skips.

#include "cli/batch_report.h"
#include "cli/sha256.h"
#include "cli/shard.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

namespace kavero::cli {
namespace {

// Tests the archive-run helpers without any repair engine: shard parsing from text or Slurm
// variables and the split of a list among shards, removal of repeated inputs and NUL-separated
// lists, paths for the mirrored output tree, and the JSON report lines, which are written, read,
// refused when damaged, merged and summed. It also tests the --resume decision and the SHA-256
// digest. Env turns a map into the lookup function ParseShard takes in place of the real
// environment, and Lines reads a whole report for the merge and summary tests. Each test builds
// its own inputs, so the tests share no state.
std::function<std::optional<std::string>(const char*)> Env(std::map<std::string, std::string> vars)
{
    // The map is captured by value, so the returned lookup stays valid after the caller's map is
    // gone; a name not in it reads as unset (nullopt).
    return [vars](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
}

// Each text is parsed with an empty environment, so only the K/N form can succeed. The index must
// be below the count (4/4 and 0/0 fail). A leading space, a sign, a missing or extra part, or
// numbers this large must each fail with a non-empty reason.
TEST(Shard, ParsesKOfNAndRefusesWhatNamesNoShard)
{
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t index, count;
    };
    const Case cases[] = {
        {"0/1", true, 0, 1},   {"3/4", true, 3, 4},  {"9999/10000", true, 9999, 10000},
        {"4/4", false, 0, 0},  {"0/0", false, 0, 0}, {"-1/4", false, 0, 0},
        {"1", false, 0, 0},    {"a/b", false, 0, 0}, {"1/4/2", false, 0, 0},
        {"/4", false, 0, 0},   {"1/", false, 0, 0},  {"99999999999/100000000000", false, 0, 0},
        {" 1/4", false, 0, 0}, {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto shard = ParseShard(c.text, Env({}), error);
        EXPECT_EQ(shard.has_value(), c.ok) << c.text;
        // Index and count are checked only on success; a refusal must instead leave a reason in
        // error.
        if (shard) {
            EXPECT_EQ(shard->index, c.index) << c.text;
            EXPECT_EQ(shard->count, c.count) << c.text;
        } else {
            EXPECT_FALSE(error.empty()) << c.text;
        }
    }
}

// The bare word slurm takes the shard from SLURM_ARRAY_TASK_ID and SLURM_ARRAY_TASK_COUNT; slurm/N
// takes only the id and uses N as the count.
TEST(Shard, SlurmArrayTaskFromTheEnvironment)
{
    std::string error;
    // --array=0-3: task 2 of 4.
    auto shard = ParseShard("slurm", Env({{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}), error);
    ASSERT_TRUE(shard) << error;
    EXPECT_EQ(shard->index, 2u);
    EXPECT_EQ(shard->count, 4u);
    // Task 2 submitted again on its own (--array=2): an array of one, whose
    // id must not pass for some other shard; with slurm/N it is shard 2 of 4.
    error.clear();
    // A count of 1 with id 2 is refused, and the reason must point to the slurm/N form.
    EXPECT_FALSE(ParseShard("slurm", Env({{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "1"}}), error));
    EXPECT_NE(error.find("slurm/N"), std::string::npos) << error;
    shard = ParseShard("slurm/4", Env({{"SLURM_ARRAY_TASK_ID", "2"}, {"SLURM_ARRAY_TASK_COUNT", "1"}}), error);
    ASSERT_TRUE(shard) << error;
    EXPECT_EQ(shard->index, 2u);
    EXPECT_EQ(shard->count, 4u);
    // An array numbered from 1 (--array=1-4): task 4 is no shard of 4.
    error.clear();
    // Id 4 with count 4 only fits numbering from 1, so it is refused rather than taken as some
    // shard.
    EXPECT_FALSE(ParseShard("slurm", Env({{"SLURM_ARRAY_TASK_ID", "4"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}), error));
    EXPECT_FALSE(error.empty());
    error.clear();
    // slurm/0 names zero shards and is refused even though id 0 is present.
    EXPECT_FALSE(ParseShard("slurm/0", Env({{"SLURM_ARRAY_TASK_ID", "0"}}), error));
    EXPECT_FALSE(error.empty());

    error.clear();
    // With no variables set, the reason must name SLURM_ARRAY_TASK_ID; a non-numeric id is quoted
    // back in the reason.
    EXPECT_FALSE(ParseShard("slurm", Env({}), error));
    EXPECT_NE(error.find("SLURM_ARRAY_TASK_ID"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(ParseShard("slurm", Env({{"SLURM_ARRAY_TASK_ID", "x"}, {"SLURM_ARRAY_TASK_COUNT", "4"}}), error));
    EXPECT_NE(error.find("'x'"), std::string::npos) << error;
}

// 103 names are split among 1, 2, 4, 7, 103 and 200 shards. With 200, shards 103 to 199 get
// nothing, which the loop over mine.size() allows.
TEST(Shard, EveryNameInExactlyOneShard)
{
    std::vector<std::string> names;
    for (int i = 0; i < 103; ++i) names.push_back("f" + std::to_string(i));
    for (const std::uint64_t count : {1u, 2u, 4u, 7u, 103u, 200u}) {
        std::multiset<std::string> seen;
        for (std::uint64_t k = 0; k < count; ++k) {
            const auto mine = SelectShard(names, {k, count});
            // Every N-th name from the K-th, in list order.
            for (std::size_t j = 0; j < mine.size(); ++j) EXPECT_EQ(mine[j], names[k + j * count]);
            seen.insert(mine.begin(), mine.end());
        }
        // The multiset counts every pick and the set only distinct ones. Both equal to 103 means
        // no name is lost and none is picked twice.
        EXPECT_EQ(seen.size(), names.size()) << count;
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), names.size()) << count;
    }
}

// WithoutRepeats keeps the first spelling of each file and drops later spellings of the same path,
// such as ./a.pdf for a.pdf and dir/c.pdf for dir//c.pdf.
TEST(FileList, RepeatsOnceAndNulListsKeepAnyByte)
{
    std::vector<std::pair<std::string, std::uint64_t>> repeats;
    const auto unique = WithoutRepeats({"a.pdf", "b.pdf", "./a.pdf", "dir//c.pdf", "dir/c.pdf", "a.pdf"}, repeats);
    EXPECT_EQ(unique, (std::vector<std::string>{"a.pdf", "b.pdf", "dir//c.pdf"}));
    // The test expects one entry per repeated file: its first other spelling and how many times
    // the file was listed in all, three for a.pdf and two for c.pdf. The exact second a.pdf adds
    // no entry.
    ASSERT_EQ(repeats.size(), 2u);
    EXPECT_EQ(repeats[0], (std::pair<std::string, std::uint64_t>{"./a.pdf", 3}));
    EXPECT_EQ(repeats[1], (std::pair<std::string, std::uint64_t>{"dir/c.pdf", 2}));

    // The explicit length 27 keeps the NUL bytes a plain literal would stop at: 12 name bytes, two
    // NULs, 8 bytes, one NUL and 4 bytes. The split keeps a newline and a non-UTF-8 byte inside a
    // name, drops the empty entry between the two NULs and keeps the unterminated last name.
    const std::string bytes("one\nline.pdf\0\0caf\xe9.pdf\0last", 27);
    EXPECT_EQ(SplitNulList(bytes), (std::vector<std::string>{"one\nline.pdf", "caf\xe9.pdf", "last"}));
    // A list of nothing but NULs gives no names.
    EXPECT_TRUE(SplitNulList(std::string("\0\0", 2)).empty());
}

// TreePath gives the path below the root to mirror in the output tree; /work is the folder that
// relative inputs are taken from.
TEST(TreeLayout, PathRelativeToTheRootOrAClearNo)
{
    struct Case {
        const char* input;
        const char* root;
        const char* expected;  // null: refused
    };
    // An empty root keeps a relative path as written, "." resolves the .. inside it, and a root
    // with or without a trailing slash gives the same result. The relative y.pdf counts as
    // /work/y.pdf under the root /work. Refused: a file outside the root, one above the folder,
    // the root itself, and a sibling whose name only begins with the root's name.
    const Case cases[] = {
        {"scans/2019/a.pdf", "", "scans/2019/a.pdf"},
        {"./scans/../scans/a.pdf", ".", "scans/a.pdf"},
        {"/data/archive/x/y.pdf", "/data/archive", "x/y.pdf"},
        {"/data/archive/x/y.pdf", "/data/archive/", "x/y.pdf"},
        {"y.pdf", "/work", "y.pdf"},
        {"/data/other/y.pdf", "/data/archive", nullptr},
        {"../y.pdf", "", nullptr},
        {"/data/archive", "/data/archive", nullptr},
        {"/data/archive/", "/data/archive", nullptr},
        {"/data/archive-2/y.pdf", "/data/archive", nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto path = TreePath(c.input, c.root, "/work", error);
        if (c.expected) {
            ASSERT_TRUE(path) << c.input << ": " << error;
            EXPECT_EQ(*path, c.expected) << c.input;
        } else {
            // On refusal, any value that came back is printed, and a reason is required.
            EXPECT_FALSE(path) << c.input << " -> " << path.value_or("");
            EXPECT_FALSE(error.empty());
        }
    }
}

// Each name is quoted into a minimal report line and read back, and its bytes must come back
// exactly. This includes invalid UTF-8: an overlong form, an encoded surrogate, a code point above
// the range and a cut sequence.
TEST(ReportJson, NamesRoundTripWhateverTheirBytes)
{
    const std::string names[] = {
        "plain.pdf",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x84.pdf",  // valid UTF-8 stays as it is
        "latin1-caf\xe9.pdf",                              // a stray byte
        "line\nbreak\r\ttab\x01.pdf",
        "quote\"back\\slash.pdf",
        "\xc0\xaf-overlong\xed\xa0\x80-surrogate\xf4\x90\x80\x80-too-high\xe2\x82-cut",
    };
    for (const std::string& name : names) {
        const std::string line = "{\"input\":" + JsonQuote(name) + ",\"status\":\"failed\"}";
        // Written lines are valid UTF-8 and a single line.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // No byte below 0x20 may appear, so control characters and newlines in names must all be
        // escaped.
        for (const char c : line) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
        ReportLine parsed;
        std::string error;
        ASSERT_TRUE(ParseReportLine(line, parsed, error)) << line << ": " << error;
        EXPECT_EQ(parsed.input, name);
    }
    EXPECT_EQ(JsonQuote("caf\xe9"), "\"caf\\udce9\"");
    EXPECT_EQ(JsonQuote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
}

TEST(ReportJson, ReadsTheFieldsAndRefusesDamagedLines)
{
    // The good line mixes known fields with ones the parser must step over: a null, nested notes,
    // numbers with exponents, and escapes that include a surrogate pair.
    const std::string good =
        "{\"input\":\"a.pdf\",\"mode\":\"standard\",\"status\":\"partial\",\"output\":\"out/a.pdf\","
        "\"pages\":{\"written\":3,\"complete\":2,\"substitute_fonts\":1,\"new_kind\":4},\"source_pages\":null,"
        "\"notes\":[\"x\",{\"deep\":[1,2.5e3,true,false]}],\"size\":1234,\"mtime_ns\":-17,"
        "\"sha256\":\"ab\",\"seconds\":0.25,\"escaped\":\"\\u00e9\\ud83d\\udcc4\\/\"}";
    ReportLine line;
    std::string error;
    ASSERT_TRUE(ParseReportLine(good, line, error)) << error;
    EXPECT_EQ(line.input, "a.pdf");
    EXPECT_EQ(line.status, "partial");
    EXPECT_EQ(line.output, "out/a.pdf");
    EXPECT_EQ(line.size, 1234u);
    EXPECT_EQ(line.mtimeNs, -17);
    EXPECT_EQ(line.sha256, "ab");
    EXPECT_DOUBLE_EQ(line.seconds, 0.25);
    // Page counts are kept by name, including a kind not named anywhere else, so unfamiliar
    // counters are not lost.
    EXPECT_EQ(line.pages, (std::map<std::string, std::int64_t>{
                              {"written", 3}, {"complete", 2}, {"substitute_fonts", 1}, {"new_kind", 4}}));
    // text holds the whole line as it was read.
    EXPECT_EQ(line.text, good);

    // Each of these must be refused with a reason: cut lines, a non-object, a missing or empty
    // input, a missing status, trailing text or a trailing comma, a raw tab, bad escapes, a number
    // out of range, a misspelt literal, and nesting 40 deep.
    const std::string bad[] = {
        good.substr(0, good.size() / 2),  // cut by a kill
        good.substr(0, good.size() - 1),
        "",
        "[1,2]",
        "{\"status\":\"failed\"}",                      // no input
        "{\"input\":\"\",\"status\":\"failed\"}",       // empty input
        "{\"input\":\"a\"}",                            // no status
        "{\"input\":\"a\",\"status\":\"failed\"} x",    // text after
        "{\"input\":\"a\",\"status\":\"failed\",}",     // trailing comma
        "{\"input\":\"a\tb\",\"status\":\"failed\"}",   // raw control character
        "{\"input\":\"\\ud800\",\"status\":\"failed\"}",  // lone high surrogate
        "{\"input\":\"\\q\",\"status\":\"failed\"}",
        "{\"input\":\"a\",\"status\":\"failed\",\"size\":1e999}",
        "{\"input\":\"a\",\"status\":nul}",
        std::string(40, '[') + std::string(40, ']'),
    };
    for (const std::string& text : bad) {
        error.clear();
        EXPECT_FALSE(ParseReportLine(text, line, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(ReportJson, DamagedLinesAreRefusedOrReadWholeNeverHalf)
{
    // Every cut and every single-byte change of a real line: each is either
    // refused with a reason or read with an input and a status.
    const std::string line =
        "{\"input\":\"d/caf\\udce9\\n.pdf\",\"mode\":\"standard\",\"status\":\"partial\",\"output\":\"o/x.pdf\","
        "\"pages\":{\"written\":3,\"complete\":1},\"source_pages\":null,\"notes\":[\"a \\\"b\\\"\"],"
        "\"size\":12,\"mtime_ns\":5,\"seconds\":0.5}";
    ReportLine parsed;
    std::string error;
    ASSERT_TRUE(ParseReportLine(line, parsed, error)) << error;
    EXPECT_EQ(parsed.input, "d/caf\xe9\n.pdf");
    // A changed line that is read must still have an input and keep its own text; a refused one
    // must say why.
    auto check = [&](const std::string& text) {
        ReportLine out;
        std::string why;
        if (ParseReportLine(text, out, why)) {
            EXPECT_FALSE(out.input.empty()) << text;
            EXPECT_EQ(out.text, text);
        } else {
            EXPECT_FALSE(why.empty()) << text;
        }
    };
    // Every strict prefix, from empty to the line without its closing brace, must be refused.
    for (std::size_t cut = 0; cut < line.size(); ++cut) {
        ReportLine out;
        std::string why;
        EXPECT_FALSE(ParseReportLine(line.substr(0, cut), out, why)) << cut;  // a cut line is never read
    }
    // Each byte is replaced in turn by each of these eleven, so line.size() times eleven variants
    // are checked. Some stay valid, such as a digit changed to 9.
    const char replacements[] = {'\0', '"', '\\', '{', '}', ',', ':', '\n', 'x', '9', '\xff'};
    for (std::size_t at = 0; at < line.size(); ++at) {
        for (const char c : replacements) {
            std::string changed = line;
            changed[at] = c;
            check(changed);
        }
    }
}

TEST(ReportJson, ReadReportNamesTheLinesItSkips)
{
    std::istringstream in(
        "{\"input\":\"a\",\"status\":\"recovered\",\"output\":\"o/a\"}\n"
        "garbage\n"
        "\n"
        "{\"input\":\"b\",\"status\":\"failed\"}\r\n"
        "{\"input\":\"c\",\"status\":\"recov");  // cut by a kill
    std::vector<ReportLine> lines;
    std::vector<std::pair<std::uint64_t, std::string>> skipped;
    std::string error;
    // ReadReport itself succeeds; skipped lines are reported through the callback, not as a
    // failure.
    ASSERT_TRUE(ReadReport(in, lines, [&](std::uint64_t n, const std::string& why) { skipped.emplace_back(n, why); },
                           error));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].input, "a");
    EXPECT_EQ(lines[1].input, "b");
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0].first, 2u);
    EXPECT_EQ(skipped[1].first, 5u);
    EXPECT_NE(skipped[1].second.find("cut short"), std::string::npos) << skipped[1].second;

    // A "line" past the limit ends the reading with a reason, not the memory.
    std::istringstream huge(std::string(ReportLimits::kMaxLineBytes + 10, 'x'));
    lines.clear();
    error.clear();
    EXPECT_FALSE(ReadReport(huge, lines, {}, error));
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

// Reads a whole report with no skip callback and fails the calling test if the read fails.
std::vector<ReportLine> Lines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<ReportLine> lines;
    std::string error;
    EXPECT_TRUE(ReadReport(in, lines, {}, error)) << error;
    return lines;
}

// The expected picks show the ranking. For a, partial beats failed; for b, recovered beats exists;
// for c, exists beats a later failure. For the two failures of d, the later line wins.
TEST(ReportMerge, OneLinePerInputTheBestResultWins)
{
    // Task 1 ran twice (once cut short), task 2 was given task 1's shard.
    const auto lines = Lines(
        "{\"input\":\"a\",\"status\":\"failed\",\"n\":1}\n"
        "{\"input\":\"b\",\"status\":\"recovered\",\"output\":\"t/b\",\"n\":2}\n"
        "{\"input\":\"a\",\"status\":\"partial\",\"output\":\"t/a\",\"n\":3}\n"
        "{\"input\":\"b\",\"status\":\"exists\",\"existing\":\"t/b\",\"n\":4}\n"
        "{\"input\":\"c\",\"status\":\"exists\",\"existing\":\"t/c\",\"n\":5}\n"
        "{\"input\":\"c\",\"status\":\"failed\",\"n\":6}\n"
        "{\"input\":\"d\",\"status\":\"failed\",\"n\":7}\n"
        "{\"input\":\"d\",\"status\":\"failed\",\"n\":8}\n");
    const auto merged = MergeReportLines(lines);
    std::vector<std::string> kept;
    // Each line ends with a one-digit n and the closing brace, so the second-last character of
    // text tells which line was kept.
    for (const ReportLine* line : merged) kept.push_back(line->input + ":" + line->text.substr(line->text.size() - 2, 1));
    EXPECT_EQ(kept, (std::vector<std::string>{"a:3", "b:2", "c:5", "d:8"}));
}

// Totals count each input once after merging, so the repeat of a adds no file, pages or seconds.
TEST(ReportSummary, TotalsOfTheMergedLines)
{
    const auto lines = Lines(
        "{\"input\":\"a\",\"status\":\"recovered\",\"output\":\"o/a\",\"pages\":{\"written\":2,\"complete\":2},\"seconds\":1.5}\n"
        "{\"input\":\"b\",\"status\":\"partial\",\"output\":\"o/b\",\"pages\":{\"written\":3,\"complete\":1,\"substitute_fonts\":2},\"seconds\":0.5}\n"
        "{\"input\":\"c\",\"status\":\"failed\",\"pages\":{\"written\":0},\"seconds\":1}\n"
        "{\"input\":\"a\",\"status\":\"recovered\",\"output\":\"o/a\",\"pages\":{\"written\":2,\"complete\":2},\"seconds\":1.5}\n"
        "{\"input\":\"d\",\"status\":\"exists\",\"existing\":\"o/d\"}\n"
        "{\"input\":\"e\",\"status\":\"someday\"}\n");
    const ReportTotals t = SumReport(MergeReportLines(lines));
    // Five inputs, a to e; the unknown status someday is counted under other.
    EXPECT_EQ(t.files, 5u);
    EXPECT_EQ(t.recovered, 1u);
    EXPECT_EQ(t.partial, 1u);
    EXPECT_EQ(t.failed, 1u);
    EXPECT_EQ(t.exists, 1u);
    EXPECT_EQ(t.other, 1u);
    // written is 2 + 3 + 0 and complete is 2 + 1; d and e have no pages. Seconds are 1.5 + 0.5 +
    // 1, whereas counting the repeated a would give 4.5.
    EXPECT_EQ(t.pages.at("written"), 5);
    EXPECT_EQ(t.pages.at("complete"), 3);
    EXPECT_EQ(t.pages.at("substitute_fonts"), 2);
    EXPECT_DOUBLE_EQ(t.seconds, 3.0);
    // The formatted text has one line per total, with seconds shown to one decimal.
    const std::string text = FormatTotals(t);
    EXPECT_NE(text.find("files: 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pages written: 5\n"), std::string::npos) << text;
    EXPECT_NE(text.find("seconds spent on the files: 3.0\n"), std::string::npos) << text;
}

// The current file has size 100, mtime 5 and hash h1; only t/a and t/c exist.
TEST(Resume, DoneOnlyForTheSameFileWithAResultThatHolds)
{
    const std::set<std::string> present{"t/a", "t/c"};
    auto exists = [&](const std::string& path) { return present.count(path) != 0; };
    const FileIdentity same{100, 5, "h1"};
    struct Case {
        const char* line;
        FileIdentity now;
        bool byHash;
        bool done;
    };
    // A line counts as done only when size and mtime match and the file it names still exists: the
    // output for recovered and partial, the existing file for exists. failed needs no file,
    // stopped is never done, and a line without size and mtime never matches.
    const Case cases[] = {
        {R"({"input":"a","status":"recovered","output":"t/a","size":100,"mtime_ns":5})", same, false, true},
        {R"({"input":"a","status":"partial","output":"t/a","size":100,"mtime_ns":5})", same, false, true},
        // The output was deleted since: repaired again.
        {R"({"input":"a","status":"recovered","output":"t/gone","size":100,"mtime_ns":5})", same, false, false},
        // The input changed since.
        {R"({"input":"a","status":"recovered","output":"t/a","size":101,"mtime_ns":5})", same, false, false},
        {R"({"input":"a","status":"recovered","output":"t/a","size":100,"mtime_ns":6})", same, false, false},
        // A line of another version, without the input's identity.
        {R"({"input":"a","status":"recovered","output":"t/a"})", same, false, false},
        {R"({"input":"a","status":"failed","size":100,"mtime_ns":5})", same, false, true},
        {R"({"input":"a","status":"exists","existing":"t/c","size":100,"mtime_ns":5})", same, false, true},
        {R"({"input":"a","status":"exists","existing":"t/gone","size":100,"mtime_ns":5})", same, false, false},
        {R"({"input":"a","status":"stopped","size":100,"mtime_ns":5})", same, false, false},
        // By hash: the bytes decide, not the size and time.
        {R"({"input":"a","status":"recovered","output":"t/a","size":1,"mtime_ns":1,"sha256":"h1"})", same, true, true},
        {R"({"input":"a","status":"recovered","output":"t/a","size":100,"mtime_ns":5,"sha256":"h2"})", same, true, false},
        {R"({"input":"a","status":"recovered","output":"t/a","size":100,"mtime_ns":5})", same, true, false},
    };
    // Every line must parse, so a false result comes from the resume rule, not from parsing.
    for (const Case& c : cases) {
        ReportLine line;
        std::string error;
        ASSERT_TRUE(ParseReportLine(c.line, line, error)) << c.line;
        EXPECT_EQ(LineMeansDone(line, c.now, c.byHash, exists), c.done) << c.line;
        // ResumeIndex must agree with LineMeansDone for the input it holds and must never count an
        // input it has no line for.
        ResumeIndex index;
        index.Add(line);
        EXPECT_EQ(index.Done("a", c.now, c.byHash, exists), c.done) << c.line;
        EXPECT_FALSE(index.Done("b", c.now, c.byHash, exists));
    }
}

TEST(Sha256, KnownDigests)
{
    // Fixed digests of the empty string, "abc", and a 56-byte message whose padding spills into a
    // second block.
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Fed in uneven pieces across block edges: the same digest.
    const std::string million(1000000, 'a');
    Sha256 pieces;
    // Piece sizes follow step % 131 + 7 (1, 8, 15, ...) so they fall across the 64-byte block
    // edges in many ways; std::min trims the last piece to what is left.
    for (std::size_t at = 0, step = 1; at < million.size(); at += step, step = step % 131 + 7)
        pieces.Add(million.data() + at, std::min(step, million.size() - at));
    EXPECT_EQ(pieces.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace kavero::cli
