// SPDX-License-Identifier: AGPL-3.0-or-later
// The new trailer's /Info, /Encrypt and /ID, taken from the damaged file's
// trailers.

#include "rebuild_test_support.h"

namespace kavero::test {
namespace {

using EncryptTest = RebuildTest;

// Each case rebuilds its input and compares the trailer entries after the /Root line. They always
// come in the order /Info, /Encrypt, /ID, each ending in " \r". In the third case the "%" makes
// object 5 a comment, so /Encrypt names object 6, which holds no encryption dictionary. In the
// newest-trailer case the later trailer gives /Info 7 and /Encrypt, and the older one still
// supplies /ID.
TEST_F(EncryptTest, TrailerKeepsInfoEncryptAndIdOfTheNewestTrailerThatHasThem)
{
    const std::string page = Obj(1, "<< /Type /Page /Parent 2 0 R >>");
    const std::string encryption = Obj(5, "<< /Filter /Standard /V 2 /R 3 /O <01> /U <02> /P -4 >>");
    const std::string info = Obj(6, "<< /Producer (test) >>");
    struct Case {
        const char* name;
        std::string input;
        std::string entries;  // between the /Root line and ">>"
    };
    const Case cases[] = {
        {"an encryption dictionary, its /ID and /Info",
         page + encryption + info + "trailer\r\n<< /Size 7 /Info 6 0 R\r\n/Encrypt 5 0 R\r\n/ID [<AB><CD>]\r\n>>\r\n",
         "/Info 6 0 R \r/Encrypt 5 0 R \r/ID [<AB><CD>] \r"},
        {"/Encrypt without /ID no longer fails the run", page + encryption + "trailer\n<< /Encrypt 5 0 R >>\n",
         "/Encrypt 5 0 R \r"},
        {"/Encrypt naming an object that is no encryption dictionary is left out",
         page + info + "%5 0 obj << /Filter /Standard /V 2 >> endobj\ntrailer\n<< /Encrypt 6 0 R /ID [<01><02>] >>\n",
         "/ID [<01><02>] \r"},
        {"/Encrypt and /Info naming objects that were not written are left out",
         page + "trailer\n<< /Info 6 0 R /Encrypt 5 0 R >>\n", ""},
        {"the newest trailer wins; older ones fill what it lacks",
         page + encryption + info + Obj(7, "<< /Producer (new) >>") + "trailer\n<< /Info 6 0 R /ID [<01>] >>\n" +
             "trailer\n<< /Info 7 0 R /Encrypt 5 0 R >>\n",
         "/Info 7 0 R \r/Encrypt 5 0 R \r/ID [<01>] \r"},
        {"no trailer", page, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(m_dir / "in.pdf", c.input);
        CPDFRebuildRecCls engine;
        ASSERT_TRUE(engine.RebuildPdfFile(m_dir / "in.pdf", m_dir / "out.pdf")) << engine.LastError();
        const std::string output = ReadFile(m_dir / "out.pdf");
        const std::size_t root = output.find("\r/Root ");
        ASSERT_NE(root, std::string::npos);
        // Adding 6 skips the " 0 R \r" that ends the /Root line, so the compared text starts at
        // the next entry.
        const std::size_t line = output.find(" 0 R \r", root) + 6;
        EXPECT_EQ(output.substr(line, output.find(">>\rstartxref", line) - line), c.entries);
    }
}

TEST_F(EncryptTest, ReadTrailerReadsThroughTheStartxrefLine)
{
    CPDFRebuildRecCls engine;
    engine.LoadBytes("xx\ntrailer\r\n<< >>\r\nstartxref\r\n12\r\n%%EOF\r\n");
    // Offset 3 is where "trailer" starts, after "xx\n". The result runs through the CR ending the
    // startxref line but leaves out its LF.
    EXPECT_EQ(engine.ReadTrailer(3), "trailer\r\n<< >>\r\nstartxref\r");
    // 41 is the input's exact length, so, like an offset past it, it yields nothing.
    EXPECT_EQ(engine.ReadTrailer(41), "");
    EXPECT_EQ(engine.ReadTrailer(1000), "");
}

}  // namespace
}  // namespace kavero::test
