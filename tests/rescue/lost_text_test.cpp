// SPDX-License-Identifier: AGPL-3.0-or-later
// Lost fonts whose text comes back: files cut the way browsers and office
// suites write them (every font at the end), rescued, then read back with
// pdftotext: the source's words come back, and no wrong word is drawn.
#include "rescue/codes/installed_fonts.h"
#include "rescue/output_index.h"
#include "rescue/rescue.h"
#include "tests/rescue/pdf_fixture.h"
#include "tests/support/temp_dir.h"

#include "engine_input/pdf_crypt.h"
#include "engine_input/pdf_syntax.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

namespace kavero::test {
namespace {

using rescue::PlanRescue;
using rescue::RescuePlan;

// Four paragraphs of plain English, enough for the decider to judge.
const std::vector<std::string> kLines = {
    "The committee met on Tuesday to discuss the annual report and the",
    "budget for the coming year. Several members asked about the new",
    "building and when the work would be finished. The chairman said that",
    "the plans were ready and that the first stage would start in spring.",
    "Everyone agreed that the library needs more space for books and for",
    "the children who come there after school to read and to do their work.",
    "The next meeting will be held at the town hall on the first Monday of",
    "the month, and all residents are welcome to attend and to speak.",
};

std::string Hex(std::uint32_t code, int bytes)
{
    char text[8];
    std::snprintf(text, sizeof text, bytes == 2 ? "%04X" : "%02X", code);
    return text;
}

// A page's content showing each line with the codes `encode` gives, one
// text line per Td, as the writers do.
template <typename Encode>
std::string Content(Encode encode, int bytes)
{
    std::string content = "BT /F1 11 Tf 72 740 Td\n";
    for (const std::string& line : kLines) {
        content += "<";
        for (const char c : line) content += Hex(encode(static_cast<unsigned char>(c)), bytes);
        content += "> Tj 0 -14 Td\n";
    }
    return content + "ET\n";
}

// The cut file: pages and content survive, font 5 (its dictionary, written
// at the end) is lost; the engine's output is the same objects.
std::string CutFile(const std::string& content)
{
    return EngineFile({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
        {4, Stream(content)},
    });
}

int RunCommand(const std::string& command, std::string& output)
{
    output.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
    if (!pipe) return -1;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0) output.append(buffer.data(), n);
    const int status = pclose(pipe.release());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Words of two or more ASCII letters, as a multiset.
std::multiset<std::string> Words(const std::string& text)
{
    std::multiset<std::string> words;
    std::string word;
    for (const char c : text + " ") {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            word += c;
            continue;
        }
        if (word.size() >= 2) words.insert(word);
        word.clear();
    }
    return words;
}

std::multiset<std::string> SourceWords()
{
    std::string all;
    for (const std::string& line : kLines) all += line + "\n";
    return Words(all);
}

// The rescued file's text, as pdftotext reads it.
std::string TextOf(const std::string& file, const RescuePlan& plan)
{
    TempDir dir;
    const std::filesystem::path path = dir.Path() / "out.pdf";
    WriteFile(path, file + plan.update);
    std::string text;
    EXPECT_EQ(RunCommand("pdftotext -enc UTF-8 '" + path.string() + "' -", text), 0) << "pdftotext must be installed";
    return text;
}

// Installed Liberation Sans: glyph numbers by character (its cmap turned
// around), as Chromium keeps them when it subsets.
std::map<char32_t, std::uint32_t> LiberationSansGlyphs()
{
    std::map<char32_t, std::uint32_t> glyphs;
    for (const char* path : {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                             "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"}) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        std::stringstream bytes;
        bytes << in.rdbuf();
        for (const codes::GlyphOrder& order : codes::ReadGlyphOrders(bytes.str(), "LiberationSans-Regular.ttf"))
            for (const auto& [glyph, c] : order.unicode)
                if (!glyphs.count(c) || glyphs[c] > glyph) glyphs[c] = glyph;
        if (!glyphs.empty()) break;
    }
    return glyphs;
}

