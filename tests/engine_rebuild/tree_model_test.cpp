// SPDX-License-Identifier: AGPL-3.0-or-later
// The tree builder against a plain model of the level loop, on random
// forests with missing parents, cycles, self-references and duplicates. The
// model searches lists the simple way; the engine uses indexes and only
// revisits the nodes new at each level. Both must build the same nodes.

#include "rebuild_test_support.h"

#include "platform/crt.h"

#include <algorithm>
#include <random>

namespace kavero::test {
namespace {

struct ModelNode {
    int parent;
    int number;
    std::string text;
    int count;
};

struct Model {
    std::vector<ObjRecord> typed;
    int root = 0;
    std::vector<ModelNode> nodes;
    std::vector<int> rootKids;

    int GetParentNumber(int number) const
    {
        std::string collected;
        for (const ObjRecord& object : typed) {
            const std::string text(object.strText);
            const std::size_t parent = text.find("/Parent");
            if (object.nObjNum != number || parent == std::string::npos) continue;
            for (std::size_t i = parent + 8; text.at(i - 1) != 'R'; ++i) collected += text.at(i);
        }
        return CrtAtoi(collected);
    }

    const ModelNode* FindNode(int number) const
    {
        for (const ModelNode& node : nodes)
            if (node.number == number) return &node;
        return nullptr;
    }

    void Build(std::vector<ParentPair> level)
    {
        while (!level.empty()) {
            std::vector<ParentPair> next;
            bool builtAny = false;
            for (const ParentPair& entry : level) {
                const int p = entry.nParent;
                if (!FindNode(p)) {
                    std::vector<int> kids;
                    std::string kidText;
                    long long count = 0;
                    for (const ParentPair& k : level) {
                        if (k.nParent != p) continue;
                        const int c = k.nChild;
                        if (std::find(kids.begin(), kids.end(), c) != kids.end()) continue;
                        if (p == root) rootKids.push_back(c);
                        kids.push_back(c);
                        kidText += std::to_string(c) + " 0 R ";
                        const ModelNode* child = FindNode(c);
                        count += child ? child->count : 1;
                    }
                    int g = GetParentNumber(p);
                    if (g == 0) g = p == root ? 0 : root;
                    const std::string text = std::to_string(p) + " 0 obj\r<< \r/Type /Pages \r/Kids [ " + kidText +
                                             " ] \r/Count " + std::to_string(count) + " \r/Parent " + std::to_string(g) +
                                             " 0 R \r>> \rendobj\r";
                    nodes.push_back({g == p ? 0 : g, p, text, static_cast<int>(count)});
                    builtAny = true;
                }
                const int g = GetParentNumber(p);
                const ParentPair pair{p, g != 0 ? g : root};
                bool listed = false;
                for (const ParentPair& n : next) listed = listed || n.nChild == p;
                if (!listed) next.push_back(pair);
            }
            level = next;
            if (level.size() == 1 || !builtAny) break;
        }
    }

    void Finish()
    {
        ModelNode& last = nodes.back();
        if (last.number == root) {
            std::string extra;
            for (const ModelNode& node : nodes) {
                if (node.parent == root && std::find(rootKids.begin(), rootKids.end(), node.number) == rootKids.end())
                    extra += std::to_string(node.number) + " 0 R ";
            }
            last.text.insert(last.text.find("/Kids [ ") + 8, extra);
        }
        const std::size_t value = last.text.find("/Parent ") + 8;
        last.text.replace(value, last.text.find(" 0 R", value) - value, 1, '0');
    }
};

std::string RandomInput(std::mt19937& random, int objects, int numbers)
{
    std::string input = "%PDF-1.4\n";
    for (int i = 0; i < objects; ++i) {
        const int number = static_cast<int>(random() % static_cast<unsigned>(numbers));
        const int parent = static_cast<int>(random() % static_cast<unsigned>(numbers + 3)) - 1;
        const std::string parentEntry = "/Parent " + std::to_string(parent) + " 0 R ";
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
            engine.SetTypedCount();
            const std::vector<ParentPair> pairs = engine.PageParents();
            if (pairs.empty()) continue;

            Model model;
            model.typed = engine.Typed();
            model.root = engine.RootNumber();
            model.Build(pairs);
            engine.BuildPageTree();

            ASSERT_EQ(engine.Nodes().size(), model.nodes.size());
            for (std::size_t i = 0; i < model.nodes.size(); ++i) {
                EXPECT_EQ(engine.Nodes()[i].nObjNum, model.nodes[i].number);
                EXPECT_EQ(engine.Nodes()[i].strText, model.nodes[i].text);
                EXPECT_EQ(engine.Nodes()[i].nParent, model.nodes[i].parent);
                EXPECT_EQ(engine.Nodes()[i].nCount, model.nodes[i].count);
            }
            EXPECT_EQ(engine.RootKids(), model.rootKids);

            model.Finish();
            engine.FinishPageTree();
            EXPECT_EQ(engine.Nodes().back().strText, model.nodes.back().text);
            engine.CloseOutput();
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

    // Every chain node, every self-parented node and the synthetic root.
    ASSERT_EQ(model.nodes.size(), static_cast<std::size_t>(kChain + kLoops + 1));
    ASSERT_EQ(engine.Nodes().size(), model.nodes.size());
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        EXPECT_EQ(engine.Nodes()[i].nObjNum, model.nodes[i].number);
        EXPECT_EQ(engine.Nodes()[i].strText, model.nodes[i].text);
    }
    EXPECT_EQ(engine.Nodes().back().nObjNum, engine.RootNumber());
    EXPECT_EQ(engine.RootKids(), model.rootKids);
}

}  // namespace
}  // namespace kavero::test
