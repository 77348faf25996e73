// SPDX-License-Identifier: AGPL-3.0-or-later
// Both recovery modes on what the input layer and the page-tree mends are
// for: files with object streams, incremental updates of them, inherited
// page attributes, a stream whose "endobj" is missing, pages out of file
// order. Each output is checked by qpdf, a strict reader, where it is
// installed.

#include "engine_rebuild/rebuild_engine.h"
#include "engine_scan/scan_engine.h"
#include "rescue/rescue.h"
#include "platform/run_state.h"
#include "tests/engine_input/objstm_builder.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>


namespace kavero::test {
namespace {

// Runs "command -v qpdf" through the shell; exit status 0 means qpdf is on the PATH. Each test
// that uses it still runs its own string checks when qpdf is missing and only skips the
// strict-reader part.
bool HaveQpdf()
{
    std::string out;
    return RunCommand("command -v qpdf", out) == 0;
}

// The helpers depend on call order. Repair writes in.pdf, standard.pdf and advanced.pdf into the
// one temp dir. CheckedPages, ShownPages and Drawn then read "<mode>.pdf" by name, so they only
// see what the latest Repair (or a test's own WriteFile) left there.
class BothModesTest : public ::testing::Test {
protected:
    // The running flag is raised before each test and cleared after it, so no test leaves it set
    // for the next one.
    void SetUp() override { RunState().m_nProcessRunning = 1; }
    void TearDown() override { RunState().m_nProcessRunning = 0; }

    // Both modes' outputs, standard first; "" for a failed run.
    std::pair<std::string, std::string> Repair(const std::string& file)
    {
        // Every case reuses in.pdf and the two output names, so each Repair overwrites the files
        // of the case before it.
        const auto in = dir.Path() / "in.pdf";
        WriteFile(in, file);
        std::pair<std::string, std::string> out;
        COrvelAdvanceModeRecCls scan;
        // The scan engine's output is the "standard" one. Its repair runs only after a successful
        // scan, because && stops at a failed ScanPdfFile and leaves out.first empty. RepairPdfFile
        // takes the output path first and the source second.
        if (scan.ScanPdfFile(in) && scan.RepairPdfFile(dir.Path() / "standard.pdf", in))
            out.first = ReadFile(dir.Path() / "standard.pdf");
        CPDFRebuildRecCls rebuild;
        // The rebuild engine runs whatever the scan engine did, and takes its paths the other way
        // round: source first, output second. Its output is the "advanced" one.
        if (rebuild.RebuildPdfFile(in, dir.Path() / "advanced.pdf")) out.second = ReadFile(dir.Path() / "advanced.pdf");
        return out;
    }

    // qpdf's list of pages ("3 0 R" per page) after checking the file
    // without repairing it.
    std::string CheckedPages(const std::string& mode)
    {
        // The path goes to the shell inside single quotes, so spaces in the temp dir do not split
        // it.
        const std::string path = (dir.Path() / (mode + ".pdf")).string();
        std::string report;
        // qpdf must exit with 0. A report that mentions "reconstruct" means qpdf had to rebuild
        // the cross-reference table instead of using the one written, so that counts as a failure
        // even when the exit status is 0.
        EXPECT_EQ(RunCommand("qpdf --check '" + path + "'", report), 0) << mode << ":\n" << report;
        EXPECT_EQ(report.find("reconstruct"), std::string::npos) << mode << ":\n" << report;
        // The page list comes from a second qpdf run, so a file that fails the check still yields
        // its pages for the comparison.
        return ShownPages(mode);
    }

    // What pdftotext reads of a mode's output, its messages included.
    std::string Drawn(const std::string& mode)
    {
        std::string drawn;
        // Standard error is merged into the text, so pdftotext's warnings and errors land in the
        // same string. Callers search it for drawn words and for "Error". The exit status is
        // ignored.
        RunCommand("pdftotext '" + (dir.Path() / (mode + ".pdf")).string() + "' - 2>&1", drawn);
        return drawn;
    }

