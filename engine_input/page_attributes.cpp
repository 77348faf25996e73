// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/page_attributes.h"

#include "engine_input/pdf_syntax.h"

#include <array>
#include <unordered_set>

namespace kavero::input {

namespace {

// The order of these names fixes the index used by Node::values and by the found and own arrays in
// Apply; index 0 is always /Resources and index 3 is always /Rotate.
constexpr std::array<std::string_view, 4> kInherited = {"Resources", "MediaBox", "CropBox", "Rotate"};

// The top-level dictionary of an object text ("N G obj << ... >>").
std::optional<Dictionary> ObjectDictionary(std::string_view text, const InputLimits& limits)
{
    // Only text that opens with an object header is accepted, so a bare dictionary with no "N G
    // obj" in front yields nullopt.
    const auto header = ReadObjectHeader(text);
    if (!header) return std::nullopt;
    const std::size_t at = SkipWhite(text, header->body);
    return ParseDictionary(text, at, limits.maxNesting);
}

}  // namespace

struct InheritedAttributes::Node {
    // Stays false when the lookup gives no text or the text holds no dictionary. Apply then stops
    // climbing at this node.
    bool readable = false;
    std::array<std::string, kInherited.size()> values;  // empty when the node does not hold it
    // Set only when /Parent reads as a reference, so a missing or malformed /Parent ends the climb
    // here.
    std::optional<std::int64_t> parent;
};

InheritedAttributes::InheritedAttributes(ObjectLookup lookup, const InputLimits& limits)
    : m_lookup(std::move(lookup)), m_limits(limits)
{
}

InheritedAttributes::~InheritedAttributes() = default;

const InheritedAttributes::Node* InheritedAttributes::NodeOf(std::int64_t number)
{
    // A cache hit returns the stored node. An unreadable number is cached too, so its lookup and
    // parse are not repeated for each page.
    if (const auto it = m_nodes.find(number); it != m_nodes.end()) return it->second.get();
    auto node = std::make_unique<Node>();
    const std::string_view text = m_lookup(number);
    if (!text.empty()) {
        if (const auto dict = ObjectDictionary(text, m_limits)) {
            node->readable = true;
            for (std::size_t i = 0; i < kInherited.size(); ++i)
                if (const auto value = dict->Find(kInherited[i])) node->values[i] = *value;
            if (const auto parent = dict->Find("Parent")) node->parent = ReadReference(*parent);
        }
    }
    // The pointer stays valid for the life of this object: the map owns each Node through a
    // unique_ptr, and a rehash moves only the pointer.
    return m_nodes.emplace(number, std::move(node)).first->second.get();
}

std::optional<std::string> InheritedAttributes::Apply(std::string_view pageText)
{
    const auto page = ObjectDictionary(pageText, m_limits);
    if (!page || !IsName(page->Find("Type"), "Page")) return std::nullopt;

    std::array<std::optional<std::string_view>, kInherited.size()> found;
    // A page's own value is never replaced, even when an ancestor also holds one.
    std::array<bool, kInherited.size()> own{};
    std::size_t missing = 0;
    for (std::size_t i = 0; i < kInherited.size(); ++i) {
        own[i] = page->Find(kInherited[i]).has_value();
        if (!own[i]) ++missing;
    }
    // A page that already holds all four attributes needs no lookups at all.
    if (missing == 0) return std::nullopt;

    std::unordered_set<std::int64_t> visited;
    std::optional<std::int64_t> next;
    if (const auto parent = page->Find("Parent")) next = ReadReference(*parent);
    // The climb stops when there is no parent, when every missing attribute has been found, or
    // after maxTreeDepth nodes.
    for (int level = 0; next && missing > 0 && level < m_limits.maxTreeDepth; ++level) {
        // A node number met twice means the /Parent chain loops back on itself.
        if (!visited.insert(*next).second) break;  // a cycle
        const Node* node = NodeOf(*next);
        // An unreadable ancestor ends the walk. Attributes held only above it are not added.
        if (!node->readable) break;
        for (std::size_t i = 0; i < kInherited.size(); ++i) {
            // The first ancestor that holds a value keeps it, so the nearest one wins. For
            // example, if the page has /MediaBox, its parent has /Resources and /MediaBox, and its
            // grandparent has /Rotate, then /Resources comes from the parent and /Rotate from the
            // grandparent, and the parent's /MediaBox is ignored.
            if (own[i] || found[i] || node->values[i].empty()) continue;
            found[i] = node->values[i];
            --missing;
        }
        next = node->parent;
    }

    std::string added;
    // Entries are written in kInherited order, each as "/Name value". The value text is copied raw
    // from the ancestor, and any references in it are left as they stand.
    for (std::size_t i = 0; i < kInherited.size(); ++i) {
        if (!found[i]) continue;
        added += '/';
        added += kInherited[i];
        added += ' ';
        added += *found[i];
    }
    // Every missing attribute may be absent from the whole chain; the page is then left as it was.
    if (added.empty()) return std::nullopt;

    // Before the closing ">>", after a blank so the last value stays whole.
    const std::size_t close = page->end - 2;
    std::string result;
    result.reserve(pageText.size() + added.size() + 2);
    result.append(pageText.substr(0, close));
    result += ' ';
    result += added;
    result.append(pageText.substr(close));
    return result;
}

std::optional<std::string> WithInheritedAttributes(std::string_view pageText, const ObjectLookup& lookup,
                                                   const InputLimits& limits)
{
    // A fresh cache for each call, so nodes parsed here are not shared with any other page.
    return InheritedAttributes(lookup, limits).Apply(pageText);
}

std::vector<std::int64_t> KidsOf(std::string_view nodeText, const InputLimits& limits)
{
    std::vector<std::int64_t> kids;
    const auto node = ObjectDictionary(nodeText, limits);
    if (!node) return kids;
    const auto array = node->Find("Kids");
    // /Kids must be a direct array; a reference to an array, or any other value, gives an empty
    // list.
    if (!array || array->empty() || array->front() != '[') return kids;
    std::size_t p = 1;
    while (true) {
        p = SkipWhite(*array, p);
        if (p >= array->size() || (*array)[p] == ']') break;
        const std::size_t end = ValueEnd(*array, p, 1);
        // A zero-length value would leave p where it is and loop forever, so it ends the scan.
        if (end == npos || end == p) break;
        // An element that is not a reference is skipped, and the next one is still read.
        if (const auto number = ReadReference(array->substr(p, end - p))) kids.push_back(*number);
        p = end;
    }
    return kids;
}

std::vector<std::int64_t> PagesInTreeOrder(const std::vector<std::int64_t>& roots, const ObjectLookup& lookup,
                                           const InputLimits& limits)
{
    std::vector<std::int64_t> pages;
    std::unordered_set<std::int64_t> seen;
    // An explicit stack of (kids, next index): no recursion on file data.
    struct Level {
        std::vector<std::int64_t> kids;
        std::size_t next = 0;
    };
    for (const std::int64_t root : roots) {
        // A root that is listed twice, or that was already reached under an earlier root, is not
        // walked again.
        if (!seen.insert(root).second) continue;
        std::vector<Level> stack;
        stack.push_back({KidsOf(lookup(root), limits), 0});
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.next >= level.kids.size()) {
                stack.pop_back();
                continue;
            }
            const std::int64_t kid = level.kids[level.next++];
            // One `seen` set covers all roots, so a page reached twice is listed only at its first
            // place.
            if (!seen.insert(kid).second) continue;
            const std::string_view text = lookup(kid);
            const auto dict = ObjectDictionary(text, limits);
            if (!dict) continue;
            // The walk is depth-first and takes kids left to right. A page is therefore appended
            // at the point where the old tree placed it.
            if (IsName(dict->Find("Type"), "Page")) {
                pages.push_back(kid);
            } else if (static_cast<int>(stack.size()) < limits.maxTreeDepth) {
                std::vector<std::int64_t> kids = KidsOf(text, limits);
                if (!kids.empty()) stack.push_back({std::move(kids), 0});
            }
        }
    }
    return pages;
}

}  // namespace kavero::input
