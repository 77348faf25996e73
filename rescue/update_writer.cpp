// SPDX-License-Identifier: AGPL-3.0-or-later
// The update writer: the mends as an incremental update of the engine's
// output. New objects take numbers no reference uses, within what readers
// hold (input::kMaxReadableObjectNumber); lost objects keep the generation
// the references that use them give; dictionaries are rewritten entry by
// entry; references past the limit are written null; the table lists only
// the update's objects, and the trailer keeps /Root, /Info, /ID and
// /Encrypt.

#include "rescue/planner.h"

#include <algorithm>
#include <cstdio>

namespace kavero::rescue {

using input::Dictionary;
using input::npos;
using input::SkipWhite;

// The generation of the reference a value holds ("N G R"), when it holds one.
std::optional<std::int64_t> GenerationOf(std::string_view value)
{
    // Only the first reference counts. "[5 2 R 7 0 R]" gives 2, and a value without any reference
    // gives nullopt.
    std::optional<std::int64_t> generation;
    ForEachReference(value, [&](std::int64_t, std::int64_t g) {
        if (!generation) generation = g;
    });
    return generation;
}

// A dictionary written back as entries, some replaced or added.
std::string WriteDictionary(const Dictionary& dict, const std::vector<std::pair<std::string, std::string>>& changes)
{
    // Each changed key drops the original entry of that name, and the new value is appended after
    // the kept entries. Entries with an empty value are dropped. For example, {/A 1 /B 2} with the
    // change B=3 gives "<< /A 1 /B 3 >>". The set holds views into the strings of changes, which
    // outlive it.
    std::string text = "<<";
    std::unordered_set<std::string_view> changedKeys;
    for (const auto& change : changes) changedKeys.insert(change.first);
    for (const input::DictEntry& e : dict.entries) {
        const bool changed = changedKeys.count(e.key) > 0;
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

std::string Ref(std::int64_t number, std::int64_t generation)
{
    return std::to_string(number) + " " + std::to_string(generation) + " R";
}

std::int64_t Planner::NewNumber()
{
    // Above every number the output and the mends use while that stays
    // within what readers hold; then the free numbers below it, lowest first.
    const auto taken = [&](std::int64_t n) {
        // A number counts as taken when the output holds it, a mend defines it, any reference
        // names it, or it is lost. Reusing any of these would make a reference resolve to the new
        // object.
        return m_out.Find(n) || m_defined.count(n) || m_referenced.count(n) || m_lost.count(n);
    };
    while (m_nextNumber <= m_limits.maxObjectNumber && taken(m_nextNumber)) ++m_nextNumber;
    // Both counters persist across calls, so each search resumes where the last one stopped. Once
    // the upper range passes the limit, free numbers are scanned from the lowest upward. When both
    // ranges are used up, NoNumberLeft is thrown.
    if (m_nextNumber <= m_limits.maxObjectNumber) return m_nextNumber++;
    while (m_lowestFree <= m_limits.maxObjectNumber && taken(m_lowestFree)) ++m_lowestFree;
    if (m_lowestFree > m_limits.maxObjectNumber) throw NoNumberLeft();
    return m_lowestFree++;
}

void Planner::UseGeneration(std::int64_t number, std::optional<std::int64_t> generation)
{
    // The reference of the dictionary that uses a mended object wins over
    // whichever reference was read first.
    if (!generation) return;
    // Only a number already recorded as lost is updated; any other number is ignored.
    if (const auto it = m_lost.find(number); it != m_lost.end()) it->second = *generation;
}

void Planner::Define(std::int64_t number, std::int64_t generation, std::string body)
{
    // A later definition of the same number replaces an earlier one. This makes the order of calls
    // in WriteMends significant.
    m_defined[number] = {generation, std::move(body)};
}

void Planner::DefineStream(std::int64_t number, std::int64_t generation, std::string body)
{
    // With a crypt handler, stream bodies are encrypted here. Bodies passed straight to Define
    // stay as written.
    Define(number, generation, m_crypt ? EncryptedBody(number, generation, body) : std::move(body));
}

std::string Planner::EncryptedBody(std::int64_t number, std::int64_t generation, const std::string& body) const
{
    const std::optional<Dictionary> dict = input::ParseDictionary(body, SkipWhite(body, 0), m_limits.maxNesting);
    const std::size_t open = dict ? body.find("\nstream\n", dict->end) : npos;
    // The line end before "endstream" is the keyword's, not the data's.
    const std::size_t end = body.rfind("\nendstream");
    // A body without a parsable dictionary, a "\nstream\n" after it, and a closing "\nendstream"
    // is returned unchanged and unencrypted. Otherwise only the bytes between the two markers are
    // encrypted.
    if (!dict || open == npos || end == npos || end < open + 8) return body;
    const std::string data =
        m_crypt->EncryptStream(number, generation, std::string_view(body).substr(open + 8, end - open - 8));
    // /Length is rewritten to the size of the encrypted bytes, because that size can differ from
    // the plain data's.
    return WriteDictionary(*dict, {{"Length", std::to_string(data.size())}}) + "\nstream\n" + data + "\nendstream";
}

std::string Planner::RefTo(std::int64_t number) const
{
    // The generation is taken from the output's object first, then from a mend's definition, and
    // otherwise falls back to Ref(number).
    if (const StoredObject* object = m_out.Find(number)) return Ref(number, object->generation);
    if (auto it = m_defined.find(number); it != m_defined.end()) return Ref(number, it->second.first);
    return Ref(number);
}

std::int64_t Planner::NameSubstitute(const std::string& name)
{
    // Each resource name gets exactly one substitute object, shared by every dictionary that adds
    // that name. NewNumber runs only on first insertion. The object is built from an empty
    // LostFont, which gives Helvetica with WinAnsiEncoding.
    auto [it, added] = m_nameSubstitutes.emplace(name, 0);
    if (added) {
        it->second = NewNumber();
        Define(it->second, 0, SubstituteFontDictionary(LostFont{}));
    }
    return it->second;
}

std::string Planner::FontDictionaryFor(const std::set<std::string>& names, const Dictionary* existing)
{
    std::vector<std::pair<std::string, std::string>> changes;
    // The names arrive in the set's sorted order, so the entries are appended in that order.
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
    // Additions go to the resources object the output holds, or to a lost object, whose generation
    // is also recorded. Any other kind goes to the page itself. For inline resources, their text
    // is kept so the page's rewritten /Resources starts from it.
    if (resources.kind == Place::Kind::Object) return m_resourcesAdds[resources.number];
    if (resources.kind == Place::Kind::Lost) {
        UseGeneration(resources.number, resources.generation);
        return m_lostResources[resources.number];
    }
    if (resources.kind == Place::Kind::Inline) m_pageInheritedResources[page] = resources.text;
    return m_pageAdds[page];
}

std::string Planner::ResourcesWith(const Dictionary* dict, const ResourceAdds& adds)
{
    const auto inner = [&](const char* key) -> std::optional<Dictionary> {
        const std::optional<std::string_view> value = dict ? dict->Find(key) : std::nullopt;
        // The entry's value is parsed as a dictionary from its first byte. When it does not parse,
        // the additions build a fresh subdictionary.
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
    // A resources dictionary made from nothing also gets a /ProcSet.
    if (!dict) changes.emplace_back("ProcSet", "[/PDF /Text /ImageB /ImageC /ImageI]");
    return WriteDictionary(dict ? *dict : Dictionary{}, changes);
}

void Planner::WriteMends()
{
    const auto generationOf = [&](std::int64_t number) {
        const auto it = m_lost.find(number);
        // A lost object keeps the generation recorded for it, and any other number uses 0.
        return it == m_lost.end() ? std::int64_t{0} : it->second;
    };
    for (const auto& [number, font] : m_lostFonts)
        if (!m_fontOutcome.count(number))  // else drawn already (lost_text.cpp)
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
    // References past what readers hold are written null, in the objects
    // the update writes anyway and in those that name one.
    for (const std::int64_t number : m_pastLimit) {
        const StoredObject* object = m_out.Find(number);
        if (!object || m_defined.count(number)) continue;
        std::string body(object->value);
        if (object->stream) body += "\nstream\n" + std::string(object->data) + "\nendstream";
        Define(number, object->generation, std::move(body));
    }
    if (m_pastLimit.empty()) return;
    for (auto& [number, object] : m_defined) {
        std::string& body = object.second;
        // Only the text before the first "stream" is rewritten, which leaves stream data alone.
        // When "stream" is absent, npos makes the whole body count. A nullopt from the rewrite
        // leaves the body as it is.
        const std::size_t valueEnd = std::min(body.size(), body.find("stream"));
        if (std::optional<std::string> value =
                WithoutReferencesPast(std::string_view(body).substr(0, valueEnd), m_limits.maxObjectNumber))
            body = *value + body.substr(valueEnd);
    }
}

std::string Planner::WriteUpdate()
{
    // With nothing defined, the update is empty and the output stays as it is.
    if (m_defined.empty()) return {};
    const std::string_view out = m_out.Text();
    std::string update;
    // The added newline makes the first new header start on its own line.
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') update += '\n';
    std::vector<std::pair<std::int64_t, std::uint64_t>> offsets;
    for (const auto& [number, object] : m_defined) {
        // Offsets are absolute in the output followed by the update. Each is taken before its
        // object is appended.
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
            // Each entry is exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation, a
            // space, "n", a space and a newline.
            char line[32];
            std::snprintf(line, sizeof line, "%010llu %05lld n \n", static_cast<unsigned long long>(offsets[k].second),
                          static_cast<long long>(m_defined[offsets[k].first].first));
            update += line;
        }
        // /Size is at least the output's own size and one past the highest number written. An
        // output of size 40 with object 52 defined gives 53.
        size = std::max(size, offsets[j - 1].first + 1);
        i = j;
    }
    update += "trailer\n<< /Size " + std::to_string(size);
    // An encrypted file stays encrypted: its handler and the /ID its keys
    // are made from go on into the update's trailer.
    for (const char* key : {"Root", "Info", "ID", "Encrypt"})
        if (auto v = m_out.Trailer().Find(key); v && !v->empty()) update += std::string(" /") + key + " " + std::string(*v);
    // /Prev chains this table to the output's own xref. startxref points at the update's table.
    update += " /Prev " + std::to_string(m_out.XrefOffset()) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return update;
}

}  // namespace kavero::rescue
