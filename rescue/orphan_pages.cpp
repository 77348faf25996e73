// SPDX-License-Identifier: AGPL-3.0-or-later
// Orphan pages: content streams no page uses (at any revision) that read
// as page content become new pages, each after the last surviving page
// whose content lies before it, with that page's size (else the commonest),
// moved to TeX's origin when it paints below the page; the page tree's
// nodes on the way up get their new kids and counts.

#include "rescue/planner.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace kavero::rescue {

using input::Dictionary;
using input::npos;
using input::SkipWhite;

namespace {

constexpr const char* kProcSet = "/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]";
constexpr const char* kDefaultMediaBox = "[0 0 612 792]";

// A rectangle's four numbers, as [x0 y0 x1 y1] in any order of corners.
std::optional<std::array<double, 4>> ReadBox(std::string_view text)
{
    std::array<double, 4> v{};
    std::size_t p = SkipWhite(text, 0);
    if (p >= text.size() || text[p] != '[') return std::nullopt;
    ++p;
    for (double& x : v) {
        p = SkipWhite(text, p);
        const char* end = text.data() + text.size();
        const char* first = text.data() + p + (p < text.size() && text[p] == '+');
        const auto [ptr, ec] = std::from_chars(first, end, x);
        if (ec != std::errc()) return std::nullopt;
        p = static_cast<std::size_t>(ptr - text.data());
    }
    if (v[0] > v[2]) std::swap(v[0], v[2]);
    if (v[1] > v[3]) std::swap(v[1], v[3]);
    return v;
}

// How content from a stream no page uses is put on a new page.
enum class Placement {
    AsItIs,         // as it is: inside the page, unknown, or no move helps
    FromTeXOrigin,  // it paints below and right of an origin at the top left: TeX's
};

// TeX's drivers place the origin one inch in from the top-left corner and
// some (dvipdfm) write that move into a stream of its own, which pages
// share and which a cut often loses: such content alone paints below the
// page. Moved to TeX's origin it lands on the page.
constexpr double kTeXMargin = 72;

Placement PlaceOnPage(const ContentFacts& facts, std::string_view mediaBox)
{
    const std::optional<std::array<double, 4>> box = ReadBox(mediaBox);
    if (!facts.placed || !box) return Placement::AsItIs;
    const auto overlaps = [&](double dx, double dy) {
        return facts.maxX + dx >= (*box)[0] && facts.minX + dx <= (*box)[2] && facts.maxY + dy >= (*box)[1] &&
               facts.minY + dy <= (*box)[3];
    };
    if (overlaps(0, 0)) return Placement::AsItIs;
    if (facts.maxY <= 0 && overlaps((*box)[0] + kTeXMargin, (*box)[3] - kTeXMargin)) return Placement::FromTeXOrigin;
    // Elsewhere off the page: the box may be its neighbour's, not its own.
    return Placement::AsItIs;
}

}  // namespace

bool Planner::PagesMayBeLost() const
{
    // Content that no page uses is also what an update leaves behind when
    // it gives a page new content or deletes it: in a file that lost
    // nothing, it is no page of the document.
    if (m_pages.empty() || !m_lost.empty() || !m_cutStreams.empty()) return true;
    // A source that does not end with its end-of-file marker was cut.
    const std::string_view tail = m_source.substr(m_source.size() - std::min<std::size_t>(m_source.size(), 1024));
    return tail.find("%%EOF") == npos;
}

