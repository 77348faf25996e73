// SPDX-License-Identifier: AGPL-3.0-or-later
// The page analysis: what one page uses and what of it is lost, as
// PageFacts for its verdict, and the mends its resources need (substitutes
// for lost fonts, forms and images found by the name they carry). Content
// is decoded once per stream and page; names are merged through sets and
// looked up through hash maps, so a page with tens of thousands of fonts or
// content streams costs linear time.

#include "rescue/planner.h"

#include "engine_input/stream_decode.h"

#include <algorithm>

namespace kavero::rescue {

using input::Dictionary;
using input::npos;
using input::SkipWhite;

EntryIndex IndexEntries(const Dictionary* dict)
{
    EntryIndex index;
    if (dict)
        for (const input::DictEntry& e : dict->entries) index.emplace(e.key, e.value);
    return index;
}

std::optional<std::string_view> Lookup(const EntryIndex& index, std::string_view key)
{
    const auto it = index.find(key);
    return it == index.end() ? std::nullopt : std::optional<std::string_view>(it->second);
}

std::map<std::string, std::int64_t> Planner::FindNamedXObjects(FactsMerger& merger, const Dictionary* xobjects)
{
    ContentFacts& facts = merger.Facts();
    const EntryIndex entries = IndexEntries(xobjects);
    std::map<std::string, std::int64_t> found;
    std::set<std::int64_t> read;  // forms whose content joined the facts
    // The list grows as forms are read: each name is looked at once.
    for (std::size_t i = 0; i < facts.xobjects.size() && !Stopped(); ++i) {
        const std::string name = facts.xobjects[i];
        const std::optional<std::string_view> entry = Lookup(entries, name);
        std::optional<std::int64_t> number = entry ? ReadRef(*entry) : std::nullopt;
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
            merger.Add(ReadContent(*data, m_limits.maxFontNamesPerPage));
    }
    return found;
}

PageFacts Planner::AnalysePage(PageNode& page)
{
    PageFacts found;
    const StoredObject* object = m_out.Find(page.number);
    const std::optional<Dictionary> dict = object ? m_out.Dict(*object) : std::nullopt;
    if (!dict) {
        found.namesContent = true;  // whatever it had is lost with it
        return found;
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
            if (const auto ref = ReadRef(e.value); ref && !Exists(*ref)) xobjectLost = true;
    bool fontLost = false, programLost = false;
    if (fontDict) {
        for (const input::DictEntry& e : fontDict->entries) {
            const auto ref = ReadRef(e.value);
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
    bool decoded = readContent;
    std::size_t contentAt = npos;
    ContentFacts facts;
    FactsMerger merger(facts, m_limits.maxFontNamesPerPage);
    std::vector<std::string> texts;  // decoded content, when a font is lost
    found.namesContent = contents.has_value();
    found.contentStreams = static_cast<int>(streams.size());
    // A stream named again draws the same again: it is read once.
    std::unordered_set<std::int64_t> seen;
    for (const std::int64_t s : streams) {
        const StoredObject* stream = m_out.Find(s);
        std::optional<std::string> data;
        const bool again = !seen.insert(s).second;
        if (auto c = m_cutStreams.find(s); c != m_cutStreams.end()) {
            if (!again) data = c->second;
            found.contentCut = true;
        } else if (!stream || !stream->stream) {
            continue;
        } else if (!again) {
            // Every stream is decoded, to know that it decodes to its end;
            // only what a mend needs is read.
            bool whole = true;
            data = Decode(*stream, &whole);
            if (!whole) found.contentBroken = true;
            if (!readContent) data.reset();
        }
        ++found.contentPresent;
        if (stream) contentAt = std::min(contentAt, stream->begin);
        if (again) continue;
        if (!data) {
            decoded = false;
            continue;
        }
        merger.Add(ReadContent(*data, m_limits.maxFontNamesPerPage));
        // A lost font's text is read again once the page says which fonts are lost.
        if (m_apply && fontLost) texts.push_back(std::move(*data));
    }
    const std::map<std::string, std::int64_t> named =
        readContent ? FindNamedXObjects(merger, xobjects ? &*xobjects : nullptr) : std::map<std::string, std::int64_t>{};
    const auto twoByte = [&merger](const std::string& name) { return merger.ShowsTwoByteCodes(name); };
    if (contentAt != npos) page.position = contentAt;
    if (found.contentPresent == 0) return found;

    bool substitute = false, missing = resources.kind == Place::Kind::Lost;
    // Every lost font the dictionary names gets its substitute, used or not.
    if (fontDict) {
        for (const input::DictEntry& e : fontDict->entries) {
            const std::optional<std::int64_t> ref = ReadRef(e.value);
            if (!ref || *ref > m_limits.maxObjectNumber) continue;
            const std::string key(e.key);
            const bool used = !decoded || merger.SelectsFont(key);
            // A font whose program is lost draws with the reader's own font.
            if (Exists(*ref)) {
                if (used && programLost && FontProgramLost(*ref)) substitute = true;
                continue;
            }
            if (!m_lostFonts.count(*ref)) {
                LostFont lost = LostFontFacts(*ref);
                m_lostFonts.emplace(*ref, std::move(lost));
                UseGeneration(*ref, GenerationOf(e.value));
            }
            // What the cut left may not say Type0, but the codes the page
            // shows with it do.
            if (used && !m_lostFonts[*ref].composite && twoByte(key)) m_lostFonts[*ref].composite = true;
            // What it draws with is judged once every page's text is read.
            if (used) {
                if (found.lostFonts.size() < m_limits.maxFontNamesPerPage &&
                    std::find(found.lostFonts.begin(), found.lostFonts.end(), *ref) == found.lostFonts.end())
                    found.lostFonts.push_back(*ref);
                codes::ShownText& shown = m_lostText[*ref];
                for (const std::string& text : texts) {
                    if (shown.codes.size() >= m_codesLimits.maxCodesPerFont) break;
                    codes::GatherShownText(text, key, shown, m_codesLimits);
                }
            }
        }
    }
    std::set<std::string> adds;
    const EntryIndex fontEntries = IndexEntries(fontDict ? &*fontDict : nullptr);
    for (const std::string& name : facts.fonts) {
        // Present (a lost one got its substitute above), or to be added.
        const std::optional<std::string_view> entry = Lookup(fontEntries, name);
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
            UseGeneration(fonts.number, fonts.generation);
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
            : xobjectPlace.kind == Place::Kind::Lost ? (UseGeneration(xobjectPlace.number, xobjectPlace.generation),
                                                        m_lostXObjectDicts[xobjectPlace.number])
                                                     : AddsTo(resources, page.number).xobjects;
        to.insert(named.begin(), named.end());
    }
    // An image kept as far as it decodes lacks its end.
    if (!decoded && xobjects) {
        for (const input::DictEntry& e : xobjects->entries)
            if (const auto ref = ReadRef(e.value); ref && (!Exists(*ref) || m_cutImages.count(*ref)))
                missing = true;
    }
    const EntryIndex xobjectEntries = IndexEntries(xobjects ? &*xobjects : nullptr);
    for (const std::string& name : facts.xobjects) {
        if (const auto it = named.find(name); it != named.end()) {
            if (m_cutImages.count(it->second)) missing = true;
            continue;
        }
        const std::optional<std::string_view> entry = Lookup(xobjectEntries, name);
        const std::optional<std::int64_t> ref = entry ? ReadRef(*entry) : std::nullopt;
        if (!ref || !Exists(*ref) || m_cutImages.count(*ref)) missing = true;
    }

    // What the resources name at any depth: forms' own resources, what
    // fonts and images need, graphics states, colour spaces, patterns.
    if (resourcesDict && !ResourcesIntact(*resourcesDict)) missing = true;
    found.substituteFonts = substitute;
    found.lostResources = missing;
    return found;
}

bool Planner::ResourcesIntact(const Dictionary& resources)
{
    bool intact = true;
    for (const input::DictEntry& category : resources.entries) {
        if (!intact) break;
        const bool font = category.key == "Font";
        if (category.key == "ProcSet") continue;
        const std::optional<Dictionary> named = m_out.ResolveDict(category.value);
        if (!named) {
            // A lost /Font or /XObject dictionary is judged with the content
            // (what it selects may be found); any other is lost with all it named.
            const std::optional<std::int64_t> ref = ReadRef(category.value);
            if (ref && !Exists(*ref) && !font && category.key != "XObject") intact = false;
            continue;
        }
        for (const input::DictEntry& e : named->entries) {
            const std::optional<std::int64_t> ref = ReadRef(e.value);
            if (!ref) continue;
            // Lost fonts and forms or images are judged by what the content
            // uses of them, and a font whose program is lost draws with a
            // substitute; everything else must be there and decode.
            if (!Exists(*ref)) {
                if (font || category.key == "XObject") continue;
                intact = false;
                break;
            }
            if (font && FontProgramLost(*ref)) continue;
            if (!ObjectIntact(*ref, 0)) {
                intact = false;
                break;
            }
        }
    }
    return intact;
}

bool Planner::ObjectIntact(std::int64_t number, int depth)
{
    if (const auto it = m_intact.find(number); it != m_intact.end()) return it->second;
    if (m_cutImages.count(number)) return false;  // kept as far as it decodes
    const StoredObject* object = m_out.Find(number);
    if (!object || depth > m_limits.maxNesting) return true;  // the rescue's own, or too deep to tell
    m_intact[number] = true;  // a cycle back to it adds nothing
    bool intact = true;
    const std::optional<Dictionary> dict = m_out.Dict(*object);
    if (object->stream && dict && !m_encrypted) {
        std::string plain;
        bool whole = true;
        const std::string_view data =
            StreamData(object->number, object->generation, object->value, object->data, plain, &whole);
        if (!whole || !StreamDecodes(*dict, data, m_verifyBudget)) intact = false;
    }
    const auto follow = [&](std::string_view value) {
        ForEachReference(value, [&](std::int64_t n, std::int64_t) {
            if (!intact || n > m_limits.maxObjectNumber) return;
            if (!Exists(n) || !ObjectIntact(n, depth + 1)) intact = false;
        });
    };
    if (dict) {
        for (const input::DictEntry& e : dict->entries) {
            // Links up or sideways, not what drawing needs.
            if (e.key == "Parent" || e.key == "P" || e.key == "Metadata" || e.key == "PieceInfo" || e.key == "Thumb")
                continue;
            follow(e.value);
        }
    } else if (!object->stream) {
        follow(object->value);
    }
    m_intact[number] = intact;
    return intact;
}

bool Planner::FontProgramLost(std::int64_t number)
{
    // A font that survives may still have lost what it embeds: its
    // descendant (composite fonts), its descriptor or its font file.
    if (const auto it = m_programLost.find(number); it != m_programLost.end()) return it->second;
    bool lost = false;
    const auto resolve = [&](std::optional<std::string_view> value) -> std::optional<Dictionary> {
        if (!value) return std::nullopt;
        if (const std::optional<std::int64_t> ref = ReadRef(*value)) {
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
                if (const auto file = descriptor->Find(key); file && ReadRef(*file) &&
                                                              !Exists(*ReadRef(*file)))
                    lost = true;
    }
    m_programLost.emplace(number, lost);
    return lost;
}

}  // namespace kavero::rescue