TEST(LostTextTest, ChromiumGlyphNumbersOfAnInstalledFontReadBack)
{
    const std::map<char32_t, std::uint32_t> glyphs = LiberationSansGlyphs();
    if (glyphs.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const std::string file = CutFile(Content([&](unsigned char c) { return glyphs.at(c); }, 2));
    const RescuePlan plan =
        PlanRescue(file, file + "5 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAA+LiberationSans", true);
    EXPECT_EQ(plan.account.decipheredFonts, 1) << plan.account.Summary();
    EXPECT_EQ(plan.account.textLost, 0);
    EXPECT_EQ(plan.account.lostResources, 0);
    EXPECT_EQ(plan.account.pages.at(0).Has(rescue::PageKind::DecipheredFonts), true);
    EXPECT_EQ(Words(TextOf(file, plan)), SourceWords());
}

TEST(LostTextTest, FontsPastTheLimitKeepWhatTheyHadAndANoteSaysSo)
{
    const std::map<char32_t, std::uint32_t> glyphs = LiberationSansGlyphs();
    if (glyphs.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const std::string file = CutFile(Content([&](unsigned char c) { return glyphs.at(c); }, 2));
    rescue::RescueLimits limits;
    limits.maxFontsDecided = 0;
    const RescuePlan plan = PlanRescue(
        file, file + "5 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAA+LiberationSans", true, limits);
    EXPECT_EQ(plan.account.decipheredFonts, 0) << plan.account.Summary();
    EXPECT_EQ(plan.account.lostResources, 1);
    ASSERT_FALSE(plan.account.notes.empty());
    bool said = false;
    for (const std::string& note : plan.account.notes) said = said || note.find("past the number") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST(LostTextTest, AnEncryptedFileGetsItsLearntFontEncrypted)
{
    // The same glyph numbers in a file qpdf encrypted (AES-256, empty user
    // password): the font's streams and strings are written encrypted, and
    // the file reads back with the source's words.
    const std::map<char32_t, std::uint32_t> glyphs = LiberationSansGlyphs();
    if (glyphs.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    TempDir dir;
    const std::string plainPath = (dir.Path() / "plain.pdf").string();
    const std::string encryptedPath = (dir.Path() / "encrypted.pdf").string();
    std::ofstream(plainPath, std::ios::binary) << EngineFile({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
    });
    std::string output;
    ASSERT_EQ(RunCommand("qpdf --object-streams=disable --encrypt '' owner 256 -- '" + plainPath + "' '" +
                             encryptedPath + "'",
                         output),
              0)
        << "qpdf must be installed";
    std::ifstream in(encryptedPath, std::ios::binary);
    const std::string encrypted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rescue::OutputIndex qpdfFile;
    std::string problem;
    ASSERT_TRUE(qpdfFile.Load(encrypted, {}, problem)) << problem;
    const std::string id(*qpdfFile.Trailer().Find("ID"));
    const rescue::StoredObject* handlerObject = qpdfFile.Find(*input::ReadReference(*qpdfFile.Trailer().Find("Encrypt")));
    ASSERT_TRUE(handlerObject);
    const std::string handlerDict(handlerObject->value);
    std::string why;
    const std::optional<input::SecurityHandler> handler =
        input::SecurityHandler::Open(handlerDict, input::FirstIdBytes(id).value_or(""), why);
    ASSERT_TRUE(handler) << why;

    const std::string content = Content([&](unsigned char c) { return glyphs.at(c); }, 2);
    const std::string data = handler->EncryptStream(4, 0, content);
    std::string file = EngineFile({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>"},
        {4, "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream"},
        {9, handlerDict},
    });
    file.replace(file.rfind("/Root 1 0 R"), 11, "/Root 1 0 R /Encrypt 9 0 R /ID " + id);
    const RescuePlan plan =
        PlanRescue(file, file + "5 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /AAAAAA+LiberationSans", true);
    EXPECT_EQ(plan.account.decipheredFonts, 1) << plan.account.Summary();
    EXPECT_EQ(plan.update.find("(Adobe)"), std::string::npos) << "strings written encrypted";
    EXPECT_EQ(plan.update.find("begincmap"), std::string::npos) << "streams written encrypted";
    const std::string rescuedPath = (dir.Path() / "rescued.pdf").string();
    std::ofstream(rescuedPath, std::ios::binary) << file + plan.update;
    EXPECT_EQ(RunCommand("qpdf --check '" + rescuedPath + "'", output), 0) << output;
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    EXPECT_EQ(Words(TextOf(file, plan)), SourceWords());
}

TEST(LostTextTest, APageFromOrphanContentLearnsItsFontsByName)
{
    // The page object and its resources are lost too (LibreOffice and
    // WeasyPrint write them at the end): the content becomes a page whose
    // font is known only by the name it selects, and its codes are learnt.
    const std::map<char32_t, std::uint32_t> glyphs = LiberationSansGlyphs();
    if (glyphs.empty()) GTEST_SKIP() << "Liberation Sans is not installed";
    const std::string file = EngineFile({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F9 5 0 R >> >> /Contents 4 0 R >>"},
        {4, Stream("BT /F9 12 Tf 72 700 Td (Committee) Tj ET")},
        {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {6, Stream(Content([&](unsigned char c) { return glyphs.at(c); }, 2))},
    });
    const RescuePlan plan = PlanRescue(file, file.substr(0, file.rfind("xref\n")), true);
    EXPECT_EQ(plan.account.fromOrphanContent, 1) << plan.account.Summary();
    EXPECT_EQ(plan.account.decipheredFonts, 1);
    EXPECT_EQ(plan.account.lostResources, 0);
    std::multiset<std::string> expected = SourceWords();
    expected.insert("Committee");
    EXPECT_EQ(Words(TextOf(file, plan)), expected);
}

TEST(LostTextTest, CodesInOrderOfFirstUseDrawNoWrongLetters)
{
    // LibreOffice's simple TrueType subsets: codes 1, 2, 3... in the order
    // characters first appear. WinAnsi would read them as nothing or as
    // rubbish: the text comes back solved, or as boxes, never wrong.
    std::map<unsigned char, std::uint32_t> order;
    const std::string content = Content(
        [&](unsigned char c) {
            return order.emplace(c, static_cast<std::uint32_t>(order.size() + 1)).first->second;
        },
        1);
    const std::string file = CutFile(content);
    const RescuePlan plan =
        PlanRescue(file, file + "5 0 obj\n<< /Type /Font /Subtype /TrueType /BaseFont /BAAAAA+LiberationSerif", true);
    EXPECT_EQ(plan.account.decipheredFonts + plan.account.textLost, 1) << plan.account.Summary();
    EXPECT_EQ(plan.account.substituteFonts, 0);
    const std::multiset<std::string> source = SourceWords();
    for (const std::string& word : Words(TextOf(file, plan))) EXPECT_TRUE(source.count(word)) << "a wrong word: " << word;
}

TEST(LostTextTest, RandomCodesAreBoxesAndNoLetters)
{
    // Codes that read as no language: two-byte ones (today drawn as
    // nothing), and one-byte control codes (no standard encoding has a
    // letter there). Both draw the box font, counted as text lost.
    std::mt19937 random(7);
    const struct {
        const char* name;
        int bytes;
        std::uint32_t lowest, count;
        const char* subtype;
    } cases[] = {
        {"two-byte glyph numbers", 2, 1, 2000, "Type0"},
        {"one-byte control codes", 1, 1, 31, "TrueType"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uniform_int_distribution<std::uint32_t> code(c.lowest, c.lowest + c.count - 1);
        const std::string file = CutFile(Content([&](unsigned char) { return code(random); }, c.bytes));
        const RescuePlan plan = PlanRescue(
            file, file + "5 0 obj\n<< /Type /Font /Subtype /" + c.subtype + " /BaseFont /CAAAAA+Arial", true);
        EXPECT_EQ(plan.account.textLost, 1) << plan.account.Summary();
        EXPECT_EQ(plan.account.decipheredFonts, 0);
        EXPECT_EQ(plan.account.substituteFonts, 0);
        const std::string boxes = c.bytes == 2 ? "5 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /KaveroTextBoxes"
                                               : "5 0 obj\n<< /Type /Font /Subtype /Type3";
        EXPECT_NE(plan.update.find(boxes), std::string::npos) << plan.update.substr(0, 600);
        EXPECT_EQ(plan.update.find("/Helvetica"), std::string::npos);
        EXPECT_TRUE(Words(TextOf(file, plan)).empty());
    }
}

TEST(LostTextTest, TooLittleTextKeepsTheSubstitute)
{
    // A few words decide nothing: a one-byte font keeps the standard
    // substitute with WinAnsi, as before.
    const std::string file = CutFile("BT /F1 12 Tf 72 700 Td (Hello world) Tj ET");
    const RescuePlan plan = PlanRescue(file, file + "5 0 obj\n<< /Type /Font /Subtype /TrueType /BaseFont /Arial", true);
    EXPECT_EQ(plan.account.substituteFonts, 1) << plan.account.Summary();
    EXPECT_EQ(plan.account.decipheredFonts + plan.account.textLost, 0);
    EXPECT_NE(plan.update.find("/BaseFont /Helvetica /Encoding /WinAnsiEncoding"), std::string::npos);
}

}  // namespace
}  // namespace kavero::test
