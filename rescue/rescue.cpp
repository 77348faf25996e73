// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/rescue.h"

#include "rescue/content_ops.h"
#include "rescue/cut_font.h"
#include "rescue/cut_image.h"
#include "rescue/output_index.h"
#include "rescue/substitute_font.h"
#include "rescue/whole_file.h"

#include "engine_input/find_bytes.h"
#include "engine_input/input_plan.h"
#include "engine_input/stream_decode.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace kavero::rescue {

using input::Dictionary;
using input::npos;
using input::SkipWhite;

namespace {

constexpr const char* kProcSet = "/ProcSet [/PDF /Text /ImageB /ImageC /ImageI]";
constexpr const char* kDefaultMediaBox = "[0 0 612 792]";

// Where a dictionary-valued entry (/Resources, /Font, /XObject) is.
struct Place {
    enum class Kind { None, Inline, Object, Lost } kind = Kind::None;
    std::int64_t number = 0;      // Object, Lost: the object's number
    std::int64_t generation = 0;  // Lost: the reference's generation
    std::string_view text;        // Inline: the dictionary's text; Object: the object's value
};

// What a page's resources gain: substitutes for the font names it selects,
// and the forms and images it paints found by the name they carry.
struct ResourceAdds {
    std::set<std::string> fonts;
    std::map<std::string, std::int64_t> xobjects;
};

// A dictionary written back as entries, some replaced or added.
std::string WriteDictionary(const Dictionary& dict, const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::string text = "<<";
    for (const input::DictEntry& e : dict.entries) {
        const bool changed = std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == e.key; });
        if (changed || e.value.empty()) continue;
        text += " /";
        text += e.key;
        text += ' ';
        text += e.value;
    }
    for (const auto& [key, value] : changes) {
        text += " /";
        text += key;
        text += ' ';
        text += value;
    }
    text += " >>";
    return text;
}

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

std::string Ref(std::int64_t number, std::int64_t generation = 0)
{
    return std::to_string(number) + " " + std::to_string(generation) + " R";
}