    // qpdf's list of pages, without the check.
    std::string ShownPages(const std::string& mode)
    {
        const std::string path = (dir.Path() / (mode + ".pdf")).string();
        std::string report;
        // The exit status is ignored. If qpdf fails or prints no "page " lines, the loop finds
        // nothing and the result is "".
        RunCommand("qpdf --show-pages '" + path + "'", report);
        std::string pages;
        std::size_t at = 0;
        // Each "page " is followed by the text after the next ": " up to the line end. For
        // example, "page 1: 3 0 R\npage 2: 4 0 R\n" becomes "3 0 R;4 0 R;". Lines without "page "
        // (such as content references) are passed over.
        while ((at = report.find("page ", at)) != std::string::npos) {
            const std::size_t colon = report.find(": ", at);
            // If the last line has no line end, end is npos and substr takes the rest of the
            // report. Setting at to npos then ends the loop, because find from npos returns npos.
            const std::size_t end = report.find('\n', colon);
            pages += report.substr(colon + 2, end - colon - 2) + ";";
            at = end;
        }
        return pages;
    }

    // One temp dir per test instance. Every file a test writes or reads lives in it.
    TempDir dir;
};

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. For example, ReplaceAll(head, "3 0 R", "12345 0 R") rewrites the tree's
// single kid reference once.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// The catalog every hand-built file shares; it names object 2 as the page tree.
const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
// /Length 8 covers the seven bytes "BT ET q" plus the line end after them, so the stated length
// ends right at "endstream".
const std::string kContents = "<< /Length 8 >>\nstream\nBT ET q\nendstream";

TEST_F(BothModesTest, ModernFilesGiveTheirPagesInBothModes)
{
    // A row per file. present strings must appear in both engines' outputs and absent strings in
    // neither. pages is compared with qpdf's page list only when qpdf is installed.
    struct Case {
        const char* name;
        std::string file;
        std::string pages;                   // qpdf's page list
        std::vector<std::string> present;    // in both outputs
        std::vector<std::string> absent;     // in neither
    } cases[] = {
        {"catalog, tree and page in an object stream, trailer in the xref stream",
         ObjStmPdf()
             .Classic(4, kContents)
             .ObjectStream(5, {{1, kCatalog},
                               {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"}})
             .XrefStream(6, "/Root 1 0 R")
             .Finish(),
         "3 0 R;",
         {"/Contents 4 0 R  /MediaBox [0 0 612 792]>>"},
         {"/ObjStm", "/XRef"}},
        {"an update that redefines a compressed page",
         ObjStmPdf()
             .Classic(4, kContents)
             .ObjectStream(5, {{1, kCatalog},
                               {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                               {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Old true >>"}})
             .XrefStream(6, "/Root 1 0 R")
             .Classic(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /New true >>")
             .XrefStream(7, "/Root 1 0 R /Prev 116")
             .Finish(),
         "3 0 R;",
         {"/New true"},
         {"/Old true"}},
        {"a page that inherits from its grandparent and its parent",
         ObjStmPdf()
             .Classic(1, kCatalog)
             .Classic(2, "<< /Type /Pages /Kids [10 0 R] /Count 1 /Resources 9 0 R /MediaBox [0 0 612 792] >>")
             .Classic(10, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 /Rotate 90 >>")
             .Classic(3, "<< /Type /Page /Parent 10 0 R /MediaBox [0 0 100 100] /Contents 4 0 R >>")
             .Classic(4, kContents)
             .Classic(9, "<< /ProcSet [/PDF] >>")
             .Raw("trailer\n<< /Root 1 0 R >>\n")
             .Finish(),
         "3 0 R;",
         {"/MediaBox [0 0 100 100] /Contents 4 0 R  /Resources 9 0 R/Rotate 90>>"},
         {"/MediaBox [0 0 612 792]/"}},
        {"a stream whose endobj is missing before the next object",
         ObjStmPdf()
             .Classic(1, kCatalog)
             .Classic(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>")
             .Raw("4 0 obj\n" + kContents + "\n")
             .Classic(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>")
             .Raw("trailer\n<< /Root 1 0 R >>\n")
             .Finish(),
         "3 0 R;",
         {"4 0 obj\n" + kContents},
         {}},
        {"pages in another order than the tree's",
         ObjStmPdf()
             .Classic(1, kCatalog)
             .Classic(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>")
             .Classic(5, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>")
             .Classic(3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>")
             .Classic(4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>")
             .Classic(6, kContents)
             .Raw("trailer\n<< /Root 1 0 R >>\n")
             .Finish(),
         "3 0 R;4 0 R;5 0 R;",
         {},
         {}},
    };
    // qpdf is looked up once, before the cases; the substring checks below run whether it is
    // installed or not.
    const bool qpdf = HaveQpdf();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [standard, advanced] = Repair(c.file);
        // An ASSERT inside the loop ends the whole test at the first case where a mode fails, so
        // later cases are not run.
        ASSERT_FALSE(standard.empty()) << "standard mode failed";
        ASSERT_FALSE(advanced.empty()) << "advanced mode failed";
        for (const std::string& text : c.present) {
            EXPECT_NE(standard.find(text), std::string::npos) << "standard: " << text << "\n" << standard;
            EXPECT_NE(advanced.find(text), std::string::npos) << "advanced: " << text << "\n" << advanced;
        }
        for (const std::string& text : c.absent) {
            EXPECT_EQ(standard.find(text), std::string::npos) << "standard: " << text;
            EXPECT_EQ(advanced.find(text), std::string::npos) << "advanced: " << text;
        }
        // Without qpdf, the loop moves on once the substring checks are done. The skip at the end
        // still marks the test, so a missing strict reader is visible in the results.
        if (!qpdf) continue;
        EXPECT_EQ(CheckedPages("standard"), c.pages);
        EXPECT_EQ(CheckedPages("advanced"), c.pages);
    }
    if (!qpdf) GTEST_SKIP() << "qpdf is not installed: outputs not read by a strict reader";
}

TEST_F(BothModesTest, ALostLineEndCostsNoIntactObjectAndMixedTreesKeepEveryPage)
{
    // The only page sits after a line whose end was lost or flipped, gluing
    // "endobj" to its header; a tree whose /Kids mix pages and nodes (as
    // dvipdfmx writes it); a header whose number a flipped byte took past
    // what readers hold.
    const std::string head = "%PDF-1.4\n1 0 obj\n" + kCatalog + "\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 "
                             "/MediaBox [0 0 612 792] >>\nendobj";
    // The page text starts at " 0 obj", so each case puts its own number and separator in front: a
    // blank, a flipped byte, nothing, or a line end.
    const std::string page = " 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\n4 0 obj\n" + kContents +
                             "\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    const std::string bigPage = " 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\n4 0 obj\n" +
                                kContents + "\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    // strict false switches the comparison from CheckedPages to ShownPages. In those cases the
    // damaged object is kept, so qpdf --check would warn even though the pages are right.
    struct Case {
        const char* name;
        std::string file;
        std::string pages;
        // qpdf --check reads every object: a damaged one that is kept (and
        // that the source holds too) makes it warn.
        bool strict = true;
    } cases[] = {
        {"endobj and the page's header share a line", head + " 3" + page, "3 0 R;"},
        {"a flipped line end between them", head + "\xE3" "3" + page, "3 0 R;"},
        {"a lost line end between them", head + "3" + page, "3 0 R;"},
        {"a five-digit number", ReplaceAll(head, "3 0 R", "12345 0 R") + " 12345" + bigPage, "12345 0 R;"},
        {"a root whose kids are a page and a node of two pages",
         "%PDF-1.4\n1 0 obj\n" + kCatalog +
             "\nendobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>\nendobj\n"
             "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\n4 0 obj\n" +
             kContents +
             "\nendobj\n5 0 obj\n<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 >>\nendobj\n"
             "6 0 obj\n<< /Type /Page /Parent 5 0 R /Contents 4 0 R >>\nendobj\n"
             "7 0 obj\n<< /Type /Page /Parent 5 0 R /Contents 4 0 R >>\nendobj\n"
             "trailer\n<< /Root 1 0 R >>\n%%EOF\n",
         "3 0 R;6 0 R;7 0 R;"},
        {"a page object that is no dictionary is no kid",
         head + "\n3" + page.substr(0, page.find("trailer")) +
             "5 0 obj\n<$ /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n",
         "3 0 R;", false},
        {"a page whose dictionary holds a value where a key stands is no kid",
         head + "\n3" + page.substr(0, page.find("trailer")) +
             "5 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R /9e /j R >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n",
         "3 0 R;", false},
        {"an object of two dictionaries is no kid",
         head + "\n3" + page.substr(0, page.find("trailer")) +
             "5 0 obj\n<< /Font 6 0 R >>\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n",
         "3 0 R;", false},
        {"a damaged header gets no table entry",
         head + "\n3" + page.substr(0, page.find("trailer")) + "6\xFA" "7 0 obj\n<< /Damaged true >>\nendobj\n",
         "3 0 R;", false},
        {"a header number past what readers hold",
         head + "\n3" + page + "176504928 0 obj\n<< /Junk true >>\nendobj\n", "3 0 R;"},
    };
    const bool qpdf = HaveQpdf();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [standard, advanced] = Repair(c.file);
        ASSERT_FALSE(standard.empty()) << "standard mode failed";
        ASSERT_FALSE(advanced.empty()) << "advanced mode failed";
        for (const std::string* out : {&standard, &advanced}) {
            // "/Contents 4 0 R" is in the page dictionary, so finding it shows the page survived
            // whatever damage sits before its header.
            EXPECT_NE(out->find("/Contents 4 0 R"), std::string::npos) << *out;
            // Neither the header with the oversized number nor its /Junk dictionary may reach
            // either output.
            EXPECT_EQ(out->find("176504928"), std::string::npos);
            EXPECT_EQ(out->find("/Junk"), std::string::npos);
        }
        for (const std::string* out : {&standard, &advanced}) {
            // No entry of the table points at a damaged header.
            const std::size_t damaged = out->find("6\xFA" "7 0 obj");
            if (damaged == std::string::npos) continue;
            char entry[32];
            std::snprintf(entry, sizeof entry, "%010zu 00000 n", damaged);
            EXPECT_EQ(out->find(entry, out->rfind("xref")), std::string::npos);
        }
        if (!qpdf) continue;
        // The page list must match in both modes; strict cases also require that qpdf finds
        // nothing to reconstruct.
        EXPECT_EQ(c.strict ? CheckedPages("standard") : ShownPages("standard"), c.pages);
        EXPECT_EQ(c.strict ? CheckedPages("advanced") : ShownPages("advanced"), c.pages);
    }
    if (!qpdf) GTEST_SKIP() << "qpdf is not installed: outputs not read by a strict reader";
}

TEST_F(BothModesTest, TheNewCatalogKeepsTheDocumentsOutlineNamesFormsAndViewerSettings)
{
    // Two catalogs: the newest trailer names the second. Its /PageLabels
    // names an object that is lost, so that entry alone is left out. (The
    // old catalogs are still copied under their own numbers.)
    const std::string file =
        ObjStmPdf()
            .Classic(1, "<< /Type /Catalog /Pages 2 0 R /PageMode /UseThumbs >>")
            .Classic(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>")
            .Classic(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Annots [7 0 R] >>")
            .Classic(4, kContents)
            .Classic(5, "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>")
            .Classic(6, "<< /Title (One) /Parent 5 0 R /Dest [3 0 R /Fit] >>")
            .Classic(7, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [0 0 10 10] /P 3 0 R >>")
            .Classic(8, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /PageMode /UseOutlines "
                        "/AcroForm << /Fields [7 0 R] >> /PageLabels 9 0 R /Lang (en) >>")
            .Raw("trailer\n<< /Root 8 0 R >>\n")
            .Finish();
    // The newest trailer names catalog 8, so its outline, page mode, form and language must reach
    // the new catalog. Catalog 1's /PageMode /UseThumbs must not.
    const auto [standard, advanced] = Repair(file);
    ASSERT_FALSE(standard.empty());
    ASSERT_FALSE(advanced.empty());
    // /PageLabels is absent between /AcroForm and /Lang because object 9 is never defined. The
    // engines write entries with no blanks between name and value, which is why the expected text
    // is packed.
    const std::string kept = "/Outlines 5 0 R/PageMode/UseOutlines/AcroForm<< /Fields [7 0 R] >>/Lang(en)>>";
    EXPECT_NE(standard.find("<</Type/Catalog/Pages 2 0 R" + kept), std::string::npos) << standard;
    // The rebuild engine's catalog has a carriage return after /Pages, so its expected text starts
    // there instead of at the catalog's type.
    EXPECT_NE(advanced.find("/Pages 2 0 R\r" + kept), std::string::npos) << advanced;
    if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed: outputs not read by a strict reader";
    for (const char* mode : {"standard", "advanced"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(CheckedPages(mode), "3 0 R;");
        std::string json;
        // Only the outline and form keys of qpdf's JSON are printed. A "title" of "One" and a
        // field "fullname" of "name" show that both structures are reachable through the new
        // catalog.
        RunCommand("qpdf --json --json-key=outlines --json-key=acroform '" + (dir.Path() / (std::string(mode) + ".pdf")).string() + "'", json);
        EXPECT_NE(json.find("\"title\": \"One\""), std::string::npos) << json;
        EXPECT_NE(json.find("\"fullname\": \"name\""), std::string::npos) << json;
    }
}

TEST_F(BothModesTest, ACatalogDefinedAgainGivesTheNewestEntriesInBothModes)
{
    // An update defines the catalog again under its number, with an outline
    // and other metadata: both modes keep the newest catalog's entries.
    const std::string file =
        ObjStmPdf()
            .Classic(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 9 0 R /PageMode /UseThumbs >>")
            .Classic(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>")
            .Classic(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>")
            .Classic(4, kContents)
            .Classic(5, "<< /Type /Outlines /First 6 0 R /Last 6 0 R /Count 1 >>")
            .Classic(6, "<< /Title (One) /Parent 5 0 R /Dest [3 0 R /Fit] >>")
            .Classic(9, "<< /Length 0 /Type /Metadata /Subtype /XML >>\nstream\n\nendstream")
            .Classic(10, "<< /Length 0 /Type /Metadata /Subtype /XML >>\nstream\n\nendstream")
            .Raw("trailer\n<< /Root 1 0 R >>\n")
            .Classic(1, "<< /Type /Catalog /Pages 2 0 R /Outlines 5 0 R /Metadata 10 0 R /PageMode /UseOutlines "
                        "/Lang (en) >>")
            .Raw("trailer\n<< /Root 1 0 R >>\n")
            .Finish();
    const auto [standard, advanced] = Repair(file);
    ASSERT_FALSE(standard.empty());
    ASSERT_FALSE(advanced.empty());
    // The second definition of object 1 wins: /Metadata 10 0 R replaces 9 0 R, and /PageMode
    // /UseOutlines replaces /UseThumbs.
    const std::string kept = "/Outlines 5 0 R/Metadata 10 0 R/PageMode/UseOutlines/Lang(en)>>";
    EXPECT_NE(standard.find("<</Type/Catalog/Pages 2 0 R" + kept), std::string::npos) << standard;
    EXPECT_NE(advanced.find("/Pages 2 0 R\r" + kept), std::string::npos) << advanced;
}

TEST_F(BothModesTest, EncryptionIsKeptForAnEncryptionDictionaryOnly)
{
    std::string have;
    // Both tools must be found, since qpdf makes the encrypted source and pdftotext checks that
    // each output still draws its text.
    if (RunCommand("command -v qpdf && command -v pdftotext", have) != 0)
        GTEST_SKIP() << "qpdf and pdftotext are needed to make and read encrypted files";
    // The page's visible text; each output must still show "Hello" when pdftotext reads it.
    const std::string text = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET";
    const std::string plain =
        ObjStmPdf()
            .Classic(1, kCatalog)
            .Classic(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>")
            .Classic(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>")
            .Classic(4, "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream")
            .Classic(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
            .Classic(6, "<< /Producer (test) >>")
            .Raw("trailer\n<< /Root 1 0 R /Size 7 >>\n")
            .Finish();
    const auto source = dir.Path() / "plain.pdf";
    WriteFile(source, plain);
    std::string out;
    const auto encrypted = dir.Path() / "encrypted.pdf";
    // Exit 3: qpdf warns that the hand-made source has no table.
    const int made = RunCommand("qpdf --object-streams=disable --encrypt '' owner 256 -- '" + source.string() + "' '" +
                                    encrypted.string() + "'",
                                out);
    // qpdf exits with 3 when it finishes with warnings, which it does for this hand-made source
    // that has no cross-reference table.
    ASSERT_TRUE(made == 0 || made == 3) << out;
    // A commented-out encryption dictionary and a trailer naming an object
    // that is none: readers of the source draw the page without a password.
    std::string commented = plain;
    // The leading "%" makes the inserted line a comment, so object 6 stays the /Producer
    // dictionary. The /Encrypt added to the trailer then names an object that is no encryption
    // dictionary.
    commented.insert(commented.find("trailer"), "%6 0 obj << /Filter /Standard /V 1 /R 2 /O <01> /U <02> >> endobj\n");
    // Replaces the seven characters "/Size 7" with the same size plus the /Encrypt entry.
    commented.replace(commented.find("/Size 7"), 7, "/Size 7 /Encrypt 6 0 R");

    // The encrypted file with its encryption dictionary's header glued to
    // the "endobj" before it.
    std::string glued = ReadFile(encrypted);
    // Searches backward from the first "/Filter /Standard" for the header that opens the
    // encryption dictionary's object.
    const std::size_t header = glued.rfind(" 0 obj", glued.find("/Filter /Standard"));
    ASSERT_NE(header, std::string::npos);
    // The last CR or LF before that header ends the line before it. Six bytes of "endobj" must
    // precede it, so the header stands alone on a line right after the previous object's end.
    const std::size_t lineEnd = glued.find_last_of("\r\n", header);
    ASSERT_GE(lineEnd, 6u);
    ASSERT_EQ(glued.substr(lineEnd - 6, 6), "endobj") << glued.substr(lineEnd - 40, 60);
    // Turning that line end into a blank leaves "endobj" and the header on one line, such as
    // "endobj 7 0 obj".
    glued[lineEnd] = ' ';
    // An encryption dictionary that lost its "endobj", numbered one above
    // every whole object: the new page-tree root takes its number.
    std::string lost = plain;
    // Object 7 is never closed, and /Size 8 with /Encrypt 7 0 R names it. Once the engines give
    // number 7 to the new page-tree root, the /Encrypt entry would name that root, so it must go.
    lost.insert(lost.find("trailer"), "7 0 obj\n<< /Filter /Standard /V 1 /R 2 /O <01> /U <02> >>\n");
    lost.replace(lost.find("/Size 7"), 7, "/Size 8 /Encrypt 7 0 R");

    struct Case {
        const char* name;
        std::string file;
        bool encrypt;
    } cases[] = {
        {"an encrypted file keeps its /Encrypt", ReadFile(encrypted), true},
        {"/Encrypt naming no encryption dictionary is dropped", commented, false},
        {"an encryption dictionary glued to the endobj before it is named", glued, true},
        {"/Encrypt naming a lost dictionary whose number a new object takes is dropped", lost, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [standard, advanced] = Repair(c.file);
        // The last "trailer" in each output decides: /Encrypt must be present exactly when the
        // case expects it. pdftotext must draw "Hello" either way, with no password given.
        for (const auto& [mode, output] : {std::pair{"standard", standard}, std::pair{"advanced", advanced}}) {
            SCOPED_TRACE(mode);
            ASSERT_FALSE(output.empty());
            const std::string trailer = output.substr(output.rfind("trailer"));
            EXPECT_EQ(trailer.find("/Encrypt") != std::string::npos, c.encrypt) << trailer;
            EXPECT_NE(Drawn(mode).find("Hello"), std::string::npos) << Drawn(mode);
        }
    }
}

TEST_F(BothModesTest, StreamsStateTheLengthTheirBytesSay)
{
    std::string have;
    if (RunCommand("command -v pdftotext", have) != 0) GTEST_SKIP() << "pdftotext is needed to read the pages";
    const std::string text = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET";
    // Object 4 is written raw, so each case can give its stream a wrong length or a damaged end.
    const auto file = [&](const std::string& contents) {
        return ObjStmPdf()
            .Classic(1, kCatalog)
            .Classic(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>")
            .Classic(3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>")
            .Raw("4 0 obj\n" + contents + "\nendobj\n")
            .Classic(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
            .Raw("trailer\n<< /Root 1 0 R >>\n")
            .Finish();
    };
    // The contents text is 36 bytes long, so the first case expects /Length 3000 to come out as
    // /Length 36.
    const std::string length = std::to_string(text.size());
    struct Case {
        const char* name;
        std::string file;
        std::string kept;
    } cases[] = {
        {"a /Length far past the data", file("<< /Length 3000 >>\nstream\n" + text + "\nendstream"),
         "<< /Length " + length + " >>\nstream\n" + text + "\nendstream"},
        {"an indirect /Length whose object is lost", file("<< /Length 9 0 R >>\nstream\n" + text + "\nendstream"),
         "\nstream\n" + text + "\nendstream"},
        {"an indirect /Length that says another length",
         file("<< /Length 9 0 R >>\nstream\n" + text + "\nendstream\nendobj\n9 0 obj\n3000"),
         "\nstream\n" + text + "\nendstream"},
        {"a damaged endstream after a length that ends at it",
         file("<< /Length " + length + " >>\nstream\n" + text + "\nendstrXam"),
         "<< /Length " + length + " >>\nstream\n" + text + "\nendstream\nendobj"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [standard, advanced] = Repair(c.file);
        for (const auto& [mode, output] : {std::pair{"standard", standard}, std::pair{"advanced", advanced}}) {
            SCOPED_TRACE(mode);
            ASSERT_FALSE(output.empty());
            // For the indirect lengths, only the stream data is checked, not the dictionary in
            // front of it: 9 0 R is either missing or says 3000, and only the bytes up to
            // "endstream" count.
            EXPECT_NE(output.find(c.kept), std::string::npos) << output;
            const std::string drawn = Drawn(mode);
            EXPECT_NE(drawn.find("Hello"), std::string::npos) << drawn;
            // Drawn merges standard error, so any message pdftotext prints about the stream shows
            // up here as "Error".
            EXPECT_EQ(drawn.find("Error"), std::string::npos) << drawn;
            std::string report;
            // The qpdf check is optional. Its standard error is merged, so any "WARNING" line
            // about the stream fails the case.
            if (RunCommand("command -v qpdf", report) == 0) {
                RunCommand("qpdf --check '" + (dir.Path() / (std::string(mode) + ".pdf")).string() + "' 2>&1", report);
                EXPECT_EQ(report.find("WARNING"), std::string::npos) << report;
            }
        }
    }
}

TEST_F(BothModesTest, APageInTheReadableStartOfACutObjectStreamComesBackWhole)
{
    // The page, its resources and its font lie in the part of the object
    // stream that still decodes; the filler after them, and two more pages,
    // are cut off with the end of the file.
    std::string noise;
    // A fixed seed makes every run build the same 3000 lowercase letters: each step takes bits 16
    // and up of the linear congruential state, modulo 26. The filler sits between the page's
    // objects and the two later pages in the object stream.
    unsigned seed = 7;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>('a' + (seed >> 16) % 26);
    }
    const std::string page = "<< /Type /Page /Parent 2 0 R /Resources 6 0 R /Contents 4 0 R >>";
    const std::string whole =
        ObjStmPdf()
            .Classic(4, "<< /Length 37 >>\nstream\nBT /F1 12 Tf 72 700 Td (Hello) Tj ET\nendstream")
            .ObjectStream(10, {{1, kCatalog},
                               {2, "<< /Type /Pages /Kids [3 0 R 11 0 R 12 0 R] /Count 3 /MediaBox [0 0 612 792] >>"},
                               {3, page},
                               {6, "<< /Font << /F1 5 0 R >> >>"},
                               {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                               {9, "<< /Filler (" + noise + ") >>"},
                               {11, page},
                               {12, page}})
            .Finish();
    // data is the offset of the first byte after "stream\n" (seven bytes) in object 10, and length
    // counts the bytes up to "\nendstream".
    const std::size_t data = whole.find("stream\n", whole.find("10 0 obj")) + 7;
    const std::size_t length = whole.find("\nendstream", data) - data;
    // The file ends halfway through the stream's data, with no endstream, table or trailer. For
    // example, data at 500 with length 2000 keeps bytes 0 to 1499. Objects 1, 2, 3, 6 and 5 come
    // before the filler in the stream.
    const std::string file = whole.substr(0, data + length / 2);

    const auto [standard, advanced] = Repair(file);
    const bool qpdf = HaveQpdf();
    for (const auto& [mode, output] : {std::pair{std::string("standard"), standard}, std::pair{std::string("advanced"), advanced}}) {
        SCOPED_TRACE(mode);
        ASSERT_FALSE(output.empty());
        // The rescue plans against the cut source. Its update is appended and written under the
        // mode's name, replacing the engine's output, so the pdftotext and qpdf reads below see
        // the mended file.
        const rescue::RescuePlan plan = rescue::PlanRescue(output, file, true);
        WriteFile(dir.Path() / (mode + ".pdf"), output + plan.update);
        // Its own font, not a substitute: the page is complete.
        EXPECT_EQ(plan.account.written, 1);
        EXPECT_EQ(plan.account.complete, 1);
        EXPECT_EQ(plan.account.substituteFonts, 0);
        // What the cut-off root of the page tree said.
        EXPECT_EQ(plan.account.sourcePages, 3);
        if (qpdf) {
            EXPECT_NE(Drawn(mode).find("Hello"), std::string::npos) << Drawn(mode);
            EXPECT_EQ(CheckedPages(mode), "3 0 R;");
        }
    }
    if (!qpdf) GTEST_SKIP() << "qpdf and pdftotext are not installed: outputs not read by other readers";
}

// A classic file whose table lists the offsets of the objects as they are
// written (each object's text starts with its number).
std::string WithTable(const std::vector<std::string>& objects, const std::string& trailer)
{
    // Each offset is taken before its object is appended, so it points at the object's first byte.
    // The first one is 9, just past "%PDF-1.4\n".
    std::string file = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(file.size());
        file += object;
    }
    const std::size_t xref = file.size();
    // The subsection starts at 0 and has one entry more than there are objects. Entry n is the nth
    // object passed, so callers must list the objects as 1, 2, 3 and so on.
    file += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char entry[24];
        // Each entry is 20 bytes, such as "0000000009 00000 n \n", so entry[24] has room for it
        // and the terminating null.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        file += entry;
    }
    // startxref gives the offset where "xref" begins, the size of the file before the table was
    // added.
    return file + "trailer\n" + trailer + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

TEST_F(BothModesTest, AnObjectAtADamagedBoundaryKeepsItsPage)
{
    std::string have;
    if (RunCommand("command -v pdftotext", have) != 0) GTEST_SKIP() << "pdftotext is needed to read the pages";
    const std::string text = "BT /F1 24 Tf 72 700 Td (Hello) Tj ET";
    const std::string contents = "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream";
    const std::string catalog = "1 0 obj\n" + kCatalog + "\nendobj\n";
    const std::string tree = "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>\nendobj\n";
    const std::string page =
        "3 0 obj\n<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>\nendobj";
    // The font is one line, header to endobj, so the first case puts a whole object right after a
    // stream that lacks its endobj.
    const std::string font = "5 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n";
    const std::string trailer = "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"a stream with endstream and no endobj before a one-line object",
         "%PDF-1.4\n" + catalog + tree + page + "\n4 0 obj\n" + contents + "\n" + font + trailer},
        {"endobj, five blanks and the next header on one line",
         "%PDF-1.4\n" + catalog + tree + page + "     4 0 obj\n" + contents + "\nendobj\n" + font + trailer},
        // The line end before the page's header became an ordinary byte;
        // the file's own table still points at the header.
        {"a header behind a flipped line end, confirmed by the file's table",
         [&] {
             std::string file = WithTable({catalog, tree + "\xED", page + "\n", "4 0 obj\n" + contents + "\nendobj\n", font},
                                          "<< /Root 1 0 R /Size 6 >>");
             // The table points at the page's number, after the flipped byte.
             return file;
         }()},
    };
    const bool qpdf = HaveQpdf();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [standard, advanced] = Repair(c.file);
        for (const auto& [mode, output] : {std::pair{"standard", standard}, std::pair{"advanced", advanced}}) {
            SCOPED_TRACE(mode);
            ASSERT_FALSE(output.empty()) << "the run failed";
            // The page object must be written with its header on its own line, which shows it was
            // read as object 3 despite the damage before it.
            EXPECT_NE(output.find("3 0 obj\n<< /Type /Page"), std::string::npos) << output;
            const std::string drawn = Drawn(mode);
            EXPECT_NE(drawn.find("Hello"), std::string::npos) << drawn;
            if (qpdf) {
                EXPECT_EQ(ShownPages(mode), "3 0 R;");
            }
        }
    }
    if (!qpdf) GTEST_SKIP() << "qpdf is not installed: outputs not read by a strict reader";
}

TEST_F(BothModesTest, InputNotesSayWhatWasLeftOut)
{
    // The only object stream uses /LZWDecode, so object 1 cannot be read from it. That gives one
    // input note to compare.
    const std::string file = ObjStmPdf()
                                 .ObjectStream(5, {{1, kCatalog}}, "/LZWDecode")
                                 .XrefStream(6, "/Root 1 0 R")
                                 .Finish();
    const auto in = dir.Path() / "in.pdf";
    WriteFile(in, file);
    COrvelAdvanceModeRecCls scan;
    // The return values are ignored: the test only checks what each engine's input notes record.
    scan.ScanPdfFile(in);
    // Exactly one note is expected, and it must name the filter that kept the stream unread.
    ASSERT_EQ(scan.InputNotes().size(), 1u);
    EXPECT_NE(scan.InputNotes()[0].find("LZWDecode"), std::string::npos);
    CPDFRebuildRecCls rebuild;
    rebuild.RebuildPdfFile(in, dir.Path() / "out.pdf");
    // The rebuild engine reads the same file through the same input layer, so its notes must equal
    // the scan engine's, entry for entry.
    EXPECT_EQ(rebuild.InputNotes(), scan.InputNotes());
}

}  // namespace
}  // namespace kavero::test
