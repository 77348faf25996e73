// SPDX-License-Identifier: AGPL-3.0-or-later
// Opening documents, their counts and the image test of CPDFMgmtcls.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pdf_builder.h"
#include "pdflib/pdf_mgmt.h"
#include "temp_dir.h"

namespace kavero {
namespace {

using testpdf::AddPageTree;
using testpdf::TestPage;
using testpdf::PdfBuilder;
using testpdf::TempDir;

// Every question asked of an instance without a document fails cleanly.
void ExpectNoDocument(CPDFMgmtcls& pdf, const TempDir& dir) {
    // Also checks that the failed extraction and render leave no files behind in dir.
    EXPECT_FALSE(pdf.IsOpen());
    EXPECT_EQ(0, pdf.ObjectCount());
    EXPECT_EQ(0, pdf.PageCount());
    EXPECT_FALSE(pdf.is_image_object(1));
    EXPECT_FALSE(pdf.extract_image(1, dir / "img.png"));
    EXPECT_FALSE(pdf.render_page(1, dir / "page.png"));
    std::string text;
    EXPECT_FALSE(pdf.extract_page_text(1, text));
    EXPECT_FALSE(std::filesystem::exists(dir / "img.png"));
    EXPECT_FALSE(std::filesystem::exists(dir / "page.png"));
}

// At least one stderr line must carry the "+ " prefix that the class's error messages start with.
TEST(OpenDocument, FileThatIsNotAPdfFailsAndHoldsNoDocument) {
    TempDir dir;
    ASSERT_TRUE(testpdf::WriteBytes(dir / "a.pdf", "Just some text, nothing like a PDF file.\n"));
    CPDFMgmtcls pdf;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pdf.open_document(dir / "a.pdf"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, errors.find("+ ")) << errors;
    ExpectNoDocument(pdf, dir);
}

// A missing file, an empty file and a folder all fail. Error output is silenced around the calls,
// and the instance ends up with no document.
TEST(OpenDocument, MissingAndEmptyFilesFail) {
    TempDir dir;
    ASSERT_TRUE(testpdf::WriteBytes(dir / "empty.pdf", ""));
    CPDFMgmtcls pdf;
    CPDFMgmtcls::SetErrorOutput(false);
    EXPECT_FALSE(pdf.open_document(dir / "missing.pdf"));
    EXPECT_FALSE(pdf.open_document(dir / "empty.pdf"));
    EXPECT_FALSE(pdf.open_document(dir.Path()));  // a folder
    CPDFMgmtcls::SetErrorOutput(true);
    ExpectNoDocument(pdf, dir);
}

// The catalog has no /Pages entry, even though a page object exists. Opening fails with "missing
// page tree" and leaves m_nError nonzero.
TEST(OpenDocument, CatalogWithoutPageTreeFails) {
    TempDir dir;
    PdfBuilder pdfFile;
    const int catalog = pdfFile.Add("<< /Type /Catalog >>");
    pdfFile.Add("<< /Type /Page /MediaBox [0 0 10 10] >>");
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    CPDFMgmtcls pdf;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pdf.open_document(dir / "a.pdf"));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("+ missing page tree\n"));
    EXPECT_NE(0, pdf.m_nError);
    ExpectNoDocument(pdf, dir);
}

// The catalog and tree take 1 and 2 and the pages 3 to 5. Object 12, set after a gap, grows the
// table to 13 entries, with 6 to 11 free.
TEST(OpenDocument, CountsObjectsAndPages) {
    TempDir dir;
    PdfBuilder pdfFile;
    const int catalog = AddPageTree(pdfFile, {TestPage{}, TestPage{}, TestPage{}});
    pdfFile.Set(12, "(an object after a gap)");
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));
    CPDFMgmtcls pdf;
    // m_nError is -1 before any open and 0 after a successful one.
    EXPECT_EQ(-1, pdf.m_nError);
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    EXPECT_EQ(0, pdf.m_nError);
    EXPECT_TRUE(pdf.IsOpen());
    EXPECT_EQ(13, pdf.ObjectCount());  // objects 0 to 12
    EXPECT_EQ(3, pdf.PageCount());
    // After close_document, every query behaves as if no document had been opened.
    pdf.close_document();
    ExpectNoDocument(pdf, dir);
}

