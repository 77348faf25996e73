// SPDX-License-Identifier: AGPL-3.0-or-later
// Page-tree reconstruction: the level loop, parents, the root.

#include "rebuild_test_support.h"

#include "platform/crt.h"

namespace kavero::test {
namespace {

// Fixture whose Build helper runs the steps the writer runs before the tree exists. The output is
// created in the per-test directory m_dir, which comes from RebuildTest.
class TreeTest : public RebuildTest {
protected:
    // Scans the input and builds the tree, as the writer does.
    void Build(CPDFRebuildRecCls& engine, const std::string& input)
    {
        // The order matters. Bytes are loaded first, the output must exist before the scan, and
        // SetTypedCount runs between scanning and BuildPageTree. If CreateOutput fails,
        // ASSERT_TRUE returns only from Build, and the calling test goes on with the engine it
        // has.
        engine.LoadBytes(input);
        ASSERT_TRUE(engine.CreateOutput(m_dir / "out.pdf"));
        engine.ScanLoadedBytes();
        engine.SetTypedCount();
        engine.BuildPageTree();
    }
};

// A page object whose /Parent is "parent 0 R". The parent need not exist, and 0 or out-of-range
// numbers are passed on purpose by some cases.
std::string Page(int number, int parent)
{
    return Obj(number, "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /MediaBox [ 0 0 612 792 ] >>");
}

// An empty page-tree node: no kids and count 0. `extra` is pasted just before ">>", so callers end
// it with a space, as in "/Parent 2 0 R ".
std::string Node(int number, std::string_view extra = "")
{
    return Obj(number, "<< /Type /Pages /Kids [ ] /Count 0 " + std::string(extra) + ">>");
}

// An object with no /Type, which the tree never takes as page or node. In the cases it mainly
// raises the highest object number, and with it the number the synthetic root gets.
std::string Ordinary(int number)
{
    return Obj(number, "<< /Producer (test) >>");
}

// One node as the engine holds it after BuildPageTree. `kids` keeps order, `parentInText` is the
// parent written into the node's text, and `parent` is the nParent field. The two can differ: a
// node naming itself keeps 5 in its text but nParent 0.
struct ExpectedNode {
    int number;
    std::vector<int> kids;
    int count;
    int parentInText;
    int parent;  // nParent
};

// One input and everything expected of it. `nodes` is in the order the engine builds them, and
// `rootKids` is empty when no synthetic root is made.
struct TreeCase {
    const char* name;
    std::string input;
    std::vector<ExpectedNode> nodes;
    std::vector<int> rootKids;
    std::vector<std::pair<int, int>> lastLevel;  // pairs left in the level list
};

TEST_F(TreeTest, LevelLoopBuildsNodesBottomUp)
{
    // The synthetic root takes the highest object number plus one: objects 1..9 give 10, and a
    // page 3 under node 2 gives 4. Example: pages 3 and 5 name 8, and 8 is itself a page naming 2
    // beside page 4. Node 8 gets count 2, and node 2 gets kids {8,4} and count 2+1=3, naming 21,
    // one above Ordinary(20).
    const TreeCase cases[] = {
        {"pages under an existing node that names no parent",
         Obj(1, "<< /Type /Catalog /Pages 2 0 R >>") + Obj(2, "<< /Type /Pages /Kids [ 3 0 R 4 0 R 5 0 R ] /Count 3 >>") +
             Page(3, 2) + Page(4, 2) + Page(5, 2) + Ordinary(6) + Ordinary(7) + Ordinary(8) + Ordinary(9),
         {{2, {3, 4, 5}, 3, 10, 10}},
         {},
         {{2, 10}}},
        {"pages under two missing parents hang under the synthetic root",
         Page(1, 6) + Page(2, 6) + Page(3, 7) + Ordinary(4) + Ordinary(5) + Ordinary(8) + Ordinary(9),
         {{6, {1, 2}, 2, 10, 10}, {7, {3}, 1, 10, 10}, {10, {6, 7}, 3, 0, 0}},
         {6, 7},
         {{10, 10}}},
        {"two levels of existing nodes",
         Page(1, 11) + Page(3, 12) + Page(4, 11) + Node(11, "/Parent 2 0 R ") + Node(12, "/Parent 2 0 R ") + Node(2),
         {{11, {1, 4}, 2, 2, 2}, {12, {3}, 1, 2, 2}, {2, {11, 12}, 3, 13, 13}},
         {},
         {{2, 13}}},
        {"a page present twice is listed once, later pages still are",
         Page(3, 2) + Page(3, 2) + Page(4, 2) + Node(2) + Ordinary(9),
         {{2, {3, 4}, 2, 10, 10}},
         {},
         {{2, 10}}},
        {"a node's count adds a node's count for a rebuilt kid and 1 for a page",
         Page(3, 8) + Page(5, 8) + Page(8, 2) + Page(4, 2) + Node(2) + Ordinary(20),
         {{8, {3, 5}, 2, 2, 2}, {2, {8, 4}, 3, 21, 21}},
         {},
         {{8, 2}, {2, 21}}},
        {"a page naming parent 0 hangs under the synthetic root", Page(3, 0) + Ordinary(9), {{10, {3}, 1, 0, 0}}, {3},
         {{10, 10}}},
        {"a page naming a parent past the numbers readers hold hangs under the synthetic root",
         Page(3, 8388608) + Ordinary(9), {{10, {3}, 1, 0, 0}}, {3}, {{10, 10}}},
        {"a single page under an existing parent", Page(3, 2) + Node(2), {{2, {3}, 1, 4, 4}}, {}, {{2, 4}}},
        {"a node that names the synthetic root after it was built joins it",
         Page(1, 5) + Page(2, 6) + Node(6, "/Parent 7 0 R ") + Ordinary(9),
         {{5, {1}, 1, 10, 10}, {6, {2}, 1, 7, 7}, {10, {5, 7}, 2, 0, 0}, {7, {6}, 1, 10, 10}},
         {5, 7},
         {{10, 10}, {7, 10}}},
        {"two nodes naming each other end the loop with every page",
         Page(1, 5) + Page(2, 6) + Node(5, "/Parent 6 0 R ") + Node(6, "/Parent 5 0 R "),
         {{5, {1}, 1, 6, 6}, {6, {5, 2}, 2, 5, 5}},
         {},
         {{5, 6}, {6, 5}}},
        // dvipdfmx writes trees whose /Kids mix pages and nodes.
        {"a root whose kids are a page and a node of two pages",
         Obj(1, "<< /Type /Pages /Kids [ 3 0 R 2 0 R ] /Count 3 >>") +
             Obj(2, "<< /Type /Pages /Kids [ 4 0 R 5 0 R ] /Count 2 /Parent 1 0 R >>") + Page(3, 1) + Page(4, 2) +
             Page(5, 2),
         {{1, {3, 2}, 3, 6, 6}, {2, {4, 5}, 2, 1, 1}},
         {},
         {{1, 6}, {2, 1}}},
        {"a node of depth 3 beside pages of depth 2",
         Obj(1, "<< /Type /Pages /Kids [ 2 0 R 3 0 R ] /Count 4 >>") +
             Obj(2, "<< /Type /Pages /Kids [ 4 0 R 5 0 R ] /Count 2 /Parent 1 0 R >>") +
             Obj(3, "<< /Type /Pages /Kids [ 6 0 R 7 0 R ] /Count 2 /Parent 1 0 R >>") +
             Obj(6, "<< /Type /Pages /Kids [ 8 0 R 9 0 R ] /Count 2 /Parent 3 0 R >>") + Page(4, 2) + Page(5, 2) +
             Page(7, 3) + Page(8, 6) + Page(9, 6),
         {{2, {4, 5}, 2, 1, 1}, {3, {6, 7}, 3, 1, 1}, {6, {8, 9}, 2, 3, 3}, {1, {2, 3}, 5, 10, 10}},
         {},
         {{1, 10}}},
        {"a chain of single-kid nodes ends at the node above the page",
         Obj(1, "<< /Type /Pages /Kids [ 2 0 R ] /Count 1 >>") +
             Obj(2, "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 /Parent 1 0 R >>") +
             Obj(3, "<< /Type /Pages /Kids [ 4 0 R ] /Count 1 /Parent 2 0 R >>") + Page(4, 3),
         {{3, {4}, 1, 2, 2}},
         {},
         {{3, 2}}},
        {"a node naming itself ends the loop", Page(1, 5) + Node(5, "/Parent 5 0 R "), {{5, {1}, 1, 5, 0}}, {}, {{5, 5}}},
        // Nodes that join the root name it as their parent, whatever they
        // named: themselves, or a node of a cycle.
        {"a node naming itself beside another joins the root and names it",
         Page(1, 5) + Page(2, 6) + Node(5, "/Parent 5 0 R ") + Node(6),
         {{5, {1}, 1, 7, 7}, {6, {2}, 1, 7, 7}, {7, {5, 6}, 2, 0, 0}},
         {5, 6},
         {}},
        {"nodes of a cycle beside the root join it and name it",
         Page(1, 5) + Page(2, 6) + Page(3, 8) + Node(5, "/Parent 6 0 R ") + Node(6, "/Parent 5 0 R ") + Ordinary(9),
         {{5, {1}, 1, 6, 6}, {6, {5, 2}, 2, 10, 10}, {8, {3}, 1, 10, 10}, {10, {6, 8}, 3, 0, 0}},
         {6, 8},
         {}},
        {"a page naming itself as parent hangs under the synthetic root", Page(3, 3), {{4, {3}, 1, 0, 0}}, {3},
         {{4, 4}}},
    };
    // SCOPED_TRACE tags every failure below with the case name. A fresh engine per case keeps one
    // case's nodes and level list out of the next.
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPDFRebuildRecCls engine;
        Build(engine, c.input);
        const auto& nodes = engine.Nodes();
        // ASSERT, not EXPECT, so the loop below never indexes past either vector.
        ASSERT_EQ(nodes.size(), c.nodes.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const ExpectedNode& e = c.nodes[i];
            EXPECT_EQ(nodes[i].nObjNum, e.number) << i;
            // The whole node text is compared against NodeText built from the same expected
            // fields, so kids order, count and parent number are all checked at once.
            EXPECT_EQ(nodes[i].strText, NodeText(e.number, e.kids, e.count, e.parentInText)) << i;
            EXPECT_EQ(nodes[i].nCount, e.count) << i;
            EXPECT_EQ(nodes[i].nParent, e.parent) << i;
        }
        // Compared even when empty, so an unwanted synthetic root fails the case.
        EXPECT_EQ(engine.RootKids(), c.rootKids);
        // Cases with an empty lastLevel skip this check. That covers cases whose nodes all joined
        // the root, where the level list is not pinned.
        if (!c.lastLevel.empty()) {
            ASSERT_EQ(engine.PageParents().size(), c.lastLevel.size());
            for (std::size_t i = 0; i < c.lastLevel.size(); ++i) {
                // Each entry is a (child, parent) pair still in the level list when the loop
                // stopped.
                EXPECT_EQ(engine.PageParents()[i].nChild, c.lastLevel[i].first);
                EXPECT_EQ(engine.PageParents()[i].nParent, c.lastLevel[i].second);
            }
        }
    }
}

// NodeText with -1 as the parent gives the text the finished root is expected to carry, matching
// the test name's root without parent.
TEST_F(TreeTest, FinishPageTreeLeavesTheRootWithoutParent)
{
    struct FinishCase {
        const char* name;
        std::string input;
        std::string lastText;
    };
    // In the second case objects 1, 2 and 9 make the root number 10. Page 2 names the missing 5,
    // which is built and names 10, while page 1 names 10 directly. So root 10 lists {5,1} in page
    // order with count 2.
    const FinishCase cases[] = {
        {"an existing node as the root names no parent", Page(3, 2) + Node(2) + Ordinary(9),
         NodeText(2, {3}, 1, -1)},
        {"the synthetic root lists a node that named it at its own level, in the pages' order",
         Page(2, 5) + Page(1, 10) + Ordinary(9), NodeText(10, {5, 1}, 2, -1)},
        {"a node that names the root later joins it", Page(1, 5) + Page(2, 6) + Node(6, "/Parent 7 0 R ") + Ordinary(9),
         NodeText(10, {5, 7}, 2, -1)},
        {"the top of a mixed tree is the root, not the last node built",
         Obj(1, "<< /Type /Pages /Kids [ 3 0 R 2 0 R ] /Count 3 >>") +
             Obj(2, "<< /Type /Pages /Kids [ 4 0 R 5 0 R ] /Count 2 /Parent 1 0 R >>") + Page(3, 1) + Page(4, 2) +
             Page(5, 2),
         NodeText(1, {3, 2}, 3, -1)},
    };
    for (const FinishCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPDFRebuildRecCls engine;
        Build(engine, c.input);
        engine.FinishPageTree();
        // Guards the dereference on the next line.
        ASSERT_NE(engine.TreeRoot(), nullptr);
        EXPECT_EQ(engine.TreeRoot()->strText, c.lastText);
    }
}

// GetParentNumber needs only the scan and the typed count; no tree is built here. Every case where
// no number can be read yields 0: no /Parent, no such object, a non-number value, or an object
// with no /Type.
TEST_F(TreeTest, GetParentNumberReadsTheValueThroughTheFirstR)
{
    struct ParentCase {
        const char* name;
        std::string input;
        int number;
        int parent;
    };
    // In the fifth case "/ParentR" gives the first object no /Parent value, so the lookup goes on
    // to the second object with that number.
    const ParentCase cases[] = {
        {"plain reference", Node(5, "/Parent 3 0 R "), 5, 3},
        {"no /Parent", Node(5), 5, 0},
        {"no such object", Node(5, "/Parent 3 0 R "), 6, 0},
        {"two objects with one number: the first decides", Node(5, "/Parent 7 0 R ") + Node(5, "/Parent 9 0 R "), 5, 7},
        {"first gives no bytes: the second decides", Obj(5, "<< /Type /Pages /ParentR /Kids [] >>") + Node(5, "/Parent 9 0 R "),
         5, 9},
        {"a value that is no number", Obj(5, "<< /Type /Pages /Parent null /Kids [ 1 0 R ] >>"), 5, 0},
        {"ordinary objects are not looked at", Obj(5, "<< /Parent 4 0 R >>"), 5, 0},
    };
    for (const ParentCase& c : cases) {
        SCOPED_TRACE(c.name);
        CPDFRebuildRecCls engine;
        engine.LoadBytes(c.input);
        ASSERT_TRUE(engine.CreateOutput(m_dir / "out.pdf"));
        engine.ScanLoadedBytes();
        engine.SetTypedCount();
        EXPECT_EQ(engine.GetParentNumber(c.number), c.parent);
    }
}

// A /Parent value with no R after it is an error, not a 0 like a missing value.
TEST_F(TreeTest, ParentValueWithoutRIsMalformed)
{
    CPDFRebuildRecCls engine;
    engine.LoadBytes(Page(1, 5) + Obj(5, "<< /Type /Pages /Parent 3 >>"));
    ASSERT_TRUE(engine.CreateOutput(m_dir / "out.pdf"));
    engine.ScanLoadedBytes();
    engine.SetTypedCount();
    // Called directly, the error surfaces as a RebuildTextError exception.
    EXPECT_THROW(engine.GetParentNumber(5), RebuildTextError);

    // The same bytes through the whole run. RebuildPdfFile must not let the exception out: it
    // returns false and keeps the message for LastError.
    WriteFile(m_dir / "in.pdf", Page(1, 5) + Obj(5, "<< /Type /Pages /Parent 3 >>"));
    CPDFRebuildRecCls run;
    EXPECT_FALSE(run.RebuildPdfFile(m_dir / "in.pdf", m_dir / "run.pdf"));
    EXPECT_EQ(run.LastError(), "malformed object text: the /Parent value of object 5 has no 'R' after it");
}

}  // namespace
}  // namespace kavero::test
