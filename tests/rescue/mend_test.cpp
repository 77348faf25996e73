// SPDX-License-Identifier: AGPL-3.0-or-later
// What the rescue writes must read in every reader: object numbers within
// what readers hold, generations as the references give them, page-tree
// nodes whatever form their kids take, and an encrypted file's trailer
// kept. Each file is also checked by qpdf.

#include "rescue/output_index.h"
#include "rescue/rescue.h"
#include "tests/rescue/pdf_fixture.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

#include "engine_input/input_limits.h"
#include "engine_input/pdf_crypt.h"
#include "engine_input/pdf_syntax.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace kavero::test {
namespace {

using rescue::PlanRescue;
using rescue::RescuePlan;

// The catalog every test here shares: object 1, as the trailer EngineFile writes names it, with
// page tree node 2 below it.
const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";

// Keeps the file up to and including the newline before its cross-reference table, so every object
// survives but the table and trailer are lost, as in a file cut before its end. If no table is
// found, npos + 1 wraps to 0 and the result is empty.
std::string CutSource(const std::string& file)
{
    return file.substr(0, file.rfind("\nxref\n") + 1);
}

// The text of object `number` as the last revision of `file` defines it,
// with its generation ("" when no revision does).
std::string Defined(const std::string& file, std::int64_t number, std::int64_t* generation = nullptr)
{
    // A file that fails to load gives "", the same answer as an object no revision defines.
    rescue::OutputIndex index;
    std::string problem;
    if (!index.Load(file, {}, problem)) return {};
    const rescue::StoredObject* object = index.Find(number);
    if (!object) return {};
    // The generation is written only when the object is found, so callers preset a value such as
    // -1 to tell the two cases apart.
    if (generation) *generation = object->generation;
    return std::string(object->value);
}


// qpdf's verdict on the file: it must read without a warning.
void ExpectQpdfReads(const std::string& file, int pages)
{
    std::string output;
    // Checked first, so a missing qpdf fails with this message rather than as a failed check.
    ASSERT_EQ(RunCommand("qpdf --version", output), 0) << "qpdf must be installed for these tests";
    TempDir dir;
    const std::string path = (dir.Path() / "rescued.pdf").string();
    std::ofstream(path, std::ios::binary) << file;
    EXPECT_EQ(RunCommand("qpdf --check '" + path + "'", output), 0) << output;
    // Warnings are looked for in the output as well as in the exit status of --check.
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
    ASSERT_EQ(RunCommand("qpdf --show-npages '" + path + "'", output), 0) << output;
    // --show-npages prints the page count first; stoi reads that leading number.
    EXPECT_EQ(std::stoi(output), pages);
}

// Every cross-reference entry the update writes is 20 bytes long.
void ExpectTableEntriesOf20Bytes(const std::string& update)
{
    // The update's own table is its last one; the search starts from its header line.
    const std::size_t xref = update.rfind("\nxref\n");
    ASSERT_NE(xref, std::string::npos);
    const std::size_t trailer = update.find("trailer", xref);
    ASSERT_NE(trailer, std::string::npos);
    // Skips the six characters of "\nxref\n" to land on the first subsection line.
    std::size_t at = xref + 6;
    while (at < trailer) {
        const std::size_t end = update.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = update.substr(at, end + 1 - at);
        if (line.size() > 18 && (line[18] == 'n' || line[18] == 'f')) {
            EXPECT_EQ(line.size(), 20u) << line;
        }
        // Steps line by line until the trailer keyword, so subsection headers and entries are each
        // looked at once.
        at = end + 1;
    }
}

// The last /Size in the update, or -1 when there is none; for "/Size 8 /Root" stoll reads 8 and
// stops at the space.
std::int64_t TrailerSize(const std::string& update)
{
    const std::size_t size = update.rfind("/Size ");
    return size == std::string::npos ? -1 : std::stoll(update.substr(size + 6));
}

TEST(RescueMendTest, NumbersPastWhatReadersHoldAreNotMendedAndNewObjectsTakeFreeNumbersBelow)
{
    // The highest object number readers hold; the update must neither define nor name anything
    // above it.
    const std::int64_t max = input::kMaxReadableObjectNumber;
    struct Case {
        const char* name;
        std::string page;        // page 3's dictionary; its content selects /F1 and /F2
        std::string lostNumber;  // a number the update must not define ("" for none)
    } cases[] = {
        {"a stray reference to a number past the limit",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [9000000 0 R] "
         "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
         "9000000"},
        {"a lost resources dictionary far past it",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 999999999999 0 R /Contents 4 0 R >>",
         "999999999999"},
        {"a lost object at the limit: new objects go below",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Thumb " + std::to_string(max) +
             " 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
         ""},
    };
    // In every case the content selects /F2, which no resource defines, so the rescue must add a
    // substitute and give it a number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = EngineFile({
            {1, kCatalog},
            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
            {3, c.page},
            {4, Stream("BT /F1 12 Tf 72 700 Td (One) Tj /F2 12 Tf (Two) Tj ET")},
            {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        });
        // The source is the engine's file cut before its table, so only the table and trailer need
        // rebuilding.
        const RescuePlan plan = PlanRescue(file, CutSource(file), true);
        ASSERT_FALSE(plan.update.empty());
        const std::string whole = file + plan.update;
        // /Size is one past the highest number in use, so max + 1 is the most it may be.
        EXPECT_LE(TrailerSize(plan.update), max + 1);
        if (!c.lostNumber.empty()) {
            // The out-of-range number must be neither defined nor referenced, neither as a new
            // object nor in a rewritten reference.
            EXPECT_EQ(plan.update.find(c.lostNumber + " 0 obj"), std::string::npos);
            EXPECT_EQ(plan.update.find(c.lostNumber + " 0 R"), std::string::npos);
        }
        // /F2 gets a substitute under a number below the limit, wherever it is named.
        rescue::ForEachReference(plan.update.substr(0, plan.update.rfind("\nxref\n")), [&](std::int64_t n, std::int64_t) {
            EXPECT_LE(n, max);
        });
        ExpectTableEntriesOf20Bytes(plan.update);
        ExpectQpdfReads(whole, 1);
    }
}

