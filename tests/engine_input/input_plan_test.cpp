// SPDX-License-Identifier: AGPL-3.0-or-later
// What the input layer gives both engines: expanded object streams, a trailer
// from a cross-reference stream, the newest definition of each number, and
// the bounds on hostile streams.

#include "engine_input/input_plan.h"
#include "engine_input/page_attributes.h"
#include "tests/engine_input/objstm_builder.h"

#include <gtest/gtest.h>

#include <map>

namespace kavero::test {
namespace {

// The engines' view of a file: the plan applied to its bytes.
std::string EnginesView(const std::string& file, const input::InputPlan& plan)
{
    // The view is the file followed by as many NUL bytes as the plan appends, so ApplyPlan has
    // room to write the plan's tail after the original bytes; it gets the original size so it
    // knows where the file ends.
    std::string view = file + std::string(plan.appended.size(), '\0');
    input::ApplyPlan(view.data(), file.size(), plan);
    return view;
}

// A one-page tree: the catalog points at pages object 2, which lists page 3, whose contents are
// object 4.
const std::string kCatalog = "<< /Type /Catalog /Pages 2 0 R >>";
const std::string kPages = "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>";
const std::string kPage = "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>";

std::string ModernFile()
{
    // Object 4 stays a classic stream, objects 1 to 3 exist only inside object stream 5, and the
    // cross-reference stream 6 carries the trailer keys, so a plan must both expand objects and
    // supply a trailer.
    return ObjStmPdf()
        .Classic(4, "<< /Length 8 >>\nstream\nBT ET q\nendstream")
        .ObjectStream(5, {{1, kCatalog}, {2, kPages}, {3, kPage}})
        .XrefStream(6, "/Root 1 0 R /Info 7 0 R /ID [<01><02>]")
        .Finish();
}

TEST(InputPlanTest, AClassicFileIsPassedThroughUntouched)
{
    // A classic file with its own trailer and no object or cross-reference stream.
    const std::string file = "%PDF-1.4\n1 0 obj\n<</Type/Catalog/Pages 2 0 R>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF\n";
    const input::InputPlan plan = input::PlanInput(file);
    // With nothing to expand, the plan is inactive, hides nothing and appends nothing, so the view
    // equals the file byte for byte.
    EXPECT_FALSE(plan.active);
    EXPECT_TRUE(plan.hidden.empty());
    EXPECT_TRUE(plan.appended.empty());
    EXPECT_EQ(EnginesView(file, plan), file);
}

TEST(InputPlanTest, ObjectStreamBecomesClassicObjectsWithATrailer)
{
    const std::string file = ModernFile();
    const input::InputPlan plan = input::PlanInput(file);
    ASSERT_TRUE(plan.active);
    EXPECT_EQ(plan.objectStreams, 1u);
    // One object stream yields its three objects.
    EXPECT_EQ(plan.expandedObjects, 3u);
    EXPECT_TRUE(plan.trailerAdded);
    EXPECT_TRUE(plan.notes.empty());
    // Expanded objects come in the order the stream lists them, each as "N 0 obj … endobj", then a
    // trailer holding the cross-reference stream's keys one per line, ending in %%EOF.
    EXPECT_EQ(plan.appended, "\n1 0 obj\n" + kCatalog + "\nendobj\n2 0 obj\n" + kPages + "\nendobj\n3 0 obj\n" + kPage +
                                 "\nendobj\ntrailer\n<<\n/Root 1 0 R\n/Info 7 0 R\n/ID [<01><02>]\n>>\n%%EOF\n");

    // The container and the cross-reference stream are blanks to the
    // engines; the classic stream object 4 is as it was.
    const std::string view = EnginesView(file, plan);
    EXPECT_EQ(view.find("/ObjStm"), std::string::npos);
    EXPECT_EQ(view.find("/XRef"), std::string::npos);
    EXPECT_NE(view.find("4 0 obj\n<< /Length 8 >>\nstream\nBT ET q\nendstream\nendobj\n"), std::string::npos);
    // Hiding overwrites bytes rather than cutting them, so offsets into the original part stay
    // valid and the view grows only by the tail.
    EXPECT_EQ(view.size(), file.size() + plan.appended.size());
    // One hidden range for each of the two streams, and each reads as spaces of its own length.
    ASSERT_EQ(plan.hidden.size(), 2u);
    for (const input::ByteRange& r : plan.hidden) EXPECT_EQ(view.substr(r.begin, r.end - r.begin), std::string(r.end - r.begin, ' '));
}

TEST(InputPlanTest, TheNewestDefinitionOfANumberWins)
{
    // Each case holds an older and a newer definition of object 3, in file order, mixing classic
    // and compressed forms.
    struct Case {
        const char* name;
        std::string file;
        std::string kept;     // text of object 3 the engines see
        std::string dropped;  // text they must not see
    } cases[] = {
        {"classic first, compressed update",
         ObjStmPdf()
             .Classic(3, "<< /Old true >>")
             .ObjectStream(5, {{3, "<< /New true >>"}})
             .XrefStream(6, "/Root 1 0 R")
             .Finish(),
         "3 0 obj\n<< /New true >>", "/Old true"},
        {"compressed first, classic update",
         ObjStmPdf()
             .ObjectStream(5, {{3, "<< /Old true >>"}})
             .XrefStream(6, "/Root 1 0 R")
             .Classic(3, "<< /New true >>")
             .Finish(),
         "3 0 obj\n<< /New true >>", "/Old true"},
        {"two object streams",
         ObjStmPdf()
             .ObjectStream(5, {{3, "<< /Old true >>"}})
             .ObjectStream(8, {{3, "<< /New true >>"}})
             .XrefStream(6, "/Root 1 0 R")
             .Finish(),
         "3 0 obj\n<< /New true >>", "/Old true"},
        {"two classic definitions in a file with an object stream",
         ObjStmPdf()
             .Classic(3, "<< /Old true >>")
             .ObjectStream(5, {{1, kCatalog}})
             .Classic(3, "<< /New true >>")
             .XrefStream(6, "/Root 1 0 R")
             .Finish(),
         "3 0 obj\n<< /New true >>", "/Old true"},
    };
    // Whatever the order or form, only the later definition may reach the engines, and the plan
    // counts at least one superseded definition; in the last case, both definitions are classic
    // and the older is still dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const input::InputPlan plan = input::PlanInput(c.file);
        const std::string view = EnginesView(c.file, plan);
        EXPECT_NE(view.find(c.kept), std::string::npos) << view;
        EXPECT_EQ(view.find(c.dropped), std::string::npos) << view;
        EXPECT_GE(plan.replacedObjects, 1u);
    }
}

TEST(InputPlanTest, HostileObjectStreamsAreBoundedAndExplained)
{
    // Each case lists the numbers still expected in the tail and a fragment of a note; an empty
    // fragment leaves the notes unchecked. In the first case, the header text "1 0 2 9999 " puts
    // object 2 at offset 9999, past the data, while object 1 survives; in the fourth, stream 5
    // lists its own number.
    struct Case {
        const char* name;
        std::string file;
        std::vector<int> expanded;  // numbers that still come through
        std::string note;           // part of the note that explains
    } cases[] = {
        {"an offset past the data",
         ObjStmPdf().ObjectStream(5, {{1, kCatalog}, {2, kPages}}, "/FlateDecode", "", "1 0 2 9999 ").Finish(),
         {1}, "no valid number or offset"},
        {"a /First past the data",
         ObjStmPdf().Stream(5, "<< /Type /ObjStm /N 1 /First 99999 /Filter /FlateDecode >>", Deflate("1 0 <<>>")).Finish(),
         {}, "/First"},
        {"an unsupported filter", ObjStmPdf().ObjectStream(5, {{1, kCatalog}}, "/LZWDecode").Finish(), {}, "LZWDecode"},
        {"a stream listing itself", ObjStmPdf().ObjectStream(5, {{5, kCatalog}, {1, kCatalog}}).Finish(), {1}, ""},
        {"damaged compressed data",
         ObjStmPdf().Stream(5, "<< /Type /ObjStm /N 1 /First 4 /Filter /FlateDecode >>", "garbage, not deflate").Finish(),
         {}, "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const input::InputPlan plan = input::PlanInput(c.file);
        // Each file has an object stream, so the plan stays active even when none of its objects
        // come through.
        ASSERT_TRUE(plan.active);
        for (int n : c.expanded) EXPECT_NE(plan.appended.find("\n" + std::to_string(n) + " 0 obj\n"), std::string::npos) << n;
        // The count must match the list exactly, so rejected entries are not counted as expanded.
        EXPECT_EQ(plan.expandedObjects, c.expanded.size()) << plan.appended;
        std::string notes;
        for (const std::string& note : plan.notes) notes += note + "\n";
        if (!std::string(c.note).empty()) {
            EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
        }
    }
}

TEST(InputPlanTest, AStreamThatInflatesPastTheBoundIsStopped)
{
    // Ten megabytes of one object, from a file of a few kilobytes.
    const std::string huge = "<< /Filler (" + std::string(10 << 20, 'A') + ") >>";
    // Object 2 is ten mebibytes of one letter, which deflates to a small stream.
    const std::string file = ObjStmPdf().ObjectStream(5, {{1, kCatalog}, {2, huge}}).Finish();
    // Guards the premise that the file is under 64 KiB.
    ASSERT_LT(file.size(), 64u << 10);
    const input::InputPlan plan = input::PlanInput(file);
    // Eight times a file under 64 KiB is far below ten mebibytes, so object 2 cannot have been
    // expanded whole.
    EXPECT_LE(plan.appended.size(), 8 * file.size());
    ASSERT_FALSE(plan.notes.empty());
    EXPECT_NE(plan.notes.front().find("bound"), std::string::npos) << plan.notes.front();
    // The object that fits within the bound still comes through.
    EXPECT_NE(plan.appended.find("1 0 obj\n" + kCatalog), std::string::npos);
}

TEST(InputPlanTest, EncryptedFilesKeepTheirObjectStreamsAndTheirEncryption)
{
    // Object 9 is a classic encryption dictionary, and the cross-reference stream names it through
    // /Encrypt.
    const std::string file = ObjStmPdf()
                                 .ObjectStream(5, {{1, kCatalog}})
                                 .Classic(9, "<< /Filter /Standard /V 2 >>")
                                 .XrefStream(6, "/Root 1 0 R /Encrypt 9 0 R /ID [<AA><BB>]")
                                 .Finish();
    const input::InputPlan plan = input::PlanInput(file);
    // Nothing is expanded and exactly one note mentions encryption, yet a trailer carrying
    // /Encrypt is still appended, and the container is not hidden.
    EXPECT_TRUE(plan.encrypted);
    EXPECT_EQ(plan.expandedObjects, 0u);
    ASSERT_EQ(plan.notes.size(), 1u);
    EXPECT_NE(plan.notes[0].find("encrypted"), std::string::npos);
    EXPECT_NE(plan.appended.find("/Encrypt 9 0 R\n"), std::string::npos) << plan.appended;
    EXPECT_NE(EnginesView(file, plan).find("/ObjStm"), std::string::npos) << "the container stays";
}

TEST(InputPlanTest, AClassicTrailerNamingTheCatalogIsKept)
{
    // A classic trailer naming the catalog and the cross-reference stream comes before that
    // stream.
    const std::string file = ObjStmPdf()
                                 .ObjectStream(5, {{1, kCatalog}})
                                 .Raw("trailer\n<< /Root 1 0 R /XRefStm 6 >>\n")
                                 .XrefStream(6, "/Root 1 0 R")
                                 .Finish();
    const input::InputPlan plan = input::PlanInput(file);
    // Because a trailer already names /Root, no trailer is added and the tail has none.
    EXPECT_FALSE(plan.trailerAdded);
    EXPECT_EQ(plan.appended.find("trailer"), std::string::npos);
}

TEST(InputPlanTest, StreamDataIsSteppedOverWhenObjectsAreFound)
{
    // A stream whose data looks like an object header: not an object.
    const std::string data = "\n99 0 obj << /Type /ObjStm >> endobj\n";
    // The /Length equals the data's size, and the data looks like an object header.
    const std::string file = "%PDF-1.5\n1 0 obj\n<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                             "\nendstream\nendobj\n2 0 obj\n(two)\nendobj\n";
    // The scan steps over the stream data using its length, so the fake object 99 inside it is not
    // reported.
    const auto objects = input::FindClassicObjects(file);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].number, 1);
    EXPECT_TRUE(objects[0].isStream);
    // The data range is exactly the data: it starts after "stream\n" and ends before
    // "\nendstream", so the data's own leading newline is inside it while the line ends around it
    // are not.
    EXPECT_EQ(file.substr(objects[0].dataBegin, objects[0].dataEnd - objects[0].dataBegin), data);
    // An object spans from its header to the end of "endobj", with no trailing newline.
    EXPECT_EQ(file.substr(objects[1].begin, objects[1].end - objects[1].begin), "2 0 obj\n(two)\nendobj");
}

