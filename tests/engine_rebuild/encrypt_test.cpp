// SPDX-License-Identifier: AGPL-3.0-or-later
// Trailers and the encryption entry of the new trailer.

#include "rebuild_test_support.h"

namespace kavero::test {
namespace {

using namespace std::string_view_literals;
using EncryptTest = RebuildTest;

struct EncryptCase {
    const char* name;
    std::string_view input;
    bool found;
    std::string_view entry;
};

TEST_F(EncryptTest, EntryIsTheRestOfTheEncryptLineAndTheFirstTrailersIdArray)
{
    const EncryptCase cases[] = {
        {"/Encrypt and /ID on lines of their own",
         "trailer\r\n<< /Size 20 /Root 1 0 R\r\n/Encrypt 19 0 R\r\n/ID [<AB><CD>]\r\n>>\r\nstartxref\r\n0\r\n%%EOF\r\n"sv, true,
         "/Encrypt 19 0 R/ID [<AB><CD>]"sv},
        {"several keys on the /Encrypt line are all taken",
         "trailer\n<< /Size 5 /Encrypt 9 0 R /ID [<01><02>] >>\nstartxref\n9\n%%EOF\n"sv, true,
         "/Encrypt 9 0 R /ID [<01><02>] >>/ID [<01><02>]"sv},
        {"only the last trailer names /Encrypt: /ID still comes from the first",
         "trailer\n<< /Size 5 /ID [<AA><BB>] >>\nstartxref\n1\n%%EOF\n"
         "trailer\n<< /Size 6\n/Encrypt 7 0 R\n/ID [<CC><DD>] >>\nstartxref\n2\n%%EOF\n"sv,
         true, "/Encrypt 7 0 R/ID [<AA><BB>]"sv},
        {"a middle trailer is never looked at",
         "trailer\n<< /Size 5 >>\n%%EOF\ntrailer\n<< /Encrypt 3 0 R /ID [<1>] >>\n%%EOF\ntrailer\n<< /Size 7 >>\n%%EOF\n"sv,
         false, ""sv},
        {"no /Encrypt anywhere", "trailer\n<< /Size 5 /ID [<01><02>] >>\nstartxref\n9\n%%EOF\n"sv, false, ""sv},
        {"a trailer on one line is not a trailer line", "trailer << /Encrypt 3 0 R /ID [<1><2>] >>\n"sv, false, ""sv},
        {"'trailer' with a trailing blank is not a trailer line", "trailer \n<< /Encrypt 3 0 R /ID [<1><2>] >>\n"sv, false,
         ""sv},
        {"']' just before /ID: no /ID bytes are taken", "trailer\n<< /Encrypt 4 0 R\n/A []/ID [<1>] >>\n%%EOF\n"sv, true,
         "/Encrypt 4 0 R"sv},
        {"the trailer text ends at startxref: a later /Encrypt is not seen",
         "trailer\n<< /Size 2 >>\nstartxref\n5\n%%EOF\n/Encrypt 8 0 R\n"sv, false, ""sv},
        {"a trailer running to the end of the data", "trailer\n<< /Encrypt 2 0 R /ID [<0A>]"sv, true,
         "/Encrypt 2 0 R /ID [<0A>]/ID [<0A>]"sv},
    };
    for (const EncryptCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPDFRebuildRecCls engine;
        engine.LoadBytes(c.input);
        ASSERT_TRUE(engine.CreateOutput(m_dir / "out.pdf"));
        engine.ScanLoadedBytes();
        engine.BuildEncryptEntry();
        EXPECT_EQ(engine.HasEncryptEntry(), c.found);
        EXPECT_EQ(engine.EncryptEntry(), c.entry);
    }
}

TEST_F(EncryptTest, FirstTrailerWithoutAUsableIdArrayIsMalformed)
{
    const std::string_view inputs[] = {
        "trailer\n<< /Encrypt 4 0 R >>\nstartxref\n1\n%%EOF\n",
        "trailer\n<< /Encrypt 4 0 R /ID [<01><02> >>\nstartxref\n1\n%%EOF\n",
        "trailer\n<< /Size 1 >>\n%%EOF\ntrailer\n<< /Encrypt 4 0 R /ID [<1>] >>\n%%EOF\n",
    };
    for (const std::string_view input : inputs) {
        SCOPED_TRACE(input);
        CPDFRebuildRecCls engine;
        engine.LoadBytes(input);
        ASSERT_TRUE(engine.CreateOutput(m_dir / "out.pdf"));
        engine.ScanLoadedBytes();
        EXPECT_THROW(engine.BuildEncryptEntry(), RebuildTextError);
    }
}

TEST_F(EncryptTest, ReadTrailerReadsThroughTheStartxrefLine)
{
    CPDFRebuildRecCls engine;
    engine.LoadBytes("xx\ntrailer\r\n<< >>\r\nstartxref\r\n12\r\n%%EOF\r\n");
    EXPECT_EQ(engine.ReadTrailer(3), "trailer\r\n<< >>\r\nstartxref\r");
    EXPECT_EQ(engine.ReadTrailer(41), "");
    EXPECT_EQ(engine.ReadTrailer(1000), "");
}

TEST_F(EncryptTest, RebuiltTrailerCarriesTheEntryAfterTheRootLine)
{
    const std::string input = Obj(1, "<< /Type /Page /Parent 2 0 R >>") +
                              "trailer\r\n<< /Size 3\r\n/Encrypt 5 0 R\r\n/ID [<AB><CD>]\r\n>>\r\nstartxref\r\n0\r\n%%EOF\r\n";
    const std::string plain = Obj(1, "<< /Type /Page /Parent 2 0 R >>") + "trailer\r\n<< /Size 3 >>\r\n%%EOF\r\n";
    struct RunCase {
        const char* name;
        const std::string& input;
        std::string_view rootLine;
    };
    const RunCase cases[] = {
        {"with /Encrypt", input, "/Root 11 0 R \r/Encrypt 5 0 R/ID [<AB><CD>]>>\r"sv},
        {"without /Encrypt", plain, "/Root 11 0 R \r>>\r"sv},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(m_dir / "in.pdf", c.input);
        CPDFRebuildRecCls engine;
        ASSERT_TRUE(engine.RebuildPdfFile(m_dir / "in.pdf", m_dir / "out.pdf")) << engine.LastError();
        const std::string output = ReadFile(m_dir / "out.pdf");
        EXPECT_NE(output.find(c.rootLine), std::string::npos);
    }
}

TEST_F(EncryptTest, MalformedTrailerFailsTheRun)
{
    const std::string input =
        Obj(1, "<< /Type /Page /Parent 2 0 R >>") + "trailer\r\n<< /Size 3 /Encrypt 5 0 R >>\r\nstartxref\r\n0\r\n%%EOF\r\n";
    WriteFile(m_dir / "in.pdf", input);
    CPDFRebuildRecCls engine;
    EXPECT_FALSE(engine.RebuildPdfFile(m_dir / "in.pdf", m_dir / "out.pdf"));
    EXPECT_EQ(engine.LastError(), "malformed trailer: /Encrypt without an /ID array");
}

}  // namespace
}  // namespace kavero::test
