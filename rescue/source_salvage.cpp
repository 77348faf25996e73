// SPDX-License-Identifier: AGPL-3.0-or-later
// The source salvage: what the damaged file's own bytes still give. Its
// object headers are indexed once (each number's last header kept in a hash
// map); the object its cut ended becomes whole operators of content, the
// rows of an image that decode, or a TrueType program with every table its
// glyphs need; a lost font's name and encoding come from what the cut left;
// the root of its page tree says how many pages it had; pages of every
// revision say which content an update superseded.

#include "rescue/planner.h"

#include "rescue/cut_font.h"
#include "rescue/cut_image.h"

#include "engine_input/find_bytes.h"
#include "engine_input/input_plan.h"
#include "engine_input/stream_decode.h"

#include <algorithm>

namespace kavero::rescue {

using input::Dictionary;
using input::npos;
using input::SkipWhite;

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

void Planner::FindCutStream()
{
    if (m_encrypted) return;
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
    // In an encrypted file, the blocks the cut left whole, decrypted.
    std::string plain;
    const std::string_view data =
        StreamData(last.number, header->generation, text.substr(v, dict->end - v), text.substr(s), plain);
    if (input::IsName(dict->Find("Subtype"), "Image")) {
        KeepCutImage(last.number, header->generation, *dict, data);
        return;
    }
    // A TrueType program (its bytes say so; many name no /Length1) is kept
    // when the cut left every table its glyphs need.
    if (!dict->Find("Length2") && !dict->Find("Subtype") && m_decodeBudget > 0) {
        std::optional<std::string> font =
            KeepCutTrueType(*dict, data, std::min(m_limits.maxDecodedStream, m_decodeBudget));
        if (font) {
            m_decodeBudget -= std::min<std::uint64_t>(m_decodeBudget, font->size());
            m_cutFonts.insert(last.number);
            DefineStream(last.number, header->generation, std::move(*font));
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
    if (m_decodeBudget == 0) return;
    input::DecodeResult decoded =
        input::DecodeStream(*dict, data, std::min(m_limits.maxDecodedStream, m_decodeBudget));
    m_decodeBudget -= std::min<std::uint64_t>(m_decodeBudget, decoded.bytes.size());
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
    DefineStream(last.number, header->generation, std::move(body));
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
    DefineStream(number, generation, std::move(image->object));
    if (image->height > 0)
        m_plan.account.notes.push_back("the image cut by the end of the file keeps " + std::to_string(image->rows) +
                                       " of its " + std::to_string(image->height) + " rows");
    else
        m_plan.account.notes.push_back("the JPEG image cut by the end of the file keeps the part that decodes");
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
    if (const auto last = m_lastHeader.find(number); last != m_lastHeader.end()) {
        const SourceHeader* it = &m_sourceHeaders[last->second];
        // Its own bytes only, up to the next header: what follows is another
        // object's.
        const std::size_t end = last->second + 1 < m_sourceHeaders.size() ? m_sourceHeaders[last->second + 1].at
                                                                            : m_source.size();
        const std::string_view text = m_source.substr(it->at, std::min<std::size_t>(4096, end - it->at));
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
                    if (const auto ref = ReadRef(text.substr(p, end - p)); ref && m_out.Find(*ref))
                        font.encoding = std::string(text.substr(p, end - p));
                }
            }
        }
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

void Planner::FindSourcePages()
{
    // The /Count of the root of the source's page tree, if it survives: the
    // last in the file, should an update have left an older root before it.
    // A node below the root counts only its own part of the pages: it says
    // nothing of the source's.
    std::int64_t latest = -1;
    bool root = false;
    const auto look = [&](std::string_view text) {
        const std::size_t open = text.find("<<");
        if (open == npos) return;
        const std::optional<Dictionary> dict = input::ParseDictionary(text, open, m_limits.maxNesting);
        if (!dict || !input::IsName(dict->Find("Type"), "Pages") || !dict->Find("Kids") || dict->Find("Parent"))
            return;
        if (const auto count = input::ReadInteger(dict->Find("Count").value_or(""))) {
            latest = *count;
            root = true;
        }
    };
    std::vector<std::size_t> objectStreams;
    for (std::size_t i = 0; i < m_sourceHeaders.size(); ++i) {
        const std::size_t at = m_sourceHeaders[i].at;
        const std::size_t end = i + 1 < m_sourceHeaders.size() ? m_sourceHeaders[i + 1].at : m_source.size();
        // The whole object: a root with hundreds of kids is larger than any
        // fixed window.
        const std::string_view text = m_source.substr(at, end - at);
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
    // through the engine's input as classic objects), when the source's
    // own bytes gave no root.
    for (const StoredObject& object : m_out.Objects())
        if (!root && !m_nodeParent.count(object.number) && object.value.find("/Kids") != npos) look(object.value);
    if (latest >= 0 && latest <= 1000000000) m_plan.account.sourcePages = static_cast<int>(latest);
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
    std::string plain;
    data = StreamData(header->number, header->generation, text.substr(dict->begin, dict->end - dict->begin), data, plain);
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

void Planner::FindSupersededContent()
{
    for (std::size_t i = 0; i < m_sourceHeaders.size() && !Stopped(); ++i) {
        const SourceHeader& header = m_sourceHeaders[i];
        const StoredObject* now = m_out.Find(header.number);
        if (!now || now->value.find("/Page") == npos) continue;
        const std::size_t end = i + 1 < m_sourceHeaders.size() ? m_sourceHeaders[i + 1].at : m_source.size();
        const std::string_view text = m_source.substr(header.at, end - header.at);
        const std::optional<input::ObjectHeader> head = input::ReadObjectHeader(text, 0);
        if (!head) continue;
        const std::optional<Dictionary> dict = input::ParseDictionary(text, SkipWhite(text, head->body), m_limits.maxNesting);
        if (!dict || !input::IsName(dict->Find("Type"), "Page")) continue;
        for (const std::int64_t n : ReferencesIn(dict->Find("Contents").value_or(""))) m_usedAtSomeRevision.insert(n);
    }
}

}  // namespace kavero::rescue