// Page attributes inherited from the tree.
class InheritTest : public ::testing::Test {
protected:
    // Object texts by number, standing in for the file the resolver reads.
    std::map<std::int64_t, std::string> objects;
    std::optional<std::string> Mend(const std::string& page)
    {
        // An unknown number resolves to an empty view, which is how a lost parent is modelled.
        return input::WithInheritedAttributes(page, [this](std::int64_t n) -> std::string_view {
            const auto it = objects.find(n);
            return it == objects.end() ? std::string_view() : std::string_view(it->second);
        });
    }
};

TEST_F(InheritTest, NearestAncestorGivesEachMissingValueAndThePageWins)
{
    // Object 10 is the root of the tree with /Resources, /MediaBox and /Rotate 0; object 11 is its
    // child and overrides /Rotate with 90.
    objects[10] = "10 0 obj\n<< /Type /Pages /Kids [11 0 R] /Resources 20 0 R /MediaBox [0 0 612 792] /Rotate 0 >>\nendobj\n";
    objects[11] = "11 0 obj\n<< /Type /Pages /Parent 10 0 R /Kids [3 0 R] /Rotate 90 >>\nendobj\n";
    struct Case {
        const char* name;
        std::string page;
        std::optional<std::string> mended;
    } cases[] = {
        {"grandparent and parent", "3 0 obj\n<</Type/Page/Parent 11 0 R>>\nendobj\n",
         "3 0 obj\n<</Type/Page/Parent 11 0 R /Resources 20 0 R/MediaBox [0 0 612 792]/Rotate 90>>\nendobj\n"},
        {"own values win", "3 0 obj\n<< /Type /Page /Parent 11 0 R /Rotate 180 /MediaBox [0 0 10 10] >>\nendobj\n",
         "3 0 obj\n<< /Type /Page /Parent 11 0 R /Rotate 180 /MediaBox [0 0 10 10]  /Resources 20 0 R>>\nendobj\n"},
        {"nothing missing that an ancestor has",
         "3 0 obj\n<</Type/Page/Parent 11 0 R/Resources<<>>/MediaBox[0 0 1 1]/Rotate 0>>\nendobj\n", std::nullopt},
        {"parent lost", "3 0 obj\n<</Type/Page/Parent 12 0 R>>\nendobj\n", std::nullopt},
        {"not a page", "3 0 obj\n<</Type/Pages/Parent 11 0 R>>\nendobj\n", std::nullopt},
        {"damaged dictionary", "3 0 obj\n<</Type/Page/Parent 11 0 R\nendobj\n", std::nullopt},
    };
    // Missing keys are spliced in just before the page's closing >>, each taken from the nearest
    // ancestor that has it, so /Rotate comes from 11 and the rest from 10; no result means nothing
    // to add, an unresolved parent, a dictionary that is not /Type /Page, or one never closed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Mend(c.page), c.mended);
    }
}