std::string FormatCount(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The "N G obj" headers of the source, for what the cut left of lost objects.
// The names `from` selects and paints join `into`'s, each once and at most
// `max` of each kind.
void Merge(ContentFacts& into, const ContentFacts& from, std::size_t max)
{
    const auto join = [max](std::vector<std::string>& list, const std::vector<std::string>& names) {
        for (const std::string& n : names)
            if (list.size() < max && std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
    };
    join(into.fonts, from.fonts);
    join(into.xobjects, from.xobjects);
    join(into.twoByteFonts, from.twoByteFonts);
}

struct SourceHeader {
    std::int64_t number;
    std::size_t at;
};

std::vector<SourceHeader> IndexSourceHeaders(std::string_view source, std::int64_t maxNumber)
{
    std::vector<SourceHeader> headers;
    std::size_t from = 0;
    while (true) {
        const std::size_t o = input::FindBytes(source, "obj", from);
        if (o == npos) break;
        from = o + 3;
        if (o + 3 < source.size() && input::IsRegular(static_cast<unsigned char>(source[o + 3]))) continue;
        std::size_t p = o;
        // Back over white space, the generation, white space, the number.
        auto skipBackWhite = [&] {
            std::size_t k = p;
            while (k > 0 && input::IsWhite(static_cast<unsigned char>(source[k - 1]))) --k;
            const bool moved = k != p;
            p = k;
            return moved;
        };
        auto skipBackDigits = [&] {
            std::size_t k = p;
            while (k > 0 && p - k < 18 && input::IsDigit(static_cast<unsigned char>(source[k - 1]))) --k;
            const bool moved = k != p;
            p = k;
            return moved;
        };
        if (!skipBackWhite() || !skipBackDigits() || !skipBackWhite() || !skipBackDigits()) continue;
        if (p > 0 && input::IsRegular(static_cast<unsigned char>(source[p - 1]))) continue;
        const std::optional<input::ObjectHeader> header = input::ReadObjectHeader(source, p);
        if (!header || header->number > maxNumber) continue;
        headers.push_back({header->number, p});
    }
    return headers;
}

class Planner {
public:
    Planner(const OutputIndex& out, std::string_view source, bool apply, const RescueLimits& limits,
            const std::atomic<int>* running)
        : m_out(out), m_source(source), m_apply(apply), m_limits(limits), m_running(running)
    {
        m_decodeBudget = std::max<std::uint64_t>(limits.minDecodedBudget, out.Text().size() * limits.maxDecodedRatio);
    }

    RescuePlan Run();

private:
    struct PageNode {
        std::int64_t number;
        std::int64_t parent;   // the node whose /Kids names it, -1 for the root
        std::size_t position;  // where its content starts in the output
        std::string mediaBox;
    };

    bool Stopped() const { return m_running && m_running->load() != 1; }
    bool Exists(std::int64_t number) const
    {
        return m_out.Find(number) != nullptr || m_cutStreams.count(number) || m_cutImages.count(number) ||
               m_cutFonts.count(number);
    }
    std::optional<std::string_view> Inherited(const Dictionary& page, std::int64_t number, std::string_view key) const;
    Place PlaceOf(std::optional<std::string_view> value) const;
    std::optional<std::string> Decode(const StoredObject& object);

    void WalkPageTree();
    void FindCutStream();
    void KeepCutImage(std::int64_t number, std::int64_t generation, const Dictionary& dict, std::string_view data);
    void ReadReferences();
    void AnalysePage(PageNode& page);
    bool PagesMayBeLost() const;
    bool FontProgramLost(std::int64_t number);
    void AddOrphanPages();
    void FindSourcePages();
    // Calls `visit` with the text of every object naming /Kids in the
    // source's object stream whose text (from its "N G obj") is given.
    void ForEachCompressedNode(std::string_view text, const std::function<void(std::string_view)>& visit);
    LostFont LostFontFacts(std::int64_t number) const;
    std::int64_t NameSubstitute(const std::string& name);
    // A stream moving the origin to TeX's for a page of this MediaBox, one
    // per box.
    std::int64_t TeXOriginStream(const std::string& mediaBox);
    std::string FontDictionaryFor(const std::set<std::string>& names, const Dictionary* existing);
    // Forms and images the content paints by a name that `xobjects` (the
    // page's /XObject dictionary, if any) does not give whole, found by the
    // /Name their own dictionary carries, as writers of PDF 1.0's time (and
    // groff still) write it. A found form without resources of its own uses
    // the page's: what it selects and paints joins `facts`.
    std::map<std::string, std::int64_t> FindNamedXObjects(ContentFacts& facts, const Dictionary* xobjects);
    // An /XObject dictionary: `existing` (if any) naming what was found too.
    std::string XObjectDictionaryFor(const std::map<std::string, std::int64_t>& found, const Dictionary* existing) const;
    // What the resources at `resources` (those of page `page`) gain: the
    // resources object's, the lost one's, or the page's own.
    ResourceAdds& AddsTo(const Place& resources, std::int64_t page);
    // `dict` (a /Resources dictionary, none for a new one) with the adds.
    std::string ResourcesWith(const Dictionary* dict, const ResourceAdds& adds);
    void Define(std::int64_t number, std::int64_t generation, std::string body);
    std::string RefTo(std::int64_t number) const;
    void WriteMends();
    std::string WriteUpdate();

    const OutputIndex& m_out;
    std::string_view m_source;
    bool m_apply;
    const RescueLimits& m_limits;
    const std::atomic<int>* m_running;
    std::uint64_t m_decodeBudget = 0;
    RescuePlan m_plan;

    std::int64_t m_catalog = -1;
    std::int64_t m_root = -1;
    std::vector<PageNode> m_pages;
    std::map<std::int64_t, std::int64_t> m_nodeParent;  // page-tree node -> parent (-1 root)
    std::map<std::int64_t, int> m_nodeLeaves;           // page-tree node -> pages under it
    std::unordered_set<std::int64_t> m_referenced;
    std::map<std::int64_t, std::int64_t> m_lost;  // lost number -> generation of a reference to it
    std::vector<SourceHeader> m_sourceHeaders;
    std::map<std::int64_t, std::string> m_cutStreams;  // lost number -> whole operators of its cut content
    std::set<std::int64_t> m_cutImages;                // lost numbers of images kept as far as they decode
    std::set<std::int64_t> m_cutFonts;                 // lost numbers of TrueType programs kept without cut tables
    std::map<std::int64_t, ContentFacts> m_contentFacts;

    // The mends.
    std::map<std::int64_t, LostFont> m_lostFonts;
    std::unordered_map<std::int64_t, bool> m_programLost;  // surviving font -> its program is lost
    std::map<std::int64_t, std::set<std::string>> m_fontDictAdds;     // surviving /Font dictionary objects
    std::map<std::int64_t, ResourceAdds> m_resourcesAdds;             // surviving /Resources objects
    std::map<std::int64_t, ResourceAdds> m_pageAdds;                  // pages with inline or no /Resources
    std::map<std::int64_t, std::string_view> m_pageInheritedResources;  // such a page's inline resources
    std::map<std::int64_t, std::set<std::string>> m_lostFontDicts;    // lost /Font dictionaries
    std::map<std::int64_t, ResourceAdds> m_lostResources;             // lost /Resources dictionaries
    std::map<std::int64_t, std::map<std::string, std::int64_t>> m_xobjectDictAdds;  // surviving /XObject dictionaries
    std::map<std::int64_t, std::map<std::string, std::int64_t>> m_lostXObjectDicts;  // lost /XObject dictionaries
    // Forms and images by the /Name their dictionary carries, read once when
    // a page first paints a name its resources lack; -1 for a name carried
    // by more than one.
    std::optional<std::map<std::string, std::int64_t>> m_namedXObjects;
    std::map<std::string, std::int64_t> m_nameSubstitutes;
    std::map<std::string, std::int64_t> m_originStreams;  // MediaBox -> stream
    std::map<std::int64_t, std::pair<std::int64_t, std::string>> m_defined;  // number -> generation, object body
    std::int64_t m_nextNumber = 0;
    int m_composite = 0;
};

std::optional<std::string_view> Planner::Inherited(const Dictionary& page, std::int64_t number,
                                                   std::string_view key) const
{
    if (auto v = page.Find(key)) return v;
    std::optional<std::string_view> parent = page.Find("Parent");
    std::set<std::int64_t> seen{number};
    for (int depth = 0; parent && depth < m_limits.maxTreeDepth; ++depth) {
        const std::optional<std::int64_t> p = input::ReadReference(*parent);
        if (!p || !seen.insert(*p).second) break;
        const StoredObject* node = m_out.Find(*p);
        if (!node) break;
        const std::optional<Dictionary> dict = m_out.Dict(*node);
        if (!dict) break;
        if (auto v = dict->Find(key)) return v;
        parent = dict->Find("Parent");
    }
    return std::nullopt;
}

Place Planner::PlaceOf(std::optional<std::string_view> value) const
{
    Place place;
    if (!value) return place;
    const std::size_t p = SkipWhite(*value, 0);
    if (p < value->size() && (*value)[p] == '<') {
        place.kind = Place::Kind::Inline;
        place.text = value->substr(p);
        return place;
    }
    if (const auto ref = input::ReadReference(*value)) {
        place.number = *ref;
        if (const StoredObject* object = m_out.Find(*ref)) {
            place.kind = Place::Kind::Object;
            place.text = object->value;
        } else {
            place.kind = Place::Kind::Lost;
            ForEachReference(*value, [&](std::int64_t, std::int64_t g) { place.generation = g; });
        }
    }
    return place;
}

std::optional<std::string> Planner::Decode(const StoredObject& object)
{
    if (auto it = m_cutStreams.find(object.number); it != m_cutStreams.end()) return it->second;
    if (!object.stream) return std::nullopt;
    const std::optional<Dictionary> dict = m_out.Dict(object);
    if (!dict || m_decodeBudget == 0) return std::nullopt;
    const std::uint64_t bound = std::min(m_limits.maxDecodedStream, m_decodeBudget);
    input::DecodeResult result = input::DecodeStream(*dict, object.data, bound);
    if (result.bytes.empty() && !result.problem.empty()) return std::nullopt;
    m_decodeBudget -= std::min<std::uint64_t>(m_decodeBudget, result.bytes.size());
    return std::move(result.bytes);
}

void Planner::WalkPageTree()
{
    const std::optional<std::int64_t> catalog = input::ReadReference(m_out.Trailer().Find("Root").value_or(""));
    if (!catalog) return;
    m_catalog = *catalog;
    const StoredObject* catalogObject = m_out.Find(*catalog);
    if (!catalogObject) return;
    const std::optional<Dictionary> catalogDict = m_out.Dict(*catalogObject);
    if (!catalogDict) return;
    const std::optional<std::int64_t> root = input::ReadReference(catalogDict->Find("Pages").value_or(""));
    if (!root || !m_out.Find(*root)) return;
    m_root = *root;

    // Depth first, kids in order; a node seen twice is walked once.
    struct Item {
        std::int64_t number;
        std::int64_t parent;
        int depth;
    };
    std::vector<Item> stack{{*root, -1, 0}};
    std::unordered_set<std::int64_t> seen;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (!seen.insert(item.number).second) continue;
        const StoredObject* object = m_out.Find(item.number);
        if (!object) continue;
        const std::optional<Dictionary> dict = m_out.Dict(*object);
        if (!dict) continue;
        const std::optional<std::string_view> kids = dict->Find("Kids");
        if (kids && !input::IsName(dict->Find("Type"), "Page") && item.depth < m_limits.maxTreeDepth) {
            m_nodeParent[item.number] = item.parent;
            std::vector<std::int64_t> list = ReferencesIn(*kids);
            if (list.size() == 1 && SkipWhite(*kids, 0) < kids->size() && (*kids)[SkipWhite(*kids, 0)] != '[') {
                // /Kids kept in an array object of its own.
                if (const StoredObject* array = m_out.Find(list[0])) list = ReferencesIn(array->value);
            }
            for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back({*it, item.number, item.depth + 1});
            continue;
        }
        if (item.parent < 0) continue;  // a root that is no node
        PageNode page{item.number, item.parent, object->begin, {}};
        if (auto box = Inherited(*dict, item.number, "MediaBox")) page.mediaBox = std::string(*box);
        m_pages.push_back(page);
        for (std::int64_t node = item.parent; node >= 0;) {
            ++m_nodeLeaves[node];
            const auto it = m_nodeParent.find(node);
            node = it == m_nodeParent.end() ? -1 : it->second;
        }
    }
}

void Planner::FindCutStream()
{
    // The source's last object, when no "endobj" follows its header: the cut
    // ended it. Only a stream the output lacks is of use.
    if (m_sourceHeaders.empty()) return;
    const SourceHeader last = m_sourceHeaders.back();
    if (m_source.size() - last.at > m_limits.maxTailBytes) return;
    const std::string_view text = m_source.substr(last.at);
    if (text.find("endobj") != npos || m_out.Find(last.number)) return;
    const std::optional<input::ObjectHeader> header = input::ReadObjectHeader(text, 0);
    if (!header) return;
    const std::size_t v = SkipWhite(text, header->body);
    const std::optional<Dictionary> dict = input::ParseDictionary(text, v, m_limits.maxNesting);
    if (!dict) return;
    std::size_t s = SkipWhite(text, dict->end);
    if (text.substr(s, 6) != "stream") return;
    s += 6;
    if (s < text.size() && text[s] == '\r') ++s;
    if (s < text.size() && text[s] == '\n') ++s;
    if (input::IsName(dict->Find("Subtype"), "Image")) {
        KeepCutImage(last.number, header->generation, *dict, text.substr(s));
        return;
    }
    // A TrueType program (its bytes say so; many name no /Length1) is kept
    // when the cut left every table its glyphs need.
    if (!dict->Find("Length2") && !dict->Find("Subtype") && m_decodeBudget > 0) {
        std::optional<std::string> font =
            KeepCutTrueType(*dict, text.substr(s), std::min(m_limits.maxDecodedStream, m_decodeBudget));
        if (font) {
            m_decodeBudget -= std::min<std::uint64_t>(m_decodeBudget, font->size());
            m_cutFonts.insert(last.number);
            Define(last.number, header->generation, std::move(*font));
            m_plan.account.notes.push_back(
                "the TrueType font program cut by the end of the file keeps every table its glyphs need");
            return;
        }
    }
    // Any other font program cut short is left out: readers that meet one
    // either give up on it and draw their substitute, as they do for a lost
    // one, or draw from the glyphs that survive, which may be worse.
    const auto leftOut = [&] {
        m_plan.account.notes.push_back(
            "the font program cut by the end of the file is left out: its text draws with a substitute");
    };
    if (dict->Find("Length1") || dict->Find("Length2") ||
        input::IsName(dict->Find("Subtype"), "Type1C") || input::IsName(dict->Find("Subtype"), "CIDFontType0C") ||
        input::IsName(dict->Find("Subtype"), "OpenType")) {
        leftOut();
        return;
    }
    // Other types and subtypes name forms and the like: only content is cut
    // back to whole operators here.
    if (dict->Find("Type") || dict->Find("Subtype")) return;
    input::DecodeResult decoded = input::DecodeStream(*dict, text.substr(s), m_limits.maxDecodedStream);
    if (decoded.bytes.empty()) return;
    if (IsTrueType(decoded.bytes)) {
        leftOut();
        return;
    }
    const ContentFacts facts = ReadContent(decoded.bytes, m_limits.maxFontNamesPerPage);
    if (facts.contentOperators == 0 || facts.glyphDescription) return;
    decoded.bytes.resize(facts.wholeEnd);
    m_cutStreams[last.number] = std::move(decoded.bytes);
    std::string body = "<< /Length " + std::to_string(facts.wholeEnd) + " >>\nstream\n" + m_cutStreams[last.number] +
                       "\nendstream";
    Define(last.number, header->generation, std::move(body));
    m_plan.account.notes.push_back("the content cut by the end of the file keeps its whole operators");
}

void Planner::KeepCutImage(std::int64_t number, std::int64_t generation, const Dictionary& dict, std::string_view data)
{
    if (m_decodeBudget == 0) return;
    const ValueOf valueOf = [&](std::int64_t n) -> std::optional<std::string_view> {
        if (const StoredObject* object = m_out.Find(n)) return object->value;
        return std::nullopt;
    };
    std::optional<CutImage> image = rescue::KeepCutImage(dict, data, valueOf,
                                                         std::min(m_limits.maxDecodedStream, m_decodeBudget),
                                                         m_limits.maxNesting);
    if (!image) return;
    m_decodeBudget -= std::min<std::uint64_t>(m_decodeBudget, image->object.size());
    m_cutImages.insert(number);
    Define(number, generation, std::move(image->object));
    if (image->height > 0)
        m_plan.account.notes.push_back("the image cut by the end of the file keeps " + std::to_string(image->rows) +
                                       " of its " + std::to_string(image->height) + " rows");
    else
        m_plan.account.notes.push_back("the JPEG image cut by the end of the file keeps the part that decodes");
}

void Planner::ReadReferences()
{
    const auto note = [&](std::int64_t number, std::int64_t generation) {
        m_referenced.insert(number);
        if (number > 0 && number <= m_limits.maxObjectNumber && !Exists(number)) m_lost.emplace(number, generation);
    };
    for (const StoredObject& object : m_out.Objects()) ForEachReference(object.value, note);
    for (const input::DictEntry& e : m_out.Trailer().entries) ForEachReference(e.value, note);
}

LostFont Planner::LostFontFacts(std::int64_t number) const
{
    LostFont font;
    // What the cut left of it in the source: the start of its dictionary.
    const auto readName = [](std::string_view text, std::size_t at) {
        std::size_t p = SkipWhite(text, at);
        if (p >= text.size() || text[p] != '/') return std::string();
        std::size_t e = p + 1;
        while (e < text.size() && input::IsRegular(static_cast<unsigned char>(text[e]))) ++e;
        return std::string(text.substr(p + 1, e - p - 1));
    };
    for (auto it = m_sourceHeaders.rbegin(); it != m_sourceHeaders.rend(); ++it) {
        if (it->number != number) continue;
        const std::string_view text = m_source.substr(it->at, std::min<std::size_t>(4096, m_source.size() - it->at));
        if (const std::size_t b = text.find("/BaseFont"); b != npos) font.baseFont = readName(text, b + 9);
        if (const std::size_t t = text.find("/Subtype"); t != npos) font.composite = readName(text, t + 8) == "Type0";
        if (const std::size_t e = text.find("/Encoding"); e != npos) {
            const std::string name = readName(text, e + 9);
            if (name == "WinAnsiEncoding" || name == "MacRomanEncoding" || name == "StandardEncoding" ||
                name == "MacExpertEncoding") {
                font.encoding = "/" + name;
            } else {
                const std::size_t p = SkipWhite(text, e + 9);
                const std::size_t end = input::ValueEnd(text, p, 2);
                if (end != npos) {
                    if (const auto ref = input::ReadReference(text.substr(p, end - p)); ref && m_out.Find(*ref))
                        font.encoding = std::string(text.substr(p, end - p));
                }
            }
        }
        break;
    }
    // Else the name of a descriptor written next to it.
    for (std::int64_t d = 1; font.baseFont.empty() && d <= 3; ++d) {
        for (const std::int64_t n : {number + d, number - d}) {
            const StoredObject* object = m_out.Find(n);
            if (!object) continue;
            const std::optional<Dictionary> dict = m_out.Dict(*object);
            if (!dict || !input::IsName(dict->Find("Type"), "FontDescriptor")) continue;
            if (auto name = dict->Find("FontName"); name && name->size() > 1 && (*name)[0] == '/') {
                font.baseFont = std::string(name->substr(1));
                break;
            }
        }
    }
    return font;
}

std::int64_t Planner::NameSubstitute(const std::string& name)
{
    auto [it, added] = m_nameSubstitutes.emplace(name, 0);
    if (added) {
        it->second = m_nextNumber++;
        Define(it->second, 0, SubstituteFontDictionary(LostFont{}));
    }
    return it->second;
}

std::int64_t Planner::TeXOriginStream(const std::string& mediaBox)
{
    auto [it, added] = m_originStreams.emplace(mediaBox, 0);
    if (added) {
        const std::array<double, 4> box = ReadBox(mediaBox).value_or(std::array<double, 4>{0, 0, 612, 792});
        char move[96];
        std::snprintf(move, sizeof move, "1 0 0 1 %g %g cm\n", box[0] + kTeXMargin, box[3] - kTeXMargin);
        it->second = m_nextNumber++;
        Define(it->second, 0,
               "<< /Length " + std::to_string(std::strlen(move) - 1) + " >>\nstream\n" + move + "endstream");
    }
    return it->second;
}

std::string Planner::FontDictionaryFor(const std::set<std::string>& names, const Dictionary* existing)
{
    std::vector<std::pair<std::string, std::string>> changes;
    for (const std::string& name : names) changes.emplace_back(name, Ref(NameSubstitute(name)));
    if (existing) return WriteDictionary(*existing, changes);
    return WriteDictionary(Dictionary{}, changes);
}

std::string Planner::XObjectDictionaryFor(const std::map<std::string, std::int64_t>& found,
                                          const Dictionary* existing) const
{
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& [name, number] : found) entries.emplace_back(name, RefTo(number));
    return WriteDictionary(existing ? *existing : Dictionary{}, entries);
}

