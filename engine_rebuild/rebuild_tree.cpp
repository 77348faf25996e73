// SPDX-License-Identifier: AGPL-3.0-or-later
// Page-tree reconstruction, bottom-up, one level at a time.
//
// Level 1 turns every parent that the pages name into a node listing the
// pages that name it. Each later level turns the parents of the nodes built
// at the level before into nodes listing those nodes. Parents that exist
// nowhere hang under the synthetic root R (highest object number + 1). A
// number is built once and keeps the kids found at that level.
//
// The levels are computed on the nodes that are new at each level. A node
// built at an earlier level names a parent that already has a node, so it
// can add neither a node nor a kid to a later level; it only counts towards
// the size of the level, and that size is tracked without listing it again.
// This keeps the cost linear for cyclic or very deep trees while building
// exactly the same nodes in the same order.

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

void CPDFRebuildRecCls::BuildNode(std::int32_t parent, const std::vector<std::int32_t>& found)
{
    const std::int32_t root = RootNumber();
    // The kids keep the order in which the damaged file's own node of this
    // number lists them; children it does not list follow, in file order.
    std::vector<std::int32_t> children = found;
    if (const auto it = m_mapTypedByNum.find(parent); it != m_mapTypedByNum.end() && !it->second.empty()) {
        const std::vector<std::int64_t> listed =
            input::KidsOf(m_vecTyped[static_cast<std::size_t>(it->second.back())].strText);
        if (!listed.empty()) {
            std::unordered_map<std::int64_t, std::size_t> place;
            place.reserve(listed.size());
            for (std::size_t i = 0; i < listed.size(); ++i) place.emplace(listed[i], i);
            const auto rank = [&place](std::int32_t child) {
                const auto p = place.find(child);
                return p == place.end() ? SIZE_MAX : p->second;
            };
            std::stable_sort(children.begin(), children.end(),
                             [&rank](std::int32_t a, std::int32_t b) { return rank(a) < rank(b); });
        }
    }
    std::string kids;
    kids.reserve(children.size() * 12);
    // Pages below the node. Sums are kept in 64 bits and saturate: a damaged
    // file can make counts grow far beyond any real page count.
    std::int64_t count = 0;
    std::unordered_set<std::int32_t> listed;
    listed.reserve(children.size() * 2);
    for (const std::int32_t child : children) {
        // A page present twice in the file is listed once.
        if (!listed.insert(child).second) continue;
        if (parent == root) m_vecRootKids.push_back(child);
        AppendInt(kids, child);
        kids += " 0 R ";
        const auto node = m_mapNodeIndex.find(child);
        count += node != m_mapNodeIndex.end() ? m_vecNodes[node->second].nCount : 1;
        count = std::min<std::int64_t>(count, INT32_MAX);
    }

    std::int32_t grand = GetParentNumber(parent);
    if (grand == 0) grand = parent == root ? 0 : root;

    std::string text;
    text.reserve(kids.size() + 96);
    AppendInt(text, parent);
    text += " 0 obj\r";
    text += "<< \r";
    text += "/Type /Pages \r";
    text += "/Kids [ ";
    text += kids;
    text += " ] \r";
    text += "/Count ";
    AppendInt(text, count);
    text += " \r";
    text += "/Parent ";
    AppendInt(text, grand);
    text += " 0 R \r";
    text += ">> \r";
    text += "endobj\r";

    m_node.nParent = grand == parent ? 0 : grand;  // the text keeps the number it names
    m_node.nObjNum = parent;
    m_node.strText = std::move(text);
    m_node.nCount = static_cast<std::int32_t>(count);
    m_mapNodeIndex.emplace(parent, m_vecNodes.size());
    m_vecNodes.push_back(std::move(m_node));
    m_node = {};
}

void CPDFRebuildRecCls::BuildPageTree()
{
    if (m_vecPageParents.empty() || !Running()) return;
    IndexTyped();

    // Parents of the level in order of first appearance, with their children.
    std::vector<std::int32_t> parents;
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> children;
    std::vector<std::int32_t> built;  // nodes new at the level, in building order
    // Whether the level names a parent that already had a node before it.
    // Such a parent's own parent also has one, so once set this stays set.
    bool oldParent = false;

    // Level 1: the pages' pairs from the scan.
    for (const ParentPair& pair : m_vecPageParents) {
        auto [it, added] = children.try_emplace(pair.nParent);
        if (added) parents.push_back(pair.nParent);
        it->second.push_back(pair.nChild);
    }
    for (const std::int32_t parent : parents) {
        if (!Running()) return;
        if (HasNode(parent)) {
            oldParent = true;
            continue;
        }
        BuildNode(parent, children[parent]);
        built.push_back(parent);
    }

    while (true) {
        // The pairs (node, its parent) that the next level starts from.
        m_vecNextLevel.clear();
        for (const std::int32_t node : built) {
            m_pair = {node, ParentOrRoot(node)};
            m_vecNextLevel.push_back(m_pair);
        }
        m_vecPageParents = m_vecNextLevel;
        m_vecNextLevel.clear();
        if (!Running()) return;
        // A level that built nothing can only be followed by such levels:
        // this also ends cyclic parent references.
        if (built.empty()) break;
        // Exactly one pair left: it names the top node, or the root.
        if (built.size() == 1 && !oldParent) break;

        // A new map for each level: clearing one keeps its largest bucket
        // array, and a long chain of small levels after a wide first one
        // would pay for that array at every level.
        parents.clear();
        children = std::unordered_map<std::int32_t, std::vector<std::int32_t>>();
        for (const ParentPair& pair : m_vecPageParents) {
            if (HasNode(pair.nParent)) {
                oldParent = true;
                continue;
            }
            auto [it, added] = children.try_emplace(pair.nParent);
            if (added) parents.push_back(pair.nParent);
            it->second.push_back(pair.nChild);
        }
        built.clear();
        for (const std::int32_t parent : parents) {
            if (!Running()) return;
            BuildNode(parent, children[parent]);
            built.push_back(parent);
        }
    }
}

void CPDFRebuildRecCls::FinishPageTree()
{
    if (m_vecNodes.empty()) return;
    PagesNodeRecord& last = m_vecNodes.back();
    const std::int32_t root = RootNumber();

    if (last.nObjNum == root) {
        // Nodes found to hang under the root only after it was built.
        const std::unordered_set<std::int32_t> rootKids(m_vecRootKids.begin(), m_vecRootKids.end());
        std::string extra;
        for (const PagesNodeRecord& node : m_vecNodes) {
            if (!Running()) return;
            if (node.nParent == root && rootKids.count(node.nObjNum) == 0) {
                AppendInt(extra, node.nObjNum);
                extra += " 0 R ";
            }
        }
        const std::string_view kidsKey = "/Kids [ ";
        const std::size_t at = last.strText.find(kidsKey);
        if (at != std::string::npos) last.strText.insert(at + kidsKey.size(), extra);
    }

    // The root names object 0 as its parent.
    const std::string_view parentKey = "/Parent ";
    const std::size_t key = last.strText.find(parentKey);
    if (key == std::string::npos) return;
    const std::size_t value = key + parentKey.size();
    const std::size_t end = last.strText.find(" 0 R", value);
    if (end == std::string::npos) return;
    last.strText.replace(value, end - value, 1, '0');
}

}  // namespace kavero