TEST(RescueMendTest, GenerationsAreThoseTheReferencesUse)
{
    // The catalog names the lost font 5 with generation 0 first; the font
    // dictionary that uses it says generation 2. 7 1234567 R names nothing.
    const std::string file = EngineFile({
        {1, "<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 1234567 R] "
            "/Resources << /Font << /F1 5 2 R >> >> /Contents 4 0 R >>"},
        {4, Stream("BT /F1 12 Tf 72 700 Td (One) Tj ET")},
    });
    // Font 5 is named with generation 0 by the catalog and with generation 2 by the page's
    // resources.
    const RescuePlan plan = PlanRescue(file, CutSource(file), true);
    const std::string whole = file + plan.update;
    std::int64_t generation = -1;
    EXPECT_NE(Defined(whole, 5, &generation).find("/Type /Font"), std::string::npos);
    // The substitute font must carry generation 2, the one the page's font resources use.
    EXPECT_EQ(generation, 2);
    // Object 7 is left undefined: the update writes nothing under that number.
    EXPECT_EQ(Defined(whole, 7), "");
    ExpectTableEntriesOf20Bytes(plan.update);
    EXPECT_EQ(plan.account.substituteFonts, 1);
    ExpectQpdfReads(whole, 1);
}

TEST(RescueMendTest, KidsInAnArrayObjectGetTheNewPages)
{
    // The page tree's kids are an indirect array, object 7, and object 6 is content that no page
    // uses, so the rescue makes a page from it.
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids 7 0 R /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
        {4, Stream("0 0 m 100 100 l S")},
        {6, Stream("0 0 m 100 100 l S 1 0 0 RG 10 10 50 50 re f")},
        {7, "[3 0 R]"},
    });
    const RescuePlan plan = PlanRescue(file, CutSource(file), true);
    EXPECT_EQ(plan.account.fromOrphanContent, 1);
    const std::string root = Defined(file + plan.update, 2);
    // The new page is object 8, added after page 3 and written inline in node 2's /Kids, with the
    // count raised to match.
    EXPECT_NE(root.find("/Kids [3 0 R 8 0 R]"), std::string::npos) << root;
    EXPECT_NE(root.find("/Count 2"), std::string::npos) << root;
    ExpectQpdfReads(file + plan.update, 2);
}