TEST_F(InheritTest, CyclicAndEndlessParentChainsEnd)
{
    // Objects 10 and 11 name each other as parent, and neither holds a value to inherit.
    objects[10] = "10 0 obj\n<< /Type /Pages /Parent 11 0 R >>\nendobj\n";
    objects[11] = "11 0 obj\n<< /Type /Pages /Parent 10 0 R >>\nendobj\n";
    // The walk around the cycle ends, and with nothing found, there is no result.
    EXPECT_EQ(Mend("3 0 obj\n<</Type/Page/Parent 10 0 R>>\nendobj\n"), std::nullopt);
    // A chain deeper than the bound: the value at its top is not reached.
    for (int n = 100; n < 300; ++n)
        objects[n] = std::to_string(n) + " 0 obj\n<< /Parent " + std::to_string(n + 1) + " 0 R >>\nendobj\n";
    // From 100, the value is 200 parent steps up; from 290, it is 10.
    objects[300] = "300 0 obj\n<< /MediaBox [0 0 5 5] >>\nendobj\n";
    // From 100, the walk stops before 300, so the bound lies between 10 and 200 steps.
    EXPECT_EQ(Mend("3 0 obj\n<</Type/Page/Parent 100 0 R>>\nendobj\n"), std::nullopt);
    // From 290, /MediaBox is reached and added.
    EXPECT_TRUE(Mend("3 0 obj\n<</Type/Page/Parent 290 0 R>>\nendobj\n"));
}

}  // namespace
}  // namespace kavero::test

