// SPDX-License-Identifier: AGPL-3.0-or-later
// The tree builder against a plain model of the level loop, on random
// forests with missing parents, cycles, self-references, duplicates and
// pages beside nodes under one parent. The model searches lists the simple
// way; the engine uses indexes, a union-find and only revisits the nodes new
// at each level. Both must build the same nodes.

#include "rebuild_test_support.h"

#include "engine_input/page_attributes.h"
#include "platform/crt.h"

#include <algorithm>
#include <random>

namespace kavero::test {
namespace {

// A child of a model node: its object number, and whether it is a page-tree node rather than a
// page.
struct ModelChild {
    int number;
    bool isNode;
};

// grand is the number the node names as its own parent, or the root when it names none. children
// collects every attach in order, duplicates included, until Kept sorts and thins them.
struct ModelNode {
    int parent;  // nParent
    int number;
    std::string text;
    int count;
    int grand;
    std::vector<ModelChild> children;
    int attachedTo = -1;  // the number of the node it is attached below
};

// The tree by the plainest means: lists searched from the start, a walk up
// the attached nodes to refuse cycles, counts and positions by recursion.
struct Model {
    // typed and root are copied from the engine after its scan. rootKids is filled by Compose, and
    // top is the node that ends up without /Parent.
    std::vector<ObjRecord> typed;
    int root = 0;
    std::vector<ModelNode> nodes;
    std::vector<int> rootKids;
    int top = 0;

    // Gathers the characters after "/Parent" and one more byte, up to and including R, for every
    // typed object with this number: "/Parent 12 0 R" collects "12 0 R" and gives 12. With
    // duplicates the texts run together, and CrtAtoi reads only the first value. Values below 0 or
    // above 8388607 become 0.
    int GetParentNumber(int number) const
    {
        std::string collected;
        for (const ObjRecord& object : typed) {
            const std::string text(object.strText);
            const std::size_t parent = text.find("/Parent");
            if (object.nObjNum != number || parent == std::string::npos) continue;
            for (std::size_t i = parent + 8; text.at(i - 1) != 'R'; ++i) collected += text.at(i);
        }
        const int value = CrtAtoi(collected);
        return value < 0 || value > 8388607 ? 0 : value;
    }

    ModelNode* FindNode(int number)
    {
        for (ModelNode& node : nodes)
            if (node.number == number) return &node;
        return nullptr;
    }

    // Counts the nodes not yet attached below another node; the build aims to leave exactly one.
    int Unattached() const
    {
        int count = 0;
        for (const ModelNode& node : nodes) count += node.attachedTo < 0 ? 1 : 0;
        return count;
    }

    // A node child is refused if it is already attached, or if walking up from the parent reaches
    // it. Attaching 5 below 7 while 7 is attached below 5 walks 7, then 5, and stops. Page
    // children are always appended, even more than once.
    void Attach(int child, int parent, bool isNode)
    {
        if (isNode) {
            ModelNode* c = FindNode(child);
            if (c->attachedTo >= 0) return;
            for (int up = parent; up >= 0; up = FindNode(up)->attachedTo)
                if (up == child) return;
            c->attachedTo = parent;
        }
        FindNode(parent)->children.push_back({child, isNode});
    }

