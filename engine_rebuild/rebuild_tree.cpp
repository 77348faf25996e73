// SPDX-License-Identifier: AGPL-3.0-or-later
// Page-tree reconstruction, bottom-up, one level at a time.
//
// Level 1 turns every parent that the pages name into a node listing the
// pages that name it. Each later level turns the parents of the nodes built
// at the level before into nodes listing those nodes. Parents that exist
// nowhere hang under the synthetic root R. A node built at an earlier level
// takes the child nodes that name it later: trees whose /Kids mix pages and
// nodes (as dvipdfmx writes them) keep every page. Each node's kids follow
// the order of the damaged file's own node of that number, and counts are
// summed once the whole tree is known.
//
// Every node is attached below at most one other, and never below one of
// its own descendants (a union-find of the attached nodes tells), so cyclic
// or self-naming /Parent references end the loop instead of the tree. The
// levels are computed on the nodes that are new at each level, which keeps
// the cost linear for very deep trees.

#include "engine_input/page_attributes.h"
#include "engine_rebuild/byte_search.h"
#include "engine_rebuild/rebuild_engine.h"
#include "platform/crt.h"

#include <algorithm>
#include <climits>

namespace kavero {

using rebuild_detail::FindBytes;
using rebuild_detail::npos;

void CPDFRebuildRecCls::IndexTyped()
{
    if (m_nIndexedCount == m_nTypedCount) return;
    m_mapTypedByNum.clear();
    m_mapParentCache.clear();
    const std::size_t count = std::min(m_vecTyped.size(), static_cast<std::size_t>(std::max(m_nTypedCount, 0)));
    for (std::size_t i = 0; i < count; ++i)
        m_mapTypedByNum[m_vecTyped[i].nObjNum].push_back(static_cast<std::int32_t>(i));
    m_nIndexedCount = m_nTypedCount;
}

std::int32_t CPDFRebuildRecCls::GetParentNumber(std::int32_t objNum)
{
    if (!Running()) return 0;
    IndexTyped();
    if (const auto cached = m_mapParentCache.find(objNum); cached != m_mapParentCache.end()) return cached->second;

    // The value after "/Parent" and one separator byte, through the first
    // "R". The texts of all matching objects are joined before conversion,
    // and each ends in "R", so the first one that gave any bytes decides.
    std::int32_t result = 0;
    bool decided = false;
    if (const auto it = m_mapTypedByNum.find(objNum); it != m_mapTypedByNum.end()) {
        for (const std::int32_t index : it->second) {
            if (!Running()) return 0;
            const std::string_view text = m_vecTyped[static_cast<std::size_t>(index)].strText;
            const std::size_t parent = FindBytes(text, "/Parent");
            if (parent == npos) continue;
            const std::size_t from = parent + 8;
            const std::size_t r = text.find('R', from - 1);
            if (r == npos)
                throw RebuildTextError("malformed object text: the /Parent value of object " + FormatInt(objNum) +
                                       " has no 'R' after it");
            if (!decided && r >= from) {
                result = CrtAtoi(text.substr(from, r + 1 - from));
                decided = true;
            }
        }
    }
    // A number no reader can hold names no node of ours: no parent.
    if (result < 0 || static_cast<std::uint64_t>(result) > RebuildLimits::kMaxIndirectObjects) result = 0;
    m_mapParentCache.emplace(objNum, result);
    return result;
}

void CPDFRebuildRecCls::InheritPageAttributes()
{
    // The tree is walked through the held-back objects; of several objects
    // of one number the last counts, as in the cross-reference table.
    IndexTyped();
    const auto lookup = [this](std::int64_t number) -> std::string_view {
        if (number < INT32_MIN || number > INT32_MAX) return {};
        const auto it = m_mapTypedByNum.find(static_cast<std::int32_t>(number));
        if (it == m_mapTypedByNum.end() || it->second.empty()) return {};
        return m_vecTyped[static_cast<std::size_t>(it->second.back())].strText;
    };
    input::InheritedAttributes inherit(lookup);
    const std::size_t count = std::min(m_vecTyped.size(), static_cast<std::size_t>(std::max(m_nTypedCount, 0)));
    for (std::size_t i = 0; i < count; ++i) {
        if (!Running()) return;
        ObjRecord& object = m_vecTyped[i];
        if (object.nKind != OBJ_PAGE) continue;
        auto mended = inherit.Apply(object.strText);
        if (!mended) continue;
        m_ownedTexts.push_back(std::move(*mended));
        object.strText = m_ownedTexts.back();
        object.nLength = static_cast<std::int32_t>(object.strText.size());
    }
}

std::int32_t CPDFRebuildRecCls::ParentOrRoot(std::int32_t objNum)
{
    const std::int32_t parent = GetParentNumber(objNum);
    return parent != 0 ? parent : RootNumber();
}

std::size_t CPDFRebuildRecCls::TopOf(std::size_t node)
{
    // Union-find with path halving over the attached nodes.
    while (m_vecNodeBuild[node].attachedTo != kUnattached) {
        const std::size_t up = m_vecNodeBuild[node].attachedTo;
        if (m_vecNodeBuild[up].attachedTo != kUnattached) m_vecNodeBuild[node].attachedTo = m_vecNodeBuild[up].attachedTo;
        node = up;
    }
    return node;
}

bool CPDFRebuildRecCls::Attach(std::int32_t child, std::int32_t parent, bool childIsNode)
{
    const std::size_t p = m_mapNodeIndex.at(parent);
    if (childIsNode) {
        const std::size_t c = m_mapNodeIndex.at(child);
        // A node is attached once, and never below itself or its descendants.
        if (m_vecNodeBuild[c].attachedTo != kUnattached || TopOf(p) == c) return false;
        m_vecNodeBuild[c].attachedTo = p;
        m_vecNodeBuild[c].joined = p;
        --m_nUnattached;
    }
    m_vecNodeBuild[p].children.push_back({child, childIsNode});
    return true;
}

void CPDFRebuildRecCls::BuildNode(std::int32_t parent)
{
    const std::int32_t root = RootNumber();
    std::int32_t grand = GetParentNumber(parent);
    if (grand == 0) grand = parent == root ? 0 : root;
    PagesNodeRecord node;
    node.nParent = grand == parent ? 0 : grand;  // the text keeps the number it names
    node.nObjNum = parent;
    m_mapNodeIndex.emplace(parent, m_vecNodes.size());
    m_vecNodes.push_back(std::move(node));
    NodeBuild build;
    build.grand = grand;
    m_vecNodeBuild.push_back(std::move(build));
    ++m_nUnattached;
}

void CPDFRebuildRecCls::ComposeNodes()
{
    // Counts and positions bottom-up: attached nodes form a forest, so a
    // node's are known once its child nodes' are. A node's position is the
    // earliest place in the file of a page below it; kids that the file's
    // own node of that number does not list follow in that order (for trees
    // of one depth, the order in which they were found). Counts are kept in
    // 64 bits and saturate: a damaged file can make them grow beyond any
    // real count.
    const std::size_t n = m_vecNodes.size();
    std::vector<std::int64_t> counts(n, -1);
    std::vector<std::size_t> positions(n, SIZE_MAX);
    const auto pagePosition = [this](std::int32_t number) -> std::size_t {
        const auto it = m_mapTypedByNum.find(number);
        return it == m_mapTypedByNum.end() || it->second.empty() ? SIZE_MAX
                                                                  : static_cast<std::size_t>(it->second.front());
    };
    const auto childPosition = [&](const NodeChild& child) {
        return child.isNode ? positions[m_mapNodeIndex.at(child.number)] : pagePosition(child.number);
    };
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < n; ++start) {
        if (counts[start] >= 0) continue;
        stack.push_back(start);
        while (!stack.empty()) {
            if (!Running()) return;
            const std::size_t node = stack.back();
            bool ready = true;
            for (const NodeChild& child : m_vecNodeBuild[node].children) {
                if (!child.isNode) continue;
                const std::size_t c = m_mapNodeIndex.at(child.number);
                if (counts[c] < 0) {
                    stack.push_back(c);
                    ready = false;
                }
            }
            if (!ready) continue;
            std::vector<NodeChild>& children = m_vecNodeBuild[node].children;
            // The order of the damaged file's own node of this number first.
            std::unordered_map<std::int64_t, std::size_t> place;
            const std::int32_t number = m_vecNodes[node].nObjNum;
            if (const auto it = m_mapTypedByNum.find(number); it != m_mapTypedByNum.end() && !it->second.empty()) {
                const std::vector<std::int64_t> listed =
                    input::KidsOf(m_vecTyped[static_cast<std::size_t>(it->second.back())].strText);
                place.reserve(listed.size());
                for (std::size_t i = 0; i < listed.size(); ++i) place.emplace(listed[i], i);
            }
            std::vector<std::pair<std::size_t, std::size_t>> keys;  // (rank, position) per child
            keys.reserve(children.size());
            for (const NodeChild& child : children) {
                const auto p = place.find(child.number);
                keys.emplace_back(p == place.end() ? SIZE_MAX : p->second, childPosition(child));
            }
            std::vector<std::size_t> order(children.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::stable_sort(order.begin(), order.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
            // A page present twice is listed once.
            std::unordered_set<std::int32_t> seen;
            seen.reserve(children.size() * 2);
            std::vector<NodeChild> sorted;
            sorted.reserve(children.size());
            std::int64_t count = 0;
            std::size_t position = SIZE_MAX;
            for (const std::size_t i : order) {
                const NodeChild& child = children[i];
                if (!seen.insert(child.number).second) continue;
                sorted.push_back(child);
                count += child.isNode ? counts[m_mapNodeIndex.at(child.number)] : 1;
                count = std::min<std::int64_t>(count, INT32_MAX);
                position = std::min(position, keys[i].second);
            }
            children = std::move(sorted);
            counts[node] = count;
            positions[node] = position;
            stack.pop_back();
        }
    }

    const std::int32_t root = RootNumber();
    m_vecRootKids.clear();
    for (std::size_t i = 0; i < n; ++i) {
        PagesNodeRecord& node = m_vecNodes[i];
        std::string text;
        text.reserve(m_vecNodeBuild[i].children.size() * 12 + 96);
        AppendInt(text, node.nObjNum);
        text += " 0 obj\r";
        text += "<< \r";
        text += "/Type /Pages \r";
        text += "/Kids [ ";
        for (const NodeChild& child : m_vecNodeBuild[i].children) {
            if (node.nObjNum == root) m_vecRootKids.push_back(child.number);
            AppendInt(text, child.number);
            text += " 0 R ";
        }
        text += " ] \r";
        text += "/Count ";
        AppendInt(text, counts[i]);
        text += " \r";
        // The parent the node now has: the one it was attached below, which
        // differs from the one it named when that was itself, a node of a
        // cycle or none (those nodes join the root).
        const std::size_t up = m_vecNodeBuild[i].joined;
        const std::int32_t parent = up != kUnattached ? m_vecNodes[up].nObjNum : m_vecNodeBuild[i].grand;
        node.nParent = parent == node.nObjNum ? 0 : parent;
        text += "/Parent ";
        AppendInt(text, parent);
        text += " 0 R \r";
        text += ">> \r";
        text += "endobj\r";
        node.strText = std::move(text);
        node.nCount = static_cast<std::int32_t>(counts[i]);
    }
}

void CPDFRebuildRecCls::BuildPageTree()
{
    if (m_vecPageParents.empty() || !Running()) return;
    IndexTyped();

    // Parents of the level in order of first appearance, with their children.
    std::vector<std::int32_t> parents;
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> children;
    std::vector<std::int32_t> built;  // nodes new at the level, in building order
    bool childrenAreNodes = false;    // level 1 lists pages, later levels nodes
    std::optional<std::int32_t> top;  // the one node left unattached by the last level

    while (true) {
        if (!Running()) return;
        // A new map for each level: clearing one keeps its largest bucket
        // array, and a long chain of small levels after a wide first one
        // would pay for that array at every level.
        parents.clear();
        children = std::unordered_map<std::int32_t, std::vector<std::int32_t>>();
        for (const ParentPair& pair : m_vecPageParents) {
            // A page naming no usable parent (0, past what readers hold, or
            // itself, which a node of its number would replace) hangs under
            // the synthetic root.
            const bool usable = pair.nParent > 0 && (childrenAreNodes || pair.nParent != pair.nChild);
            const std::int32_t parent = usable ? pair.nParent : RootNumber();
            auto [it, added] = children.try_emplace(parent);
            if (added) parents.push_back(parent);
            it->second.push_back(pair.nChild);
        }
        // Children of nodes that exist already join them; the rest start
        // new nodes.
        std::vector<std::int32_t> fresh;
        for (const std::int32_t parent : parents) {
            if (!HasNode(parent)) {
                fresh.push_back(parent);
                continue;
            }
            for (const std::int32_t child : children[parent]) Attach(child, parent, childrenAreNodes);
        }
        // Exactly one node left to place, and it names a parent that does
        // not exist: it is the top of the tree.
        if (childrenAreNodes && m_nUnattached == 1 && fresh.size() == 1 && children[fresh.front()].size() == 1) {
            top = children[fresh.front()].front();
            break;
        }
        built.clear();
        for (const std::int32_t parent : fresh) {
            if (!Running()) return;
            // On level 1 a child is a page unless a node of its number was
            // built before (a page also named as a parent); settled before
            // the parent joins the nodes, so a page naming itself stays one.
            std::vector<bool> nodes;
            for (const std::int32_t child : children[parent]) nodes.push_back(childrenAreNodes || HasNode(child));
            BuildNode(parent);
            for (std::size_t k = 0; k < nodes.size(); ++k) Attach(children[parent][k], parent, nodes[k]);
            built.push_back(parent);
        }
        // A level that built nothing can only be followed by such levels:
        // this also ends cyclic parent references.
        if (built.empty()) break;
        childrenAreNodes = true;

        // The pairs (node, its parent) that the next level starts from.
        m_vecNextLevel.clear();
        for (const std::int32_t node : built) m_vecNextLevel.push_back({node, ParentOrRoot(node)});
        m_vecPageParents.swap(m_vecNextLevel);
        m_vecNextLevel.clear();
    }
    if (!Running()) return;
    if (m_vecNodes.empty()) return;
    m_nTreeRoot = top ? *top : m_vecNodes[TopOf(m_vecNodes.size() - 1)].nObjNum;
    // Nodes left on their own (their parents form a cycle, or name
    // themselves) join the root, so that their pages stay.
    if (const auto root = m_mapNodeIndex.find(m_nTreeRoot); root != m_mapNodeIndex.end()) {
        for (std::size_t i = 0; i < m_vecNodes.size() && m_nUnattached > 1; ++i)
            if (i != root->second && m_vecNodeBuild[i].attachedTo == kUnattached)
                Attach(m_vecNodes[i].nObjNum, m_nTreeRoot, true);
    }
    ComposeNodes();
}

void CPDFRebuildRecCls::BuildEmptyTree()
{
    // The synthetic root alone, with no kids and a count of 0.
    IndexTyped();
    const std::int32_t root = RootNumber();
    BuildNode(root);
    m_nTreeRoot = root;
    ComposeNodes();
}

const PagesNodeRecord* CPDFRebuildRecCls::TreeRoot() const
{
    const auto it = m_mapNodeIndex.find(m_nTreeRoot);
    return it == m_mapNodeIndex.end() ? nullptr : &m_vecNodes[it->second];
}

void CPDFRebuildRecCls::FinishPageTree()
{
    if (m_vecNodes.empty()) return;
    const auto it = m_mapNodeIndex.find(m_nTreeRoot);
    if (it == m_mapNodeIndex.end()) return;
    // The root names no parent: readers take "/Parent 0 0 R" for a broken
    // reference.
    std::string& text = m_vecNodes[it->second].strText;
    const std::size_t key = text.find("/Parent ");
    if (key == std::string::npos) return;
    const std::size_t end = text.find(" 0 R \r", key);
    if (end == std::string::npos) return;
    text.erase(key, end + 6 - key);
    m_vecNodes[it->second].nParent = 0;
}

}  // namespace kavero