ResourceAdds& Planner::AddsTo(const Place& resources, std::int64_t page)
{
    if (resources.kind == Place::Kind::Object) return m_resourcesAdds[resources.number];
    if (resources.kind == Place::Kind::Lost) return m_lostResources[resources.number];
    if (resources.kind == Place::Kind::Inline) m_pageInheritedResources[page] = resources.text;
    return m_pageAdds[page];
}

std::string Planner::ResourcesWith(const Dictionary* dict, const ResourceAdds& adds)
{
    const auto inner = [&](const char* key) -> std::optional<Dictionary> {
        const std::optional<std::string_view> value = dict ? dict->Find(key) : std::nullopt;
        return value ? input::ParseDictionary(*value, 0, m_limits.maxNesting) : std::nullopt;
    };
    std::vector<std::pair<std::string, std::string>> changes;
    if (!adds.fonts.empty()) {
        const std::optional<Dictionary> fonts = inner("Font");
        changes.emplace_back("Font", FontDictionaryFor(adds.fonts, fonts ? &*fonts : nullptr));
    }
    if (!adds.xobjects.empty()) {
        const std::optional<Dictionary> xobjects = inner("XObject");
        changes.emplace_back("XObject", XObjectDictionaryFor(adds.xobjects, xobjects ? &*xobjects : nullptr));
    }
    if (!dict) changes.emplace_back("ProcSet", "[/PDF /Text /ImageB /ImageC /ImageI]");
    return WriteDictionary(dict ? *dict : Dictionary{}, changes);
}