TEST(RescueMendTest, WhatTheCutTailRebuildsIsScannedForLostReferences)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> "
            "/Contents 4 0 R >>"},
        {4, Stream("q 100 0 0 100 0 0 cm /Im1 Do Q")},
    });
    // The cut tail holds object 5, an image whose stream stops after 45 bytes although 10 by 10
    // gray at 8 bits needs 100, and whose /Length of 9999 runs past the end of the data.
    const std::string source = file +
                               "5 0 obj\n<< /Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray "
                               "/BitsPerComponent 8 /SMask 12 0 R /Length 9999 >>\nstream\n" +
                               std::string(45, '\x80');
    const RescuePlan plan = PlanRescue(file, source, true);
    const std::string whole = file + plan.update;
    // The image is kept with its /SMask reference to 12, which nothing defines.
    EXPECT_NE(Defined(whole, 5).find("/SMask 12 0 R"), std::string::npos);
    // Object 12 is defined as null, so the reference the rebuilt image holds still resolves.
    EXPECT_EQ(Defined(whole, 12), "null");
    ExpectQpdfReads(whole, 1);
}

TEST(RescueMendTest, TheCutContentIsDecodedWithinTheBudget)
{
    const std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
    });
    // The content stream is cut in the middle of an operand ("20 2"), and its /Length runs past
    // the data.
    const std::string source = file + "4 0 obj\n<< /Length 9999 >>\nstream\n0 0 m 100 100 l S 10 10 50 50 re f 1 0 0 RG 20 2";
    // With the default limits the cut content is decoded, and the notes record what happened to
    // it.
    EXPECT_FALSE(PlanRescue(file, source, true).account.notes.empty());
    // The cut content is kept as a stream object with its own /Length.
    EXPECT_NE(Defined(file + PlanRescue(file, source, true).update, 4).find("/Length"), std::string::npos);
    rescue::RescueLimits none;
    // With both the minimum budget and the ratio at zero nothing may be decoded, so object 4 can
    // only be defined as null.
    none.minDecodedBudget = 0;
    none.maxDecodedRatio = 0;
    EXPECT_EQ(Defined(file + PlanRescue(file, source, true, none).update, 4), "null");
}

TEST(RescueMendTest, AnEncryptedFileThatDoesNotOpenKeepsItsHandlerAndIDInTheUpdate)
{
    // The handler's /O and /U of <00> do not open the file with the empty password.
    std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R] /Contents 4 0 R >>"},
        {4, Stream("0 0 m 100 100 l S")},
        {9, "<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"},
    });
    const std::string id = "/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]";
    // Splices the encryption entries into the trailer: 11 is the length of "/Root 1 0 R", and
    // rfind finds the trailer's copy rather than any in an object.
    file.replace(file.rfind("/Root 1 0 R"), 11, "/Root 1 0 R /Encrypt 9 0 R " + id);
    const RescuePlan plan = PlanRescue(file, CutSource(file), true);
    const std::size_t trailer = plan.update.rfind("trailer");
    ASSERT_NE(trailer, std::string::npos);
    // Only text after the update's last trailer keyword counts, so matches inside objects are
    // ignored.
    EXPECT_NE(plan.update.find("/Encrypt 9 0 R", trailer), std::string::npos);
    EXPECT_NE(plan.update.find(id, trailer), std::string::npos);
    // Its handler's keys do not open it: nothing was read or added, and the notes say so.
    ASSERT_FALSE(plan.account.notes.empty());
    // The reason the handler failed is the last note written.
    EXPECT_NE(plan.account.notes.back().find("does not open with the empty password"), std::string::npos);
}