void Planner::AddOrphanPages()
{
    // Streams nothing references that read as page content, in file order.
    struct Orphan {
        std::int64_t number;
        std::size_t position;
        ContentFacts facts;  // what it selects and paints, and its extent
        bool whole;          // it decodes to its end
    };
    std::vector<Orphan> orphans;
    std::size_t looked = 0;
    const auto consider = [&](std::int64_t number, std::size_t position, const Dictionary& dict,
                              const std::optional<std::string>& data, bool whole) {
        if (!data || data->rfind("%!", 0) == 0) return;
        if (dict.Find("Type") || dict.Find("Subtype") || dict.Find("Length1")) return;
        if (m_usedAtSomeRevision.count(number)) return;
        const ContentFacts facts = ReadContent(*data, m_limits.maxFontNamesPerPage);
        if (!LooksLikePageContent(facts)) return;
        orphans.push_back({number, position, facts, whole});
        // The text its fonts show, to learn their codes from: the fonts of
        // content whose page is lost are known only by their names.
        if (LearnOrphanFonts())
            for (const std::string& name : facts.fonts) {
                codes::ShownText& shown = m_nameText[name];
                if (shown.codes.size() < m_codesLimits.maxCodesPerFont)
                    codes::GatherShownText(*data, name, shown, m_codesLimits);
            }
    };
    for (const StoredObject& object : m_out.Objects()) {
        if (!object.stream || m_referenced.count(object.number)) continue;
        if (++looked > m_limits.maxOrphanCandidates || Stopped()) break;
        const std::optional<Dictionary> dict = m_out.Dict(object);
        if (!dict || dict->Find("Type") || dict->Find("Subtype") || dict->Find("Length1")) continue;
        bool whole = true;
        std::optional<std::string> data = Decode(object, &whole);
        consider(object.number, object.begin, *dict, data, whole);
    }
    for (const auto& [number, data] : m_cutStreams) {
        if (m_referenced.count(number)) continue;
        // The cut object is the last of the file: it follows every page.
        consider(number, m_out.Text().size(), Dictionary{}, data, true);
    }
    if (orphans.empty()) return;
    if (m_root < 0) {
        m_plan.account.notes.push_back(FormatCount(orphans.size(), "content stream", "content streams") +
                                       " could become pages, but the file has no page tree to add them to");
        return;
    }
    if (!m_apply) {
        m_plan.account.notes.push_back(FormatCount(orphans.size(), "content stream", "content streams") +
                                       " that no page uses could become pages");
        return;
    }

    // Each goes after the last surviving page whose content lies before it.
    const std::size_t n = m_pages.size();
    std::vector<std::size_t> suffixMin(n + 1, static_cast<std::size_t>(-1));
    for (std::size_t i = n; i-- > 0;) suffixMin[i] = std::min(m_pages[i].position, suffixMin[i + 1]);
    std::map<std::string, int> boxes;
    for (const PageNode& page : m_pages)
        if (!page.mediaBox.empty()) ++boxes[page.mediaBox];
    std::string commonBox = kDefaultMediaBox;
    int best = 0;
    for (const auto& [box, count] : boxes)
        if (count > best) best = count, commonBox = box;

    // node -> its kids with the new pages in place
    std::map<std::int64_t, std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>>> after;  // anchor -> new
    std::map<std::int64_t, std::vector<std::int64_t>> before;  // node -> new pages before its first kid
    std::map<std::int64_t, int> added;
    for (const Orphan& orphan : orphans) {
        const std::size_t j = static_cast<std::size_t>(
            std::lower_bound(suffixMin.begin(), suffixMin.begin() + static_cast<std::ptrdiff_t>(n), orphan.position) -
            suffixMin.begin());
        std::int64_t node = m_root;
        std::string box = commonBox;
        const PageNode* anchor = j > 0 ? &m_pages[j - 1] : nullptr;
        if (anchor) {
            node = anchor->parent;
            if (!anchor->mediaBox.empty()) box = anchor->mediaBox;
        } else if (n > 0) {
            node = m_pages[0].parent;
            if (!m_pages[0].mediaBox.empty()) box = m_pages[0].mediaBox;
        }
        std::string contents = RefTo(orphan.number);
        if (PlaceOnPage(orphan.facts, box) == Placement::FromTeXOrigin && !m_encrypted)
            contents = "[" + Ref(TeXOriginStream(box)) + " " + contents + "]";
        const std::int64_t pageNumber = NewNumber();
        if (anchor) {
            auto& list = after[node];
            if (list.empty() || list.back().first != anchor->number) list.push_back({anchor->number, {}});
            list.back().second.push_back(pageNumber);
        } else {
            before[node].push_back(pageNumber);
        }
        for (std::int64_t up = node; up >= 0;) {
            ++added[up];
            const auto it = m_nodeParent.find(up);
            up = it == m_nodeParent.end() ? -1 : it->second;
        }
        // Its page object, and with it the names of its forms and images,
        // is lost: those that carry their name are found by it.
        ContentFacts painted = orphan.facts;
        FactsMerger merger(painted, m_limits.maxFontNamesPerPage);
        const std::map<std::string, std::int64_t> named = FindNamedXObjects(merger, nullptr);
        // Fonts that show two-byte codes get no substitute: no simple font
        // draws them.
        // When their codes may be learnt they get a font name that the
        // learnt font, boxes or null take over (lost_text.cpp).
        std::set<std::string> names;
        for (const std::string& name : painted.fonts) {
            if (!merger.ShowsTwoByteCodes(name)) {
                names.insert(name);
            } else if (LearnOrphanFonts()) {
                names.insert(name);
                m_twoByteNames.insert(name);
            }
        }
        std::string resources = "<< " + std::string(kProcSet);
        if (!names.empty()) resources += " /Font " + FontDictionaryFor(names, nullptr);
        if (!named.empty()) resources += " /XObject " + XObjectDictionaryFor(named, nullptr);
        resources += " >>";
        // What it paints and was not found, and text no substitute draws,
        // are said: such a page may draw blank.
        const bool lost = (!painted.twoByteFonts.empty() && !LearnOrphanFonts()) ||
                          std::any_of(painted.xobjects.begin(), painted.xobjects.end(),
                                      [&](const std::string& name) {
                                          const auto it = named.find(name);
                                          return it == named.end() || m_cutImages.count(it->second) > 0;
                                      });
        PageFacts found;
        found.fromOrphanContent = found.namesContent = true;
        found.contentStreams = found.contentPresent = 1;
        found.contentCut = m_cutStreams.count(orphan.number) > 0;
        found.contentBroken = !orphan.whole;
        found.lostResources = lost;
        if (LearnOrphanFonts()) {
            // Judged once each name's font is decided.
            for (const std::string& name : names) found.lostFonts.push_back(m_nameSubstitutes.at(name));
        } else {
            found.substituteFonts = !names.empty();
        }
        m_orphanPages.emplace_back(j, found);
        Define(pageNumber, 0,
               "<< /Type /Page /Parent " + RefTo(node) + " /MediaBox " + box + " /Resources " + resources +
                   " /Contents " + contents + " >>");
    }

    // The nodes on the way up get their new kids and counts.
    for (const auto& [node, count] : added) {
        const StoredObject* object = m_out.Find(node);
        const std::optional<Dictionary> dict = object ? m_out.Dict(*object) : std::nullopt;
        if (!dict) continue;
        std::vector<std::pair<std::string, std::string>> changes;
        changes.emplace_back("Count", std::to_string(m_nodeLeaves[node] + count));
        if (after.count(node) || before.count(node)) {
            // The kids go back inline, also when they were an array object.
            const std::vector<std::int64_t> kids = KidsOf(*dict);
            std::string text = "[";
            const auto put = [&](std::int64_t k) {
                if (text.size() > 1) text += ' ';
                text += RefTo(k);
            };
            for (const std::int64_t k : before[node]) put(k);
            const auto& anchors = after[node];
            for (const std::int64_t kid : kids) {
                put(kid);
                for (const auto& [anchor, pages] : anchors)
                    if (anchor == kid)
                        for (const std::int64_t k : pages) put(k);
            }
            text += "]";
            changes.emplace_back("Kids", std::move(text));
        }
        Define(node, object->generation, WriteDictionary(*dict, changes));
    }
}

std::int64_t Planner::TeXOriginStream(const std::string& mediaBox)
{
    auto [it, added] = m_originStreams.emplace(mediaBox, 0);
    if (added) {
        const std::array<double, 4> box = ReadBox(mediaBox).value_or(std::array<double, 4>{0, 0, 612, 792});
        char move[96];
        std::snprintf(move, sizeof move, "1 0 0 1 %g %g cm\n", box[0] + kTeXMargin, box[3] - kTeXMargin);
        it->second = NewNumber();
        DefineStream(it->second, 0,
                     "<< /Length " + std::to_string(std::strlen(move) - 1) + " >>\nstream\n" + move + "endstream");
    }
    return it->second;
}

}  // namespace kavero::rescue