    void Build(std::vector<ParentPair> level)
    {
        bool childrenAreNodes = false;
        bool haveTop = false;
        while (true) {
            std::vector<int> parents;
            // The parent a pair goes to: its own parent when positive. On the first level, a page
            // naming itself goes to the root instead; every other pair goes to the root.
            auto parentOf = [&](const ParentPair& pair) {
                return pair.nParent > 0 && (childrenAreNodes || pair.nParent != pair.nChild) ? pair.nParent : root;
            };
            for (const ParentPair& pair : level) {
                const int p = parentOf(pair);
                if (std::find(parents.begin(), parents.end(), p) == parents.end()) parents.push_back(p);
            }
            auto childrenOf = [&](int p) {
                std::vector<int> out;
                for (const ParentPair& pair : level)
                    if (parentOf(pair) == p) out.push_back(pair.nChild);
                return out;
            };
            std::vector<int> fresh;
            for (const int p : parents) {
                if (!FindNode(p)) {
                    fresh.push_back(p);
                    continue;
                }
                // Parents built on an earlier level only take the new children; they are not built
                // again.
                for (const int c : childrenOf(p)) Attach(c, p, childrenAreNodes);
            }
            // Stops early when one node is left unattached and the only new parent has a single
            // child: that child becomes the top, and no node is made for the parent.
            if (childrenAreNodes && Unattached() == 1 && fresh.size() == 1 && childrenOf(fresh[0]).size() == 1) {
                top = childrenOf(fresh[0])[0];
                haveTop = true;
                break;
            }
            std::vector<int> built;
            for (const int p : fresh) {
                std::vector<bool> flags;
                // The flags are taken before the new node is added. On the first level, a child
                // counts as a node only when a node of its number was built earlier in this pass.
                for (const int c : childrenOf(p)) flags.push_back(childrenAreNodes || FindNode(c) != nullptr);
                int g = GetParentNumber(p);
                // A node naming no usable parent gets the root, and the root itself gets 0. A node
                // naming itself keeps parent 0.
                if (g == 0) g = p == root ? 0 : root;
                nodes.push_back({g == p ? 0 : g, p, "", 0, g, {}, -1});
                const std::vector<int> kids = childrenOf(p);
                for (std::size_t k = 0; k < kids.size(); ++k) Attach(kids[k], p, flags[k]);
                built.push_back(p);
            }
            // The loop ends when a level builds no new node.
            if (built.empty()) break;
            childrenAreNodes = true;
            level.clear();
            for (const int n : built) {
                const int g = GetParentNumber(n);
                // Each new node goes up the next level under the parent it names, or under the
                // root.
                level.push_back({n, g != 0 ? g : root});
            }
        }
        // Without the early stop, the top is found by walking up from the last node built.
        if (!haveTop) {
            top = nodes.back().number;
            while (FindNode(top)->attachedTo >= 0) top = FindNode(top)->attachedTo;
        }
        if (FindNode(top)) {
            // Every other node still unattached joins below the top, so a single tree remains.
            for (std::size_t i = 0; i < nodes.size() && Unattached() > 1; ++i)
                if (nodes[i].number != top && nodes[i].attachedTo < 0) Attach(nodes[i].number, top, true);
        }
        for (ModelNode& node : nodes) Compose(node);
    }

    // A node's kids: the file's own /Kids order first, then by the earliest
    // page below them; each number once.
    std::vector<ModelChild> Kept(int number)
    {
        std::vector<std::int64_t> listed;
        for (const ObjRecord& object : typed)
            if (object.nObjNum == number) listed = input::KidsOf(object.strText);
        // A child's rank is its index in the file's /Kids, and unlisted children sort last. Ties
        // go to the earliest page below.
        auto rank = [&](int n) {
            const auto it = std::find(listed.begin(), listed.end(), n);
            return it == listed.end() ? SIZE_MAX : static_cast<std::size_t>(it - listed.begin());
        };
        std::vector<ModelChild> children = FindNode(number)->children;
        std::stable_sort(children.begin(), children.end(), [&](const ModelChild& a, const ModelChild& b) {
            return std::make_pair(rank(a.number), Position(a)) < std::make_pair(rank(b.number), Position(b));
        });
        std::vector<ModelChild> kept;
        for (const ModelChild& c : children) {
            bool seen = false;
            for (const ModelChild& k : kept) seen = seen || k.number == c.number;
            if (!seen) kept.push_back(c);
        }
        return kept;
    }

    std::size_t Position(const ModelChild& child)
    {
        // A page's position is its index in typed. A node's position is the smallest among its
        // kept children, or SIZE_MAX when it has none; the recursion ends because attaching
        // refuses cycles.
        if (!child.isNode) {
            for (std::size_t i = 0; i < typed.size(); ++i)
                if (typed[i].nObjNum == child.number) return i;
            return SIZE_MAX;
        }
        std::size_t best = SIZE_MAX;
        for (const ModelChild& c : Kept(child.number)) best = std::min(best, Position(c));
        return best;
    }

    long long Count(int number)
    {
        long long count = 0;
        // Counts pages below the node through the kept children, so a duplicate child is counted
        // once.
        for (const ModelChild& c : Kept(number)) count += c.isNode ? Count(c.number) : 1;
        return count;
    }

