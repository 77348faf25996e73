// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What both engines keep of the damaged file's page tree when they build
// their own: the attributes a page inherits from its ancestors (/Resources,
// /MediaBox, /CropBox, /Rotate), and the order of the pages. A page that
// relied on a node for its fonts or its size gets the values written into its
// own dictionary, and pages keep the places the old tree gave them.

#include "engine_input/input_limits.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::input {

// The text of the object with this number as the engine holds it, or an
// empty view when it has none.
using ObjectLookup = std::function<std::string_view(std::int64_t number)>;

// Adds to page object texts the attributes they lack, each taken from the
// nearest ancestor that holds it, at the end of the page's dictionary. A
// page's own value always wins. Ancestors are found through /Parent
// references, at most limits.maxTreeDepth levels up. What each node holds is
// read once and kept: a node with tens of thousands of kids is parsed once,
// not once per page.
class InheritedAttributes {
public:
    explicit InheritedAttributes(ObjectLookup lookup, const InputLimits& limits = {});
    ~InheritedAttributes();

    // The page text with what it inherits; nullopt when the text is not a
    // page dictionary or nothing is to be added.
    std::optional<std::string> Apply(std::string_view pageText);

private:
    struct Node;
    const Node* NodeOf(std::int64_t number);

    ObjectLookup m_lookup;
    InputLimits m_limits;
    std::unordered_map<std::int64_t, std::unique_ptr<Node>> m_nodes;
};

// One page, with a fresh cache (tests and one-off uses).
std::optional<std::string> WithInheritedAttributes(std::string_view pageText, const ObjectLookup& lookup,
                                                   const InputLimits& limits = {});

// The object numbers a node's /Kids array names, in its order; empty when
// the text is not an object with a /Kids array of references.
std::vector<std::int64_t> KidsOf(std::string_view nodeText, const InputLimits& limits = {});

// Page numbers in document order: a walk through /Kids from each of `roots`
// in turn, down to the objects whose dictionary is a /Type /Page. Nodes seen
// before (a cycle, or a node listed twice) are not walked again; at most
// limits.maxTreeDepth levels.
std::vector<std::int64_t> PagesInTreeOrder(const std::vector<std::int64_t>& roots, const ObjectLookup& lookup,
                                           const InputLimits& limits = {});

}  // namespace kavero::input
