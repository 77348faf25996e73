// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The rescue's plan for one file, in rooms (one file each; this header ties
// them together and is private to the layer):
//   rescue.cpp          the run: the output's page tree and references, the
//                       account derived from the pages' verdicts, PlanRescue;
//   source_salvage.cpp  what the source's bytes still give: its object
//                       headers (indexed once), the stream its cut ended,
//                       lost fonts' facts, its page count, content an update
//                       superseded;
//   page_analysis.cpp   what each page uses and lacks, at any depth: its
//                       PageFacts (page_verdict.h judges them) and the mends
//                       its resources need;
//   orphan_pages.cpp    content no page uses, made into pages: detection,
//                       placement, page size, the page tree's rewrite;
//   update_writer.cpp   the mends written: numbers given within what readers
//                       hold, dictionaries rewritten, the table and trailer;
//   lost_text.cpp       lost fonts' codes decided from the text every page
//                       shows with them, and the fonts that draw it.
// Where a page's verdict is made: Planner::AnalysePage gathers its facts,
// JudgePage (page_verdict.cpp) judges them. Where a number is given:
// Planner::NewNumber.
//
// Contract: one Planner per PlanRescue call, on one thread. It reads the
// engine's output (through OutputIndex) and the source's bytes, never
// writes either, and returns the update and the account. Every loop over
// either is bounded by RescueLimits or by the size of the input.

#include "rescue/content_ops.h"
#include "rescue/output_index.h"
#include "rescue/page_verdict.h"
#include "rescue/rescue.h"
#include "rescue/substitute_font.h"

#include "rescue/codes/codes.h"
#include "rescue/fonts/font_objects.h"

#include "engine_input/pdf_crypt.h"
#include "engine_input/pdf_syntax.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kavero::rescue {

using input::Dictionary;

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

// The facts of a page's content streams (and of forms drawn with its
// resources) joined: each name once and at most `max` of each kind, found
// through sets, whatever the number of streams.
class FactsMerger {
public:
    FactsMerger(ContentFacts& into, std::size_t max) : m_into(into), m_max(max)
    {
        m_fonts.insert(into.fonts.begin(), into.fonts.end());
        m_xobjects.insert(into.xobjects.begin(), into.xobjects.end());
        m_twoByte.insert(into.twoByteFonts.begin(), into.twoByteFonts.end());
    }
    void Add(const ContentFacts& from)
    {
        Join(m_into.fonts, m_fonts, from.fonts);
        Join(m_into.xobjects, m_xobjects, from.xobjects);
        Join(m_into.twoByteFonts, m_twoByte, from.twoByteFonts);
    }
    ContentFacts& Facts() { return m_into; }
    bool SelectsFont(const std::string& name) const { return m_fonts.count(name) > 0; }
    bool ShowsTwoByteCodes(const std::string& name) const { return m_twoByte.count(name) > 0; }

private:
    void Join(std::vector<std::string>& list, std::unordered_set<std::string>& seen,
              const std::vector<std::string>& names) const
    {
        for (const std::string& n : names)
            if (list.size() < m_max && seen.insert(n).second) list.push_back(n);
    }

    ContentFacts& m_into;
    std::size_t m_max;
    std::unordered_set<std::string> m_fonts, m_xobjects, m_twoByte;
};

struct SourceHeader {
    std::int64_t number;
    std::size_t at;
};

// The "N G obj" headers of the source, in file order, numbers up to
// `maxNumber` (source_salvage.cpp).
std::vector<SourceHeader> IndexSourceHeaders(std::string_view source, std::int64_t maxNumber);

// Every number a reader holds is taken: the update cannot name another object.
struct NoNumberLeft {};

// A dictionary's entries by key (the first of each), for dictionaries that
// may have tens of thousands (page_analysis.cpp).
using EntryIndex = std::unordered_map<std::string_view, std::string_view>;
EntryIndex IndexEntries(const Dictionary* dict);
std::optional<std::string_view> Lookup(const EntryIndex& index, std::string_view key);

// The generation of the reference a value holds ("N G R"), when it holds one
// (update_writer.cpp).
std::optional<std::int64_t> GenerationOf(std::string_view value);

// A dictionary written back as entries, some replaced or added
// (update_writer.cpp).
std::string WriteDictionary(const Dictionary& dict, const std::vector<std::pair<std::string, std::string>>& changes);

// "N G R" (update_writer.cpp).
std::string Ref(std::int64_t number, std::int64_t generation = 0);

// "3 pages", "1 page" (rescue.cpp).
std::string FormatCount(std::size_t n, const char* one, const char* many);