std::map<std::string, std::int64_t> Planner::FindNamedXObjects(ContentFacts& facts, const Dictionary* xobjects)
{
    std::map<std::string, std::int64_t> found;
    std::set<std::int64_t> read;  // forms whose content joined the facts
    // The list grows as forms are read: each name is looked at once.
    for (std::size_t i = 0; i < facts.xobjects.size() && !Stopped(); ++i) {
        const std::string name = facts.xobjects[i];
        const std::optional<std::string_view> entry = xobjects ? xobjects->Find(name) : std::nullopt;
        std::optional<std::int64_t> number = entry ? input::ReadReference(*entry) : std::nullopt;
        if (!number || !m_out.Find(*number)) {
            if (!m_namedXObjects) {
                m_namedXObjects.emplace();
                for (const StoredObject& object : m_out.Objects()) {
                    if (!object.stream) continue;
                    const std::optional<Dictionary> dict = m_out.Dict(object);
                    if (!dict || !(input::IsName(dict->Find("Subtype"), "Form") ||
                                   input::IsName(dict->Find("Subtype"), "Image")))
                        continue;
                    const std::optional<std::string_view> own = dict->Find("Name");
                    const std::size_t slash = own ? SkipWhite(*own, 0) : npos;
                    if (slash == npos || slash >= own->size() || (*own)[slash] != '/') continue;
                    std::size_t end = slash + 1;
                    while (end < own->size() && input::IsRegular(static_cast<unsigned char>((*own)[end]))) ++end;
                    const auto [it, added] =
                        m_namedXObjects->emplace(std::string(own->substr(slash + 1, end - slash - 1)), object.number);
                    if (!added) it->second = -1;
                }
            }
            const auto it = m_namedXObjects->find(name);
            if (it == m_namedXObjects->end() || it->second < 0) continue;
            number = it->second;
            found.emplace(name, *number);
        }
        // A form without resources of its own draws with the page's.
        const StoredObject* object = m_out.Find(*number);
        const std::optional<Dictionary> dict = object ? m_out.Dict(*object) : std::nullopt;
        if (!dict || !input::IsName(dict->Find("Subtype"), "Form") || dict->Find("Resources") ||
            !read.insert(*number).second)
            continue;
        if (const std::optional<std::string> data = Decode(*object))
            Merge(facts, ReadContent(*data, m_limits.maxFontNamesPerPage), m_limits.maxFontNamesPerPage);
    }
    return found;
}