// Build's output is edited afterwards: the padding inserted before "1 0 obj" shifts every object,
// so each offset in the table is stale.
TEST(OpenDocument, LibraryRepairsABrokenCrossReferenceTable) {
    TempDir dir;
    PdfBuilder pdfFile;
    const int catalog = AddPageTree(pdfFile, {TestPage{}, TestPage{}});
    std::string bytes = pdfFile.Build(catalog);
    // Shift every object by inserting bytes after the header, so that no
    // offset of the table is right any more.
    bytes.insert(bytes.find("1 0 obj"), "% padding that moves every object\n");
    ASSERT_TRUE(testpdf::WriteBytes(dir / "a.pdf", bytes));
    CPDFMgmtcls pdf;
    CPDFMgmtcls::SetErrorOutput(false);
    const bool opened = pdf.open_document(dir / "a.pdf");
    CPDFMgmtcls::SetErrorOutput(true);
    ASSERT_TRUE(opened);
    EXPECT_EQ(2, pdf.PageCount());
    // Page numbers passed to render_page start at 1, so page 2 is the last page here.
    EXPECT_TRUE(pdf.render_page(2, dir / "p.png"));
}

// Page trees, intact and damaged: the pages counted (the tree's own count,
// at most one per object) and which of them render.
struct PageTreeCase {
    const char* name;
    // Root page tree node; "%P1" and "%P2" stand for two page objects, "%N"
    // for an intermediate node holding %P2.
    std::string root;
    bool opens;
    // A negative value means the expected count is the file's object count, which caps the number
    // of pages.
    int pageCount;
    // Page numbers, starting at 1, that must render successfully.
    std::vector<int> renderable;
};

TEST(OpenDocument, CountsThePagesOfIntactAndDamagedPageTrees) {
    // A kid pointing at the missing object 77 still takes a place in /Kids. In "dangling kid",
    // page 3 is therefore p2, and page 2 is not expected to render.
    const std::vector<PageTreeCase> cases = {
        {"flat", "<< /Type /Pages /Kids [%P1 %P2] /Count 2 >>", true, 2, {1, 2}},
        {"nested", "<< /Type /Pages /Kids [%P1 %N] /Count 2 >>", true, 2, {1, 2}},
        {"count above the pages of the tree", "<< /Type /Pages /Kids [%P1 %P2] /Count 3 >>", true, 3, {1, 2}},
        {"dangling kid", "<< /Type /Pages /Kids [%P1 77 0 R %P2] /Count 3 >>", true, 3, {1, 3}},
        {"dangling kid and absurd count", "<< /Type /Pages /Kids [%P1 77 0 R] /Count 99999999 >>", true, -1, {1}},
        {"dangling kid without count", "<< /Type /Pages /Kids [%P1 77 0 R] >>", false, 0, {}},
        {"count that is no number", "<< /Type /Pages /Kids [%P1 %P2] /Count /Two >>", false, 0, {}},
        {"negative count", "<< /Type /Pages /Kids [%P1 %P2] /Count -2 >>", false, 0, {}},
        {"page tree is not a dictionary", "[%P1 %P2]", false, 0, {}},
    };
    for (const PageTreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        PdfBuilder pdfFile;
        // The catalog, tree and node are reserved as 1, 2 and 3, so p1 and p2 become 4 and 5. p2's
        // /Parent is the intermediate node, not the root.
        const int catalog = pdfFile.Reserve();
        const int tree = pdfFile.Reserve();
        const int node = pdfFile.Reserve();
        const std::string parent = " /Parent " + std::to_string(tree) + " 0 R";
        const int p1 = pdfFile.Add("<< /Type /Page" + parent + " /MediaBox [0 0 20 10] >>");
        const int p2 = pdfFile.Add("<< /Type /Page /Parent " + std::to_string(node) + " 0 R /MediaBox [0 0 30 10] >>");
        pdfFile.Set(node, "<< /Type /Pages" + parent + " /Kids [" + std::to_string(p2) + " 0 R] /Count 1 >>");
        std::string root = c.root;
        // Only the first occurrence of each mark is replaced; every root in the cases holds each
        // mark at most once.
        for (const auto& [mark, num] : {std::pair{"%P1", p1}, std::pair{"%P2", p2}, std::pair{"%N", node}}) {
            const auto at = root.find(mark);
            if (at != std::string::npos) root.replace(at, std::strlen(mark), std::to_string(num) + " 0 R");
        }
        pdfFile.Set(tree, root);
        pdfFile.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
        ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));

        CPDFMgmtcls pdf;
        testing::internal::CaptureStderr();
        const bool opened = pdf.open_document(dir / "a.pdf");
        const std::string errors = testing::internal::GetCapturedStderr();
        ASSERT_EQ(c.opens, opened) << errors;
        if (!c.opens) {
            // A failed open must report a message starting with "+ missing page".
            EXPECT_NE(std::string::npos, errors.find("+ missing page")) << errors;
            continue;
        }
        // No file holds more pages than objects, whatever its tree claims.
        EXPECT_EQ(c.pageCount >= 0 ? c.pageCount : pdf.ObjectCount(), pdf.PageCount());
        // Rendering errors are silenced only here, so failures in the open step above still show
        // up in the captured output.
        CPDFMgmtcls::SetErrorOutput(false);
        for (int page : c.renderable) EXPECT_TRUE(pdf.render_page(page, dir / "p.png")) << "page " << page;
        CPDFMgmtcls::SetErrorOutput(true);
    }
}