namespace kavero::test {
namespace {

TEST(InputPlanTest, ALargeFileIsSearchedForStreamsToItsLastByte)
{
    // Large files are looked at in two halves at once: a name straddling the
    // middle, or at either end, is still found.
    const std::size_t size = 20u << 20;
    // Only one name to find: a cross-reference stream.
    const std::string modern = ObjStmPdf().XrefStream(6, "/Root 1 0 R").Finish();
    // For the middle case, at = middle − find("/XRef") − 2, so the name starts at middle − 2 and
    // its five bytes run across the midpoint.
    const std::size_t middle = size / 2;
    constexpr std::size_t nowhere = std::string::npos;
    struct Case {
        const char* name;
        std::size_t at;  // where the modern file's bytes go
        bool active;
    } cases[] = {
        {"at the start", 0, true},
        {"at the end", size - modern.size(), true},
        {"across the middle", middle - modern.find("/XRef") - 2, true},
        {"nowhere", nowhere, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file(size, ' ');
        // Every case fills 20 MiB with spaces first; "nowhere" leaves only spaces.
        if (c.at != nowhere) file.replace(c.at, modern.size(), modern);
        // The plan is active exactly when the cross-reference stream is found, wherever it lies.
        EXPECT_EQ(input::PlanInput(file).active, c.active);
    }
}

}  // namespace
}  // namespace kavero::test