    void Compose(ModelNode& node)
    {
        std::string kidText;
        for (const ModelChild& c : Kept(node.number)) {
            if (node.number == root) rootKids.push_back(c.number);
            kidText += std::to_string(c.number) + " 0 R ";
        }
        node.count = static_cast<int>(Count(node.number));
        // The parent the node joined, whatever it named (itself, a node of
        // a cycle); the one it named while it joined none.
        const int parent = node.attachedTo >= 0 ? node.attachedTo : node.grand;
        node.parent = parent == node.number ? 0 : parent;
        // For node 2 with kids 3 and 4, a count of 2 and parent 1, this gives "2 0 obj\r<< \r/Type
        // /Pages \r/Kids [ 3 0 R 4 0 R  ] \r/Count 2 \r/Parent 1 0 R \r>> \rendobj\r". /Parent
        // prints parent even when it equals the node's own number, while the field holds 0.
        node.text = std::to_string(node.number) + " 0 obj\r<< \r/Type /Pages \r/Kids [ " + kidText + " ] \r/Count " +
                    std::to_string(node.count) + " \r/Parent " + std::to_string(parent) + " 0 R \r>> \rendobj\r";
    }

    void Finish()
    {
        ModelNode& last = *FindNode(top);
        const std::size_t key = last.text.find("/Parent ");
        // Removes "/Parent", the number and the 6 bytes " 0 R \r" from the top node's text, e.g.
        // all of "/Parent 1 0 R \r".
        last.text.erase(key, last.text.find(" 0 R \r", key) + 6 - key);
    }
};

std::string RandomInput(std::mt19937& random, int objects, int numbers)
{
    std::string input = "%PDF-1.4\n";
    for (int i = 0; i < objects; ++i) {
        const int number = static_cast<int>(random() % static_cast<unsigned>(numbers));
        // Parents run from -1 to numbers + 1, so some are negative, some are 0 and some name no
        // object at all.
        const int parent = static_cast<int>(random() % static_cast<unsigned>(numbers + 3)) - 1;
        const std::string parentEntry = "/Parent " + std::to_string(parent) + " 0 R ";
        // Two in six objects are pages naming a parent, and one in six is each of: a node naming a
        // parent, a node naming none, a page naming none, or a stream. Line ends vary between
        // objects.
        switch (random() % 6) {
        case 0:
        case 1: input += Obj(number, "<< /Type /Page " + parentEntry + ">>", "\n"); break;
        case 2: input += Obj(number, "<< /Type /Pages /Kids [ ] " + parentEntry + ">>", "\r\n"); break;
        case 3: input += Obj(number, "<< /Type /Pages /Kids [ ] >>", "\r"); break;
        case 4: input += Obj(number, "<< /Type /Page >>"); break;
        default: input += Obj(number, "<< /Length 3 >>\nstream\nabc\nendstream"); break;
        }
    }
    return input;
}

using TreeModelTest = RebuildTest;

TEST_F(TreeModelTest, EngineBuildsTheSameNodesAsThePlainLevelLoop)
{
    struct Shape {
        int objects;
        int numbers;
        int rounds;
    };
    // Each shape gives objects per file, the range of object numbers and the number of rounds.
    // With few numbers for many objects, duplicates and cycles are common.
    const Shape shapes[] = {{4, 5, 250}, {12, 10, 300}, {30, 16, 250}, {300, 120, 20}};
    std::mt19937 random(2024);
    int files = 0;
    for (const Shape& shape : shapes) {
        for (int round = 0; round < shape.rounds; ++round) {
            const std::string input = RandomInput(random, shape.objects, shape.numbers);
            SCOPED_TRACE(input);
            CPDFRebuildRecCls engine;
            engine.LoadBytes(input);
            // A new file each time: truncating one that holds data makes the
            // file system write it out on close, which is slow.
            const auto output = m_dir / ("out" + std::to_string(files++) + ".pdf");
            ASSERT_TRUE(engine.CreateOutput(output));
            engine.ScanLoadedBytes();
            // The model takes its copies of Typed, RootNumber and PageParents before BuildPageTree
            // runs on the engine.
            engine.SetTypedCount();
            const std::vector<ParentPair> pairs = engine.PageParents();
            // A file with no (page, parent) pair has no tree to build, so the model is not run on
            // it.
            if (pairs.empty()) continue;

            Model model;
            model.typed = engine.Typed();
            model.root = engine.RootNumber();
            model.Build(pairs);
            engine.BuildPageTree();

            // Nodes are compared in building order: number, full text, parent and count.
            ASSERT_EQ(engine.Nodes().size(), model.nodes.size());
            for (std::size_t i = 0; i < model.nodes.size(); ++i) {
                EXPECT_EQ(engine.Nodes()[i].nObjNum, model.nodes[i].number);
                EXPECT_EQ(engine.Nodes()[i].strText, model.nodes[i].text);
                EXPECT_EQ(engine.Nodes()[i].nParent, model.nodes[i].parent);
                EXPECT_EQ(engine.Nodes()[i].nCount, model.nodes[i].count);
            }
            EXPECT_EQ(engine.RootKids(), model.rootKids);

            // Both sides then drop /Parent from their top node, and the engine's tree root must
            // match it in number and text.
            model.Finish();
            engine.FinishPageTree();
            ASSERT_NE(engine.TreeRoot(), nullptr);
            EXPECT_EQ(engine.TreeRoot()->nObjNum, model.top);
            EXPECT_EQ(engine.TreeRoot()->strText, model.FindNode(model.top)->text);
            engine.CloseOutput();
            // Each output is removed after its round, so the folder does not fill up over the
            // rounds.
            std::filesystem::remove(output);
            if (HasFailure()) return;
        }
    }
}

TEST_F(TreeModelTest, LongChainBesideSelfParentedNodesBuildsOneNodePerLevel)
{
    // Nodes 1..60 form a chain (each names the next as parent); nodes
    // 61..120 each name themselves. A page hangs under node 1 and under every
    // self-parented node. Every level then repeats the self-parented pairs
    // while the chain adds one node.
    constexpr int kChain = 60;
    constexpr int kLoops = 60;
    std::string input = "%PDF-1.4\n";
    for (int n = 1; n <= kChain; ++n) {
        // Node 60, the end of the chain, names no parent.
        const std::string parent = n < kChain ? "/Parent " + std::to_string(n + 1) + " 0 R " : "";
        input += Obj(n, "<< /Type /Pages /Kids [ ] " + parent + ">>", "\n");
    }
    for (int n = kChain + 1; n <= kChain + kLoops; ++n)
        input += Obj(n, "<< /Type /Pages /Parent " + std::to_string(n) + " 0 R >>", "\n");
    int page = kChain + kLoops + 1;
    input += Obj(page++, "<< /Type /Page /Parent 1 0 R >>", "\n");
    for (int n = kChain + 1; n <= kChain + kLoops; ++n)
        input += Obj(page++, "<< /Type /Page /Parent " + std::to_string(n) + " 0 R >>", "\n");

    CPDFRebuildRecCls engine;
    engine.LoadBytes(input);
    ASSERT_TRUE(engine.CreateOutput(m_dir / "out.pdf"));
    engine.ScanLoadedBytes();
    engine.SetTypedCount();
    Model model;
    model.typed = engine.Typed();
    model.root = engine.RootNumber();
    model.Build(engine.PageParents());
    engine.BuildPageTree();

    // Every chain node, every self-parented node and the synthetic root,
    // which takes the self-parented nodes too: every page stays.
    ASSERT_EQ(model.nodes.size(), static_cast<std::size_t>(kChain + kLoops + 1));
    ASSERT_EQ(engine.Nodes().size(), model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        EXPECT_EQ(engine.Nodes()[i].nObjNum, model.nodes[i].number);
        EXPECT_EQ(engine.Nodes()[i].strText, model.nodes[i].text);
    }
    ASSERT_NE(engine.TreeRoot(), nullptr);
    EXPECT_EQ(engine.TreeRoot()->nObjNum, engine.RootNumber());
    // The page under node 1, plus one page under each of the 60 self-parented nodes.
    EXPECT_EQ(engine.TreeRoot()->nCount, 1 + kLoops);
    EXPECT_EQ(engine.RootKids(), model.rootKids);
}

}  // namespace
}  // namespace kavero::test