// A second open on the same instance replaces the first document, so the page count goes from 1 to
// 4.
TEST(OpenDocument, OpeningAgainReplacesTheEarlierDocument) {
    TempDir dir;
    PdfBuilder one;
    ASSERT_TRUE(one.Write(dir / "one.pdf", AddPageTree(one, {TestPage{}})));
    PdfBuilder four;
    ASSERT_TRUE(four.Write(dir / "four.pdf", AddPageTree(four, {TestPage{}, TestPage{}, TestPage{}, TestPage{}})));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "one.pdf"));
    EXPECT_EQ(1, pdf.PageCount());
    ASSERT_TRUE(pdf.open_document(dir / "four.pdf"));
    EXPECT_EQ(4, pdf.PageCount());
}

// is_image_object over one document holding every kind of object.
struct ImageObjectCase {
    const char* name;
    // An empty body leaves the number reserved but unset.
    std::string body;  // empty: leave the number free
    bool isImage;
};

// Each case gets one consecutive number starting at first. The free-entry case reserves a number
// but sets no body, so it stays a free entry between objects that are set.
TEST(IsImageObject, AnswersFromTheResolvedSubtype) {
    const std::vector<ImageObjectCase> cases = {
        {"image stream", "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8 /Length 1 >>\nstream\n\x80\nendstream", true},
        {"image dictionary without stream", "<< /Subtype /Image >>", true},
        {"indirect subtype", "<< /Subtype 99 0 R /Width 1 /Height 1 >>", true},
        {"form xobject", "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>", false},
        {"lower-case name", "<< /Subtype /image >>", false},
        {"subtype as string", "<< /Subtype (Image) >>", false},
        {"no subtype", "<< /Type /XObject >>", false},
        {"bare name, not a dictionary", "/Image", false},
        {"array", "[/Subtype /Image]", false},
        {"free entry", "", false},
    };
    TempDir dir;
    PdfBuilder pdfFile;
    const int catalog = AddPageTree(pdfFile, {TestPage{}});
    const int first = pdfFile.Reserve();
    for (std::size_t i = 1; i < cases.size(); ++i) pdfFile.Reserve();
    for (std::size_t i = 0; i < cases.size(); ++i)
        if (!cases[i].body.empty()) pdfFile.Set(first + static_cast<int>(i), cases[i].body);
    // An object after the last case keeps the free entry inside the table instead of at its end.
    pdfFile.Set(first + static_cast<int>(cases.size()), "(last)");
    // Object 99 is the target of the indirect subtype. It resolves to the name /Image, so that
    // case counts as an image. Setting object 99 also makes the table 100 entries long.
    pdfFile.Set(99, "/Image");
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", catalog));

    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].isImage, pdf.is_image_object(first + static_cast<int>(i))) << cases[i].name;
        EXPECT_EQ(0, pdf.m_nError) << cases[i].name;
    }
    // Object 0, the head of the free list, without any complaint.
    testing::internal::CaptureStderr();
    // Object 0 gives false with no message, and m_nError stays 0.
    EXPECT_FALSE(pdf.is_image_object(0));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, pdf.m_nError);
    // Page tree objects are not images either.
    EXPECT_FALSE(pdf.is_image_object(catalog));
}

// ObjectCount() is one past the last entry. That number, 50 beyond it, and -1 each fail with
// m_nError set to neither 0 nor -1, and the message names the number.
TEST(IsImageObject, ObjectOutsideTheTableFailsWithTheLibraryError) {
    TempDir dir;
    PdfBuilder pdfFile;
    ASSERT_TRUE(pdfFile.Write(dir / "a.pdf", AddPageTree(pdfFile, {TestPage{}})));
    CPDFMgmtcls pdf;
    ASSERT_TRUE(pdf.open_document(dir / "a.pdf"));
    for (int num : {pdf.ObjectCount(), pdf.ObjectCount() + 50, -1}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pdf.is_image_object(num));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(0, pdf.m_nError);
        EXPECT_NE(-1, pdf.m_nError);
        EXPECT_NE(std::string::npos,
                  errors.find("CPDFMgmtcls::is_image_object(): cannot load object (" + std::to_string(num) +
                              " 0 R) into cache\n"))
            << errors;
    }
}

}  // namespace
}  // namespace kavero