TEST(RescueMendTest, AnEncryptedFileIsReadDecryptedAndWhatTheRescueWritesIsEncrypted)
{
    // The security handler and /ID of a file qpdf encrypted with AES-256 and
    // the empty user password.
    TempDir dir;
    const std::string plainPath = (dir.Path() / "plain.pdf").string();
    const std::string encryptedPath = (dir.Path() / "encrypted.pdf").string();
    // An unencrypted three-object file for qpdf to encrypt; only its handler dictionary and /ID
    // are used afterwards.
    std::ofstream(plainPath, std::ios::binary) << EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"},
    });
    std::string output;
    ASSERT_EQ(RunCommand("qpdf --object-streams=disable --encrypt '' owner 256 -- '" + plainPath + "' '" + encryptedPath + "'",
                  output),
              0)
        << output;
    std::ifstream in(encryptedPath, std::ios::binary);
    const std::string encrypted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rescue::OutputIndex qpdfFile;
    std::string problem;
    ASSERT_TRUE(qpdfFile.Load(encrypted, {}, problem)) << problem;
    const std::string id(*qpdfFile.Trailer().Find("ID"));
    // The trailer's /Encrypt reference leads to the handler's dictionary in qpdf's file.
    const rescue::StoredObject* handlerObject = qpdfFile.Find(*input::ReadReference(*qpdfFile.Trailer().Find("Encrypt")));
    ASSERT_TRUE(handlerObject);
    const std::string handlerDict(handlerObject->value);
    std::string why;
    const std::optional<input::SecurityHandler> handler =
        input::SecurityHandler::Open(handlerDict, input::FirstIdBytes(id).value_or(""), why);
    ASSERT_TRUE(handler) << why;

    // The engine's file of a cut source: page 3's content (4) and font (5)
    // are lost; the source's cut ended the content, whose data is encrypted.
    std::string file = EngineFile({
        {1, kCatalog},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
            "/Contents 4 0 R >>"},
        {9, handlerDict},
    });
    file.replace(file.rfind("/Root 1 0 R"), 11, "/Root 1 0 R /Encrypt 9 0 R /ID " + id);
    const std::string content = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET 0 0 m 100 100 l S 1 0 0 RG 10 10 50 50 re f";
    // The data is encrypted as object 4, generation 0, the numbers the content is stored under.
    const std::string data = handler->EncryptStream(4, 0, content);
    const std::string source =
        CutSource(file) + "4 0 obj\n<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data.substr(0, 16 * 4);
    const RescuePlan plan = PlanRescue(file, source, true);
    // The page's font /F1 is lost, so it gets a substitute.
    EXPECT_EQ(plan.account.substituteFonts, 1) << plan.account.Summary();
    ASSERT_NE(plan.update.find("4 0 obj"), std::string::npos) << "the cut content is kept";
    // The plain operator text must not appear: the kept content is written encrypted under the
    // file's handler.
    EXPECT_EQ(plan.update.find("(Hello)"), std::string::npos) << "written encrypted";
    const std::string whole = file + plan.update;
    ExpectQpdfReads(whole, 1);
    const std::string wholePath = (dir.Path() / "rescued.pdf").string();
    std::ofstream(wholePath, std::ios::binary) << whole;
    // qpdf --is-encrypted exits with 0 only when the file is encrypted.
    EXPECT_EQ(RunCommand("qpdf --is-encrypted '" + wholePath + "'", output), 0);
    ASSERT_EQ(RunCommand("pdftotext '" + wholePath + "' -", output), 0) << output;
    // pdftotext opens the file with the empty user password and reads the kept text, so the
    // encryption written round-trips.
    EXPECT_NE(output.find("Hello"), std::string::npos) << output;
}

}  // namespace
}  // namespace kavero::test