class Planner {
public:
    Planner(const OutputIndex& out, std::string_view source, bool apply, const RescueLimits& limits,
            const std::atomic<int>* running)
        ;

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
    // A page-tree node's kids, given inline or as an array object.
    std::vector<std::int64_t> KidsOf(const Dictionary& node) const;
    // The stream's data decoded within the budget; `whole` (if given) says
    // whether it decoded to its end (filters this layer does not decode, and
    // a spent budget, tell nothing: whole).
    std::optional<std::string> Decode(const StoredObject& object, bool* whole = nullptr);
    // A stream's data as its filters read it: decrypted in an encrypted file
    // (into `buffer`); `whole` (if given) is cleared when decryption finds
    // the data cut or damaged.
    std::string_view StreamData(std::int64_t number, std::int64_t generation, std::string_view dictText,
                                std::string_view data, std::string& buffer, bool* whole = nullptr) const;
    // A stream the rescue made, written the file's own way: encrypted in an
    // encrypted file.
    void DefineStream(std::int64_t number, std::int64_t generation, std::string body);
    // An object text "<< ... >>\nstream\n...\nendstream" with its data
    // encrypted for that object and its /Length set.
    std::string EncryptedBody(std::int64_t number, std::int64_t generation, const std::string& body) const;

    void WalkPageTree();
    void FindCutStream();
    void KeepCutImage(std::int64_t number, std::int64_t generation, const Dictionary& dict, std::string_view data);
    void ReadReferences();
    // A number for a new object: never one the output or a reference uses,
    // never past what readers hold (NoNumberLeft when every one is taken).
    std::int64_t NewNumber();
    void UseGeneration(std::int64_t number, std::optional<std::int64_t> generation);
    PageFacts AnalysePage(PageNode& page);
    // Whether everything a resources dictionary names, at any depth, is
    // there and decodes (lost fonts and XObjects of its own aside: the page
    // judges those by what its content uses).
    bool ResourcesIntact(const Dictionary& resources);
    bool ObjectIntact(std::int64_t number, int depth);
    bool PagesMayBeLost() const;
    bool FontProgramLost(std::int64_t number);
    void AddOrphanPages();
    // Content streams that a page of the source used at some revision, a
    // page the output still has: an update superseded them, no page lost them.
    void FindSupersededContent();
    // The verdicts of the surviving pages' facts (in m_pages' order) and of
    // the new pages among them; `updated` false: as the engine wrote it.
    std::vector<PageVerdict> Verdicts(std::vector<PageFacts> pages, bool updated) const;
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
    std::map<std::string, std::int64_t> FindNamedXObjects(FactsMerger& merger, const Dictionary* xobjects);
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
    // What each lost font whose text was gathered, and each font name of
    // pages from orphan content, draws with (lost_text.cpp): its codes
    // learnt (a font drawing them), boxes where unreadable text stood, or
    // the substitute; the objects defined at once.
    void DrawLostFonts();
    // A font's objects defined: objects[0] at `number`, the rest at new numbers.
    void DefineFontObjects(std::int64_t number, std::int64_t generation, const fonts::FontObjects& font);
    // The pages' facts judged by what their lost fonts draw with.
    void JudgeLostFonts(std::vector<PageFacts>& pages) const;
    // Whether the codes of fonts that pages from orphan content name are
    // learnt: only when the update is written and may hold new streams.
    bool LearnOrphanFonts() const { return m_apply && !m_encrypted; }
    // One lost font's text decided and drawn at `number`; false when it
    // keeps what it had (the substitute).
    bool DrawLostFont(std::int64_t number, std::int64_t generation, const codes::ShownText& shown,
                      const codes::FontHints& hints, std::map<std::string, int>& hypotheses, int& boxed);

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
    std::unordered_map<std::int64_t, std::size_t> m_lastHeader;  // number -> its last header's index
    std::map<std::int64_t, std::string> m_cutStreams;  // lost number -> whole operators of its cut content
    std::set<std::int64_t> m_cutImages;                // lost numbers of images kept as far as they decode
    std::set<std::int64_t> m_cutFonts;                 // lost numbers of TrueType programs kept without cut tables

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
    std::int64_t m_lowestFree = 1;
    // The file's security handler, when it is encrypted and opens with the
    // empty user password: what the rescue reads is decrypted, what it
    // writes encrypted.
    std::optional<input::SecurityHandler> m_crypt;
    // The file is encrypted and does not open so: its streams cannot be
    // read, and a stream written plain into it would not read either.
    bool m_encrypted = false;
    std::string m_cryptProblem;  // why, for the notes
    std::set<std::int64_t> m_pastLimit;  // output objects naming numbers past the limit
    std::unordered_map<std::int64_t, bool> m_intact;  // object -> it and what it names are there and decode
    std::uint64_t m_verifyBudget = 0;                 // bytes inflated only to check resources
    // Pages made of orphan content: after which surviving page (an index
    // into m_pages, 0 for before the first) and what was found of each.
    std::vector<std::pair<std::size_t, PageFacts>> m_orphanPages;
    std::unordered_set<std::int64_t> m_usedAtSomeRevision;

    // Lost fonts' text: what each shows over every page, codes of one byte
    // (paired when the font shows two-byte codes).
    codes::CodesLimits m_codesLimits;
    std::map<std::int64_t, codes::ShownText> m_lostText;
    enum class FontOutcome { Substitute, Deciphered, Boxes, Nothing };
    std::map<std::int64_t, FontOutcome> m_fontOutcome;  // lost font -> what it draws with (default: today's)
    // Fonts that pages from orphan content name: their text by name, and
    // the names that show two-byte codes.
    std::map<std::string, codes::ShownText> m_nameText;
    std::set<std::string> m_twoByteNames;
};

}  // namespace kavero::rescue
