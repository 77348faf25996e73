// SPDX-License-Identifier: AGPL-3.0-or-later
// The run of the rescue over one file (see planner.h for its rooms): the
// output's page tree walked once, every reference read once, the pages
// analysed, orphan pages added, the mends written, and the account derived
// from the pages' verdicts.

#include "rescue/planner.h"

#include "rescue/whole_file.h"

#include "engine_input/stream_decode.h"

#include <algorithm>
#include <new>

namespace kavero::rescue {

using input::Dictionary;
using input::npos;
using input::SkipWhite;

// Sets the decode budgets, then opens a security handler only when the trailer has /Encrypt. An
// unencrypted file leaves m_crypt empty and m_encrypted false, so every stream is read as stored.
Planner::Planner(const OutputIndex& out, std::string_view source, bool apply, const RescueLimits& limits,
                 const std::atomic<int>* running)
    : m_out(out), m_source(source), m_apply(apply), m_limits(limits), m_running(running)
{
    // The larger of the floor and a multiple of the output's size. With the default limits, a 100
    // MB output gets 1600 MB, while a 1 MB output gets the 256 MB floor because 16 MB is less.
    m_decodeBudget = std::max<std::uint64_t>(limits.minDecodedBudget, out.Text().size() * limits.maxDecodedRatio);
    m_verifyBudget = m_decodeBudget;
    const std::optional<std::string_view> encrypt = out.Trailer().Find("Encrypt");
    if (!encrypt) return;
    std::string_view dict = *encrypt;
    // /Encrypt may be written inline or as a reference. A reference to an object the output lacks
    // hands Open an empty dictionary text.
    if (const std::optional<std::int64_t> ref = ReadRef(*encrypt)) {
        const StoredObject* object = out.Find(*ref);
        dict = object ? object->value : std::string_view();
    }
    // The empty string stands in when the trailer has no /ID or its first entry cannot be read.
    const std::string id = input::FirstIdBytes(out.Trailer().Find("ID").value_or("")).value_or("");
    // m_encrypted is true exactly when Open gives no handler. Decode then refuses every stream,
    // and Run reports m_cryptProblem in its note.
    m_crypt = input::SecurityHandler::Open(dict, id, m_cryptProblem);
    m_encrypted = !m_crypt;
}

std::string_view Planner::StreamData(std::int64_t number, std::int64_t generation, std::string_view dictText,
                                     std::string_view data, std::string& buffer, bool* whole) const
{
    // Without a handler, or for a stream its dictionary leaves unencrypted, the raw view is
    // returned. Otherwise the plain bytes are moved into the caller's buffer, so the returned view
    // lives only as long as that buffer. A null `whole` is never written.
    if (!m_crypt || !m_crypt->StreamIsEncrypted(dictText)) return data;
    input::Decrypted plain = m_crypt->DecryptStream(number, generation, data);
    if (!plain.intact && whole) *whole = false;
    buffer = std::move(plain.bytes);
    return buffer;
}

// Example: (1, "lost font", "lost fonts") gives "1 lost font", while 0 and 3 take the plural.
std::string FormatCount(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The page's own entry wins. Otherwise the /Parent chain is climbed for at most maxTreeDepth
// levels. `seen` starts with the page itself, so a parent that points back ends the climb, and any
// link that is not a reference, is lost or is no dictionary ends it with nothing.
std::optional<std::string_view> Planner::Inherited(const Dictionary& page, std::int64_t number,
                                                   std::string_view key) const
{
    if (auto v = page.Find(key)) return v;
    std::optional<std::string_view> parent = page.Find("Parent");
    std::set<std::int64_t> seen{number};
    for (int depth = 0; parent && depth < m_limits.maxTreeDepth; ++depth) {
        const std::optional<std::int64_t> p = ReadRef(*parent);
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

std::vector<std::int64_t> Planner::KidsOf(const Dictionary& node) const
{
    // A missing /Kids reads as empty text and yields no references. A /Kids reference to an array
    // object the output lost also yields an empty list.
    const std::string_view kids = node.Find("Kids").value_or("");
    const std::size_t p = SkipWhite(kids, 0);
    // /Kids kept in an array object of its own.
    if (p < kids.size() && kids[p] != '[') {
        if (const auto ref = ReadRef(kids))
            if (const StoredObject* array = m_out.Find(*ref)) return ReferencesIn(array->value);
        return {};
    }
    return ReferencesIn(kids);
}

// There are three outcomes. Inline means the value starts with '<' and its text is kept from
// there. Object means a reference that resolves. Lost means a reference to a missing object, and
// the generation recorded is that of the last reference the value holds. Anything else returns the
// Place as default-built.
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
    if (const auto ref = ReadRef(*value)) {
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

// Stream content is never read from an encrypted file. Content kept from a cut stream comes back
// from m_cutStreams as stored, without touching the budget. Any other stream decodes to at most
// the smaller of the per-stream cap and what is left of the file's budget.
std::optional<std::string> Planner::Decode(const StoredObject& object, bool* whole)
{
    if (m_encrypted) return std::nullopt;
    if (auto it = m_cutStreams.find(object.number); it != m_cutStreams.end()) return it->second;
    if (!object.stream) return std::nullopt;
    const std::optional<Dictionary> dict = m_out.Dict(object);
    if (!dict || m_decodeBudget == 0) return std::nullopt;
    const std::uint64_t bound = std::min(m_limits.maxDecodedStream, m_decodeBudget);
    std::string plain;
    bool intact = true;
    const std::string_view data = StreamData(object.number, object.generation, object.value, object.data, plain, &intact);
    input::DecodeResult result = input::DecodeStream(*dict, data, bound);
    if (whole && !intact) *whole = false;
    // Only Flate data, or data with no filter, is decoded here: what else
    // the content is, is not known to be damaged.
    const std::optional<std::string_view> filter = dict->Find("Filter");
    // Only these exact spellings count. An array of one FlateDecode written with other spacing is
    // treated as not readable, so its incomplete decode does not clear `whole`.
    const bool readable = !filter || input::IsName(filter, "FlateDecode") || input::IsName(filter, "Fl") ||
                          *filter == "[/FlateDecode]" || *filter == "[ /FlateDecode ]";
    if (whole && readable && !result.complete) *whole = false;
    // Nothing is returned only when the decode gave no bytes and reported a problem. A partial
    // decode with a problem still returns its bytes and is charged to the budget, which never
    // drops below zero.
    if (result.bytes.empty() && !result.problem.empty()) return std::nullopt;
    m_decodeBudget -= std::min<std::uint64_t>(m_decodeBudget, result.bytes.size());
    return std::move(result.bytes);
}

void Planner::WalkPageTree()
{
    // m_catalog is recorded as soon as /Root is a reference, even if the catalog object is lost.
    // m_root is set only when /Pages resolves.
    const std::optional<std::int64_t> catalog = ReadRef(m_out.Trailer().Find("Root").value_or(""));
    if (!catalog) return;
    m_catalog = *catalog;
    const StoredObject* catalogObject = m_out.Find(*catalog);
    if (!catalogObject) return;
    const std::optional<Dictionary> catalogDict = m_out.Dict(*catalogObject);
    if (!catalogDict) return;
    const std::optional<std::int64_t> root = ReadRef(catalogDict->Find("Pages").value_or(""));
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
        // Checked on pop, so a kid listed twice, or a cycle, is walked once, and its first visit
        // fixes its parent.
        if (!seen.insert(item.number).second) continue;
        const StoredObject* object = m_out.Find(item.number);
        if (!object) continue;
        const std::optional<Dictionary> dict = m_out.Dict(*object);
        if (!dict) continue;
        const std::optional<std::string_view> kids = dict->Find("Kids");
        // A node has /Kids and is not /Type /Page. One at maxTreeDepth falls through and is taken
        // as a page.
        if (kids && !input::IsName(dict->Find("Type"), "Page") && item.depth < m_limits.maxTreeDepth) {
            m_nodeParent[item.number] = item.parent;
            const std::vector<std::int64_t> list = KidsOf(*dict);
            // Pushed in reverse so the first kid is popped first, keeping document order.
            for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back({*it, item.number, item.depth + 1});
            continue;
        }
        // A root without kids is neither node nor page, so it is not counted.
        if (item.parent < 0) continue;  // a root that is no node
        PageNode page{item.number, item.parent, object->begin, {}};
        if (auto box = Inherited(*dict, item.number, "MediaBox")) page.mediaBox = std::string(*box);
        m_pages.push_back(page);
        // Every ancestor up to the root counts this leaf. Example: a page under node 5 under root
        // 2 adds one to m_nodeLeaves[5] and one to m_nodeLeaves[2].
        for (std::int64_t node = item.parent; node >= 0;) {
            ++m_nodeLeaves[node];
            const auto it = m_nodeParent.find(node);
            node = it == m_nodeParent.end() ? -1 : it->second;
        }
    }
}

void Planner::ReadReferences()
{
    std::int64_t within = -1;  // the object whose text is read
    // A reference past the limit marks the output object that holds it, and only that object:
    // `within` is -1 while rebuilt objects and the trailer are read. emplace keeps the first
    // generation seen for a lost number.
    const auto note = [&](std::int64_t number, std::int64_t generation) {
        if (number > m_limits.maxObjectNumber) {
            // No reader holds such a number: the reference is written null.
            if (within >= 0) m_pastLimit.insert(within);
            return;
        }
        m_referenced.insert(number);
        if (number > 0 && !Exists(number)) m_lost.emplace(number, generation);
    };
    for (const StoredObject& object : m_out.Objects()) {
        within = object.number;
        ForEachReference(object.value, note);
    }
    // What was rebuilt from the source's cut tail names objects too: its
    // dictionary, before any stream data.
    for (const auto& [number, object] : m_defined) {
        within = -1;
        const std::string_view body = object.second;
        // When "stream" is absent, find gives npos, and min keeps the whole body.
        ForEachReference(body.substr(0, std::min(body.size(), body.find("stream"))), note);
    }
    within = -1;
    for (const input::DictEntry& e : m_out.Trailer().entries) ForEachReference(e.value, note);
}

RescuePlan Planner::Run()
{
    PageAccount& account = m_plan.account;
    m_sourceHeaders = IndexSourceHeaders(m_source, m_limits.maxObjectNumber);
    // Each number's last header: the latest revision's, looked up at once.
    for (std::size_t i = 0; i < m_sourceHeaders.size(); ++i) m_lastHeader[m_sourceHeaders[i].number] = i;
    WalkPageTree();
    FindCutStream();
    // Runs after FindCutStream, so whatever m_defined holds by then is scanned too.
    ReadReferences();
    // New numbers start above the output's objects, the lost numbers and the rebuilt ones, capped
    // at maxObjectNumber + 1. Example: Size 120 with lost object 130 gives 131.
    m_nextNumber = std::min(m_out.Size(), m_limits.maxObjectNumber + 1);
    if (!m_lost.empty()) m_nextNumber = std::max(m_nextNumber, m_lost.rbegin()->first + 1);
    if (!m_defined.empty()) m_nextNumber = std::max(m_nextNumber, m_defined.rbegin()->first + 1);

    std::vector<PageFacts> pages;
    pages.reserve(m_pages.size());
    for (PageNode& page : m_pages) {
        // Polled before each page. A stop leaves `pages` shorter than m_pages, and Verdicts fills
        // the rest in as unchecked.
        if (Stopped()) break;
        pages.push_back(AnalysePage(page));
    }
    if (!Stopped() && PagesMayBeLost()) {
        FindSupersededContent();
        AddOrphanPages();
    }
    FindSourcePages();
    if (m_apply && !Stopped()) DrawLostFonts();
    // Composite fonts that nothing draws.
    int undrawn = 0;
    // Adds one for each composite lost font that has no entry in m_fontOutcome.
    for (const auto& [number, font] : m_lostFonts) undrawn += font.composite && !m_fontOutcome.count(number);
    if (undrawn > 0)
        account.notes.push_back(FormatCount(static_cast<std::size_t>(undrawn), "composite font is", "composite fonts are") +
                                " lost: their text needs the lost font programs and is left out");
    if (m_encrypted)
        account.notes.push_back("the file is encrypted and does not open with the empty password (" + m_cryptProblem +
                                "): its streams were not read and no stream was added to it");
    const bool stopped = Stopped();
    // A stopped run writes no mends, so the update stays empty.
    if (stopped) {
        account.notes.push_back("the rescue was stopped: the file is as the engine wrote it");
    } else if (!m_apply) {
        std::size_t fonts = m_lostFonts.size();
        if (fonts > 0)
            account.notes.push_back(FormatCount(fonts, "lost font", "lost fonts") + " could get a substitute");
    } else {
        WriteMends();
        m_plan.update = WriteUpdate();
    }
    // The account says what the file holds: with the update, or as the
    // engine wrote it when there is none.
    JudgeLostFonts(pages);
    std::vector<PageFacts> orphans;
    // The orphans' facts are moved out in order, judged with the same step as the surviving pages,
    // and moved back by index into the same entries.
    for (auto& entry : m_orphanPages) orphans.push_back(std::move(entry.second));
    JudgeLostFonts(orphans);
    for (std::size_t i = 0; i < orphans.size(); ++i) m_orphanPages[i].second = std::move(orphans[i]);
    // The verdicts follow whether an update was actually written, not whether `apply` was set.
    PageAccount judged = AccountOf(Verdicts(std::move(pages), !m_plan.update.empty()));
    // The judged account replaces the one filled during the run, so the notes and source page
    // count gathered there are carried over.
    judged.notes = std::move(account.notes);
    judged.sourcePages = account.sourcePages;
    m_plan.account = std::move(judged);
    return std::move(m_plan);
}

std::vector<PageVerdict> Planner::Verdicts(std::vector<PageFacts> pages, bool updated) const
{
    // Pages the run did not get to.
    const std::size_t analysed = pages.size();
    // Pages the run never reached get facts marked only unchecked.
    for (std::size_t i = analysed; i < m_pages.size(); ++i) pages.emplace_back().unchecked = true;
    if (!updated) {
        // Without the update nothing the rescue made is there: substitutes
        // and the content kept of a cut stream are as lost as before.
        for (PageFacts& page : pages) {
            // Without the update, substitutes and learnt codes fold into lost resources. A cut
            // stream loses the one part counted for its kept content. Example: 2 present parts
            // become 1, which is broken; 1 becomes 0, which is not broken.
            if (page.substituteFonts || page.decipheredFonts || page.textLost) page.lostResources = true;
            page.substituteFonts = page.decipheredFonts = page.textLost = false;
            if (page.contentCut) {
                page.contentCut = false;
                page.contentPresent = std::max(0, page.contentPresent - 1);
                page.contentBroken = page.contentPresent > 0;
            }
        }
    }
    // The new pages in their places: after the surviving page whose index
    // they name (0: before the first).
    std::vector<PageVerdict> verdicts;
    verdicts.reserve(pages.size() + m_orphanPages.size());
    std::size_t next = 0;
    // Emits, before surviving page `index`, every pending orphan whose index is at most it. The
    // loop stops at the first orphan with a larger index, so m_orphanPages must be sorted by
    // index. Example: two pages and an orphan at index 1 give page 1, the orphan as page 2, then
    // page 3.
    const auto orphansUpTo = [&](std::size_t index) {
        while (updated && next < m_orphanPages.size() && m_orphanPages[next].first <= index) {
            verdicts.push_back(JudgePage(static_cast<int>(verdicts.size()) + 1, m_orphanPages[next].second));
            ++next;
        }
    };
    for (std::size_t i = 0; i < pages.size(); ++i) {
        orphansUpTo(i);
        verdicts.push_back(JudgePage(static_cast<int>(verdicts.size()) + 1, pages[i]));
    }
    // The largest size_t flushes the remaining orphans after the last page. Without an update no
    // orphan is emitted at all.
    orphansUpTo(static_cast<std::size_t>(-1));
    return verdicts;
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
        // An output that does not load gives an empty update and one note built from the loader's
        // problem.
        if (!index.Load(output, limits, problem)) {
            plan.account.notes.push_back(problem + "; nothing was rescued");
            return plan;
        }
        return Planner(index, source, apply, limits, running).Run();
    } catch (const NoNumberLeft&) {
        plan = RescuePlan{};
        plan.account.notes.push_back("every object number readers hold is taken; nothing was rescued");
    } catch (const std::bad_alloc&) {
        plan = RescuePlan{};
        plan.account.notes.push_back("there was not enough memory for the rescue; nothing was rescued");
    }
    return plan;
}

}  // namespace kavero::rescue