void Planner::Define(std::int64_t number, std::int64_t generation, std::string body)
{
    m_defined[number] = {generation, std::move(body)};
}

void Planner::AnalysePage(PageNode& page)
{
    PageAccount& account = m_plan.account;
    const StoredObject* object = m_out.Find(page.number);
    const std::optional<Dictionary> dict = object ? m_out.Dict(*object) : std::nullopt;
    if (!dict) {
        ++account.withoutContent;
        return;
    }

    // Resources, and the fonts in them.
    const Place resources = PlaceOf(Inherited(*dict, page.number, "Resources"));
    std::optional<Dictionary> resourcesDict;
    if (resources.kind == Place::Kind::Inline || resources.kind == Place::Kind::Object)
        resourcesDict = input::ParseDictionary(resources.text, 0, m_limits.maxNesting);
    const Place fonts = resourcesDict ? PlaceOf(resourcesDict->Find("Font")) : Place{};
    std::optional<Dictionary> fontDict;
    if (fonts.kind == Place::Kind::Inline || fonts.kind == Place::Kind::Object)
        fontDict = input::ParseDictionary(fonts.text, 0, m_limits.maxNesting);
    const std::optional<Dictionary> xobjects =
        resourcesDict ? (resourcesDict->Find("XObject") ? m_out.ResolveDict(*resourcesDict->Find("XObject"))
                                                        : std::nullopt)
                      : std::nullopt;
    // A lost /XObject dictionary, or one naming a lost object: the content
    // says which names the page paints, and some may be found by name.
    bool xobjectLost = resourcesDict && PlaceOf(resourcesDict->Find("XObject")).kind == Place::Kind::Lost;
    if (xobjects)
        for (const input::DictEntry& e : xobjects->entries)
            if (const auto ref = input::ReadReference(e.value); ref && !Exists(*ref)) xobjectLost = true;
    bool fontLost = false, programLost = false;
    if (fontDict) {
        for (const input::DictEntry& e : fontDict->entries) {
            const auto ref = input::ReadReference(e.value);
            if (ref && !Exists(*ref)) {
                fontLost = true;
            } else if (ref && FontProgramLost(*ref)) {
                programLost = true;
            }
        }
    }
    // A page whose fonts all survive needs no look into its content: that
    // keeps a healthy file's pass as cheap as reading its objects.
    const bool readContent = !fontDict || fontLost || programLost || xobjectLost;

    // Content: every stream present, and what it selects.
    const std::optional<std::string_view> contents = dict->Find("Contents");
    std::vector<std::int64_t> streams = contents ? ReferencesIn(*contents) : std::vector<std::int64_t>{};
    if (streams.size() == 1 && m_out.Find(streams[0]) && !m_out.Find(streams[0])->stream &&
        !m_cutStreams.count(streams[0]))
        streams = ReferencesIn(m_out.Find(streams[0])->value);  // an array object of streams
    bool contentLost = false, anyContent = false, decoded = readContent, cut = false;
    std::size_t contentAt = npos;
    ContentFacts facts;
    for (const std::int64_t s : streams) {
        const StoredObject* stream = m_out.Find(s);
        std::optional<std::string> data;
        if (auto c = m_cutStreams.find(s); c != m_cutStreams.end()) {
            data = c->second;
            cut = true;
        } else if (!stream || !stream->stream) {
            contentLost = true;
            continue;
        } else if (readContent) {
            data = Decode(*stream);
        }
        anyContent = true;
        if (stream) contentAt = std::min(contentAt, stream->begin);
        if (!data) {
            decoded = false;
            continue;
        }
        Merge(facts, ReadContent(*data, m_limits.maxFontNamesPerPage), m_limits.maxFontNamesPerPage);
    }
    const std::map<std::string, std::int64_t> named =
        readContent ? FindNamedXObjects(facts, xobjects ? &*xobjects : nullptr) : std::map<std::string, std::int64_t>{};
    const auto twoByte = [&facts](std::string_view name) {
        return std::find(facts.twoByteFonts.begin(), facts.twoByteFonts.end(), name) != facts.twoByteFonts.end();
    };
    if (contentAt != npos) page.position = contentAt;
    if (!anyContent) {
        ++account.withoutContent;
        // A page that never had content is blank as it should be.
        if (!contentLost && !contents) ++account.complete;
        return;
    }

    bool substitute = false, missing = resources.kind == Place::Kind::Lost;
    // Every lost font the dictionary names gets its substitute, used or not.
    if (fontDict) {
        for (const input::DictEntry& e : fontDict->entries) {
            const std::optional<std::int64_t> ref = input::ReadReference(e.value);
            if (!ref || *ref > m_limits.maxObjectNumber) continue;
            const bool used = !decoded || std::find(facts.fonts.begin(), facts.fonts.end(), e.key) != facts.fonts.end();
            // A font whose program is lost draws with the reader's own font.
            if (Exists(*ref)) {
                if (used && programLost && FontProgramLost(*ref)) substitute = true;
                continue;
            }
            if (!m_lostFonts.count(*ref)) {
                LostFont lost = LostFontFacts(*ref);
                if (lost.composite) ++m_composite;
                m_lostFonts.emplace(*ref, std::move(lost));
            }
            // What the cut left may not say Type0, but the codes the page
            // shows with it do.
            if (used && !m_lostFonts[*ref].composite && twoByte(e.key)) {
                m_lostFonts[*ref].composite = true;
                ++m_composite;
            }
            if (used) {
                if (m_lostFonts[*ref].composite)
                    missing = true;
                else
                    substitute = true;
            }
        }
    }
    std::set<std::string> adds;
    for (const std::string& name : facts.fonts) {
        // Present (a lost one got its substitute above), or to be added.
        const std::optional<std::string_view> entry = fontDict ? fontDict->Find(name) : std::nullopt;
        if (entry && !entry->empty() && *entry != "null") continue;
        if (twoByte(name)) {
            missing = true;  // no simple font draws two-byte codes
            continue;
        }
        adds.insert(name);
    }
    if (!adds.empty()) {
        substitute = true;
        if (fonts.kind == Place::Kind::Object) {
            m_fontDictAdds[fonts.number].insert(adds.begin(), adds.end());
        } else if (fonts.kind == Place::Kind::Lost) {
            m_lostFontDicts[fonts.number].insert(adds.begin(), adds.end());
        } else {
            AddsTo(resources, page.number).fonts.insert(adds.begin(), adds.end());
        }
    }
    // What was found by name goes where the page's forms and images are
    // named, or where its resources are.
    if (!named.empty()) {
        const Place xobjectPlace = resourcesDict ? PlaceOf(resourcesDict->Find("XObject")) : Place{};
        std::map<std::string, std::int64_t>& to =
            xobjectPlace.kind == Place::Kind::Object ? m_xobjectDictAdds[xobjectPlace.number]
            : xobjectPlace.kind == Place::Kind::Lost ? m_lostXObjectDicts[xobjectPlace.number]
                                                     : AddsTo(resources, page.number).xobjects;
        to.insert(named.begin(), named.end());
    }
    // An image kept as far as it decodes lacks its end.
    if (!decoded && xobjects) {
        for (const input::DictEntry& e : xobjects->entries)
            if (const auto ref = input::ReadReference(e.value); ref && (!Exists(*ref) || m_cutImages.count(*ref)))
                missing = true;
    }
    for (const std::string& name : facts.xobjects) {
        if (const auto it = named.find(name); it != named.end()) {
            if (m_cutImages.count(it->second)) missing = true;
            continue;
        }
        const std::optional<std::string_view> entry = xobjects ? xobjects->Find(name) : std::nullopt;
        const std::optional<std::int64_t> ref = entry ? input::ReadReference(*entry) : std::nullopt;
        if (!ref || !Exists(*ref) || m_cutImages.count(*ref)) missing = true;
    }

    if (m_apply && substitute) ++account.substituteFonts;
    if (missing) ++account.lostResources;
    if (!contentLost && !cut && !substitute && !missing) ++account.complete;
}

bool Planner::FontProgramLost(std::int64_t number)
{
    // A font that survives may still have lost what it embeds: its
    // descendant (composite fonts), its descriptor or its font file.
    if (const auto it = m_programLost.find(number); it != m_programLost.end()) return it->second;
    bool lost = false;
    const auto resolve = [&](std::optional<std::string_view> value) -> std::optional<Dictionary> {
        if (!value) return std::nullopt;
        if (const std::optional<std::int64_t> ref = input::ReadReference(*value)) {
            if (!Exists(*ref)) {
                lost = true;
                return std::nullopt;
            }
            const StoredObject* object = m_out.Find(*ref);
            return object ? m_out.Dict(*object) : std::nullopt;
        }
        return input::ParseDictionary(*value, 0, m_limits.maxNesting);
    };
    const StoredObject* object = m_out.Find(number);
    std::optional<Dictionary> font = object ? m_out.Dict(*object) : std::nullopt;
    if (font && input::IsName(font->Find("Subtype"), "Type0")) {
        std::optional<std::string_view> kids = font->Find("DescendantFonts");
        std::optional<Dictionary> descendant;
        if (kids) {
            std::vector<std::int64_t> list = ReferencesIn(*kids);
            // An array object holding the reference.
            if (list.size() == 1 && m_out.Find(list[0]) && !m_out.Dict(*m_out.Find(list[0])))
                list = ReferencesIn(m_out.Find(list[0])->value);
            if (!list.empty()) descendant = resolve(Ref(list[0]));
        }
        font = std::move(descendant);
    }
    if (font && !lost) {
        if (const std::optional<Dictionary> descriptor = resolve(font->Find("FontDescriptor")))
            for (const char* key : {"FontFile", "FontFile2", "FontFile3"})
                if (const auto file = descriptor->Find(key); file && input::ReadReference(*file) &&
                                                              !Exists(*input::ReadReference(*file)))
                    lost = true;
    }
    m_programLost.emplace(number, lost);
    return lost;
}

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
    };
    std::vector<Orphan> orphans;
    std::size_t looked = 0;
    const auto consider = [&](std::int64_t number, std::size_t position, const Dictionary& dict,
                              const std::optional<std::string>& data) {
        if (!data || data->rfind("%!", 0) == 0) return;
        if (dict.Find("Type") || dict.Find("Subtype") || dict.Find("Length1")) return;
        const ContentFacts facts = ReadContent(*data, m_limits.maxFontNamesPerPage);
        if (!LooksLikePageContent(facts)) return;
        orphans.push_back({number, position, facts});
    };
    for (const StoredObject& object : m_out.Objects()) {
        if (!object.stream || m_referenced.count(object.number)) continue;
        if (++looked > m_limits.maxOrphanCandidates || Stopped()) break;
        const std::optional<Dictionary> dict = m_out.Dict(object);
        if (!dict || dict->Find("Type") || dict->Find("Subtype") || dict->Find("Length1")) continue;
        consider(object.number, object.begin, *dict, Decode(object));
    }
    for (const auto& [number, data] : m_cutStreams) {
        if (m_referenced.count(number)) continue;
        // The cut object is the last of the file: it follows every page.
        consider(number, m_out.Text().size(), Dictionary{}, data);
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
        if (PlaceOnPage(orphan.facts, box) == Placement::FromTeXOrigin)
            contents = "[" + Ref(TeXOriginStream(box)) + " " + contents + "]";
        const std::int64_t pageNumber = m_nextNumber++;
        ++m_plan.account.fromOrphanContent;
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
        const std::map<std::string, std::int64_t> named = FindNamedXObjects(painted, nullptr);
        // Fonts that show two-byte codes get no substitute: no simple font
        // draws them.
        std::set<std::string> names;
        for (const std::string& name : painted.fonts)
            if (std::find(painted.twoByteFonts.begin(), painted.twoByteFonts.end(), name) == painted.twoByteFonts.end())
                names.insert(name);
        std::string resources = "<< " + std::string(kProcSet);
        if (!names.empty()) resources += " /Font " + FontDictionaryFor(names, nullptr);
        if (!named.empty()) resources += " /XObject " + XObjectDictionaryFor(named, nullptr);
        resources += " >>";
        // What it paints and was not found, and text no substitute draws,
        // are said: such a page may draw blank.
        const bool lost = !painted.twoByteFonts.empty() ||
                          std::any_of(painted.xobjects.begin(), painted.xobjects.end(),
                                      [&](const std::string& name) {
                                          const auto it = named.find(name);
                                          return it == named.end() || m_cutImages.count(it->second) > 0;
                                      });
        if (lost) ++m_plan.account.lostResources;
        Define(pageNumber, 0,
               "<< /Type /Page /Parent " + RefTo(node) + " /MediaBox " + box + " /Resources " + resources +
                   " /Contents " + contents + " >>");
        if (!names.empty()) ++m_plan.account.substituteFonts;
    }

    // The nodes on the way up get their new kids and counts.
    for (const auto& [node, count] : added) {
        const StoredObject* object = m_out.Find(node);
        const std::optional<Dictionary> dict = object ? m_out.Dict(*object) : std::nullopt;
        if (!dict) continue;
        std::vector<std::pair<std::string, std::string>> changes;
        changes.emplace_back("Count", std::to_string(m_nodeLeaves[node] + count));
        if (after.count(node) || before.count(node)) {
            std::vector<std::int64_t> kids = ReferencesIn(dict->Find("Kids").value_or(""));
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

void Planner::FindSourcePages()
{
    // The /Count of the root of the source's page tree, if it survives (the
    // largest, should an update have left an older root). A node below the
    // root counts only its own part of the pages: it says nothing of the
    // source's.
    std::int64_t most = -1;
    bool root = false;
    const auto look = [&](std::string_view text) {
        const std::size_t open = text.find("<<");
        if (open == npos) return;
        const std::optional<Dictionary> dict = input::ParseDictionary(text, open, m_limits.maxNesting);
        if (!dict || !input::IsName(dict->Find("Type"), "Pages") || !dict->Find("Kids") || dict->Find("Parent"))
            return;
        if (const auto count = input::ReadInteger(dict->Find("Count").value_or(""))) {
            most = std::max(most, *count);
            root = true;
        }
    };
    std::vector<std::size_t> objectStreams;
    for (std::size_t i = 0; i < m_sourceHeaders.size(); ++i) {
        const std::size_t at = m_sourceHeaders[i].at;
        const std::size_t end = i + 1 < m_sourceHeaders.size() ? m_sourceHeaders[i + 1].at : m_source.size();
        const std::string_view text = m_source.substr(at, std::min<std::size_t>(end - at, 4096));
        if (input::FindBytes(text, "/Kids") != npos)
            look(text);
        else if (input::FindBytes(text, "/ObjStm") != npos)
            objectStreams.push_back(i);
    }
    // Writers with object streams keep the page tree in them, most of them
    // its root among the last objects: they are decoded from the end of the
    // file until a root turns up, so that a healthy file is not decoded twice.
    for (auto it = objectStreams.rbegin(); it != objectStreams.rend() && !root && !Stopped(); ++it) {
        const std::size_t at = m_sourceHeaders[*it].at;
        const std::size_t end = *it + 1 < m_sourceHeaders.size() ? m_sourceHeaders[*it + 1].at : m_source.size();
        ForEachCompressedNode(m_source.substr(at, end - at), look);
    }
    // Nodes the engine kept but no longer uses (object streams' nodes come
    // through the engine's input as classic objects).
    for (const StoredObject& object : m_out.Objects())
        if (!m_nodeParent.count(object.number) && object.value.find("/Kids") != npos) look(object.value);
    if (most >= 0 && most <= 1000000000) m_plan.account.sourcePages = static_cast<int>(most);
}

void Planner::ForEachCompressedNode(std::string_view text, const std::function<void(std::string_view)>& visit)
{
    const std::optional<input::ObjectHeader> header = input::ReadObjectHeader(text, 0);
    if (!header) return;
    const std::optional<Dictionary> dict = input::ParseDictionary(text, SkipWhite(text, header->body), m_limits.maxNesting);
    if (!dict || !input::IsName(dict->Find("Type"), "ObjStm")) return;
    std::size_t s = SkipWhite(text, dict->end);
    if (text.substr(s, 6) != "stream") return;
    s += 6;
    if (s < text.size() && text[s] == '\r') ++s;
    if (s < text.size() && text[s] == '\n') ++s;
    // A stream cut by the end of the file, or damaged, decodes as far as its
    // data goes; the objects whose text lies wholly in that part count.
    std::string_view data = text.substr(s);
    if (const std::size_t e = data.find("endstream"); e != npos) data = data.substr(0, e);
    if (m_decodeBudget == 0) return;
    const input::DecodeResult decoded =
        input::DecodeStream(*dict, data, std::min(m_limits.maxDecodedStream, m_decodeBudget));
    m_decodeBudget -= std::min<std::uint64_t>(m_decodeBudget, decoded.bytes.size());
    // Most object streams hold no page-tree node: only those that do are
    // split into objects.
    if (input::FindBytes(decoded.bytes, "/Kids") == npos) return;
    input::InputLimits limits;
    limits.maxNesting = m_limits.maxNesting;
    limits.maxObjectNumber = m_limits.maxObjectNumber;
    std::vector<input::CompressedObject> objects;
    std::vector<std::string> notes;
    input::ReadObjectStream(header->number, header->generation, *dict, decoded.bytes, decoded.complete, limits,
                            objects, notes);
    for (const input::CompressedObject& object : objects)
        if (input::FindBytes(object.text, "/Kids") != npos) visit(object.text);
}

std::string Planner::RefTo(std::int64_t number) const
{
    if (const StoredObject* object = m_out.Find(number)) return Ref(number, object->generation);
    if (auto it = m_defined.find(number); it != m_defined.end()) return Ref(number, it->second.first);
    return Ref(number);
}

void Planner::WriteMends()
{
    const auto generationOf = [&](std::int64_t number) {
        const auto it = m_lost.find(number);
        return it == m_lost.end() ? std::int64_t{0} : it->second;
    };
    for (const auto& [number, font] : m_lostFonts)
        Define(number, generationOf(number), font.composite ? "null" : SubstituteFontDictionary(font));
    for (const auto& [number, names] : m_fontDictAdds) {
        const StoredObject* object = m_out.Find(number);
        const std::optional<Dictionary> dict = object ? m_out.Dict(*object) : std::nullopt;
        if (dict) Define(number, object->generation, FontDictionaryFor(names, &*dict));
    }
    for (const auto& [number, adds] : m_resourcesAdds) {
        const StoredObject* object = m_out.Find(number);
        const std::optional<Dictionary> dict = object ? m_out.Dict(*object) : std::nullopt;
        if (dict) Define(number, object->generation, ResourcesWith(&*dict, adds));
    }
    for (const auto& [number, adds] : m_pageAdds) {
        const StoredObject* object = m_out.Find(number);
        const std::optional<Dictionary> dict = object ? m_out.Dict(*object) : std::nullopt;
        if (!dict) continue;
        std::optional<Dictionary> resources;
        if (auto it = m_pageInheritedResources.find(number); it != m_pageInheritedResources.end())
            resources = input::ParseDictionary(it->second, 0, m_limits.maxNesting);
        Define(number, object->generation,
               WriteDictionary(*dict, {{"Resources", ResourcesWith(resources ? &*resources : nullptr, adds)}}));
    }
    for (const auto& [number, names] : m_lostFontDicts)
        Define(number, generationOf(number), FontDictionaryFor(names, nullptr));
    for (const auto& [number, adds] : m_lostResources) Define(number, generationOf(number), ResourcesWith(nullptr, adds));
    for (const auto& [number, found] : m_xobjectDictAdds) {
        const StoredObject* object = m_out.Find(number);
        const std::optional<Dictionary> dict = object ? m_out.Dict(*object) : std::nullopt;
        if (dict) Define(number, object->generation, XObjectDictionaryFor(found, &*dict));
    }
    for (const auto& [number, found] : m_lostXObjectDicts)
        Define(number, generationOf(number), XObjectDictionaryFor(found, nullptr));
    // Every other lost object a reference names: null.
    for (const auto& [number, generation] : m_lost)
        if (!m_defined.count(number)) Define(number, generation, "null");
}

std::string Planner::WriteUpdate()
{
    if (m_defined.empty()) return {};
    const std::string_view out = m_out.Text();
    std::string update;
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') update += '\n';
    std::vector<std::pair<std::int64_t, std::uint64_t>> offsets;
    for (const auto& [number, object] : m_defined) {
        offsets.emplace_back(number, out.size() + update.size());
        update += std::to_string(number) + " " + std::to_string(object.first) + " obj\n" + object.second +
                  "\nendobj\n";
    }
    const std::uint64_t xref = out.size() + update.size();
    update += "xref\n";
    std::int64_t size = m_out.Size();
    for (std::size_t i = 0; i < offsets.size();) {
        std::size_t j = i + 1;
        while (j < offsets.size() && offsets[j].first == offsets[j - 1].first + 1) ++j;
        update += std::to_string(offsets[i].first) + " " + std::to_string(j - i) + "\n";
        for (std::size_t k = i; k < j; ++k) {
            char line[32];
            std::snprintf(line, sizeof line, "%010llu %05lld n \n", static_cast<unsigned long long>(offsets[k].second),
                          static_cast<long long>(m_defined[offsets[k].first].first));
            update += line;
        }
        size = std::max(size, offsets[j - 1].first + 1);
        i = j;
    }
    update += "trailer\n<< /Size " + std::to_string(size);
    for (const char* key : {"Root", "Info", "ID"})
        if (auto v = m_out.Trailer().Find(key); v && !v->empty()) update += std::string(" /") + key + " " + std::string(*v);
    update += " /Prev " + std::to_string(m_out.XrefOffset()) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return update;
}

RescuePlan Planner::Run()
{
    PageAccount& account = m_plan.account;
    m_sourceHeaders = IndexSourceHeaders(m_source, m_limits.maxObjectNumber);
    WalkPageTree();
    FindCutStream();
    ReadReferences();
    m_nextNumber = m_out.Size();
    if (!m_lost.empty()) m_nextNumber = std::max(m_nextNumber, m_lost.rbegin()->first + 1);
    if (!m_defined.empty()) m_nextNumber = std::max(m_nextNumber, m_defined.rbegin()->first + 1);

    for (PageNode& page : m_pages) {
        if (Stopped()) break;
        AnalysePage(page);
    }
    account.written = static_cast<int>(m_pages.size());
    if (!Stopped() && PagesMayBeLost()) AddOrphanPages();
    account.written += account.fromOrphanContent;
    FindSourcePages();
    if (m_composite > 0)
        account.notes.push_back(FormatCount(static_cast<std::size_t>(m_composite), "composite font is", "composite fonts are") +
                                " lost: their text needs the lost font programs and is left out");
    if (Stopped()) {
        account.notes.push_back("the rescue was stopped");
        return std::move(m_plan);
    }
    if (!m_apply) {
        std::size_t fonts = m_lostFonts.size();
        if (fonts > 0)
            account.notes.push_back(FormatCount(fonts, "lost font", "lost fonts") + " could get a substitute");
        return std::move(m_plan);
    }
    WriteMends();
    m_plan.update = WriteUpdate();
    return std::move(m_plan);
}

}  // namespace

std::string PageAccount::Summary() const
{
    std::string text = FormatCount(static_cast<std::size_t>(written), "page", "pages") + ": " +
                       std::to_string(complete) + " complete";
    if (substituteFonts > 0) text += ", " + std::to_string(substituteFonts) + " with substitute fonts";
    if (fromOrphanContent > 0) text += ", " + std::to_string(fromOrphanContent) + " from orphan content";
    if (withoutContent > 0) text += ", " + std::to_string(withoutContent) + " without content";
    if (lostResources > 0) text += ", " + std::to_string(lostResources) + " with lost images or fonts";
    if (sourcePages) text += " (the source had " + std::to_string(*sourcePages) + ")";
    return text;
}

const char* PageAccount::Status() const
{
    if (written <= 0) return "failed";
    return Complete() ? "recovered" : "partial";
}

RescuePlan PlanRescue(std::string_view output, std::string_view source, bool apply, const RescueLimits& limits,
                      const std::atomic<int>* running, bool quickAnswer)
{
    RescuePlan plan;
    try {
        // A file that lost nothing has nothing to mend: its pages are the
        // engine's, each complete, known without reading every object.
        if (const std::optional<int> pages = quickAnswer ? PagesOfAWholeFile(output, source) : std::nullopt) {
            plan.account.written = plan.account.complete = *pages;
            return plan;
        }
        OutputIndex index;
        std::string problem;
        if (!index.Load(output, limits, problem)) {
            plan.account.notes.push_back(problem + "; nothing was rescued");
            return plan;
        }
        return Planner(index, source, apply, limits, running).Run();
    } catch (const std::bad_alloc&) {
        plan = RescuePlan{};
        plan.account.notes.push_back("there was not enough memory for the rescue; nothing was rescued");
    }
    return plan;
}

}  // namespace kavero::rescue
