// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/input_plan.h"

#include "engine_input/find_bytes.h"

#include "engine_input/pdf_syntax.h"
#include "engine_input/stream_decode.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <system_error>
#include <map>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavero::input {

// One pass over the bytes looking for the pairs "jS" (of "/ObjStm") and
// "XR" (of "/XRef"), which are rare in binary data, checked where they
// stand. Every file passes through here, so this runs at memory speed.
bool MayHaveStreamsIn(std::string_view file, std::size_t begin, std::size_t end)
{
    const char* d = file.data();
    const std::size_t n = file.size();
    auto check = [&](std::size_t p) {  // p: the second byte of a pair
        if (d[p] == 'S') return p >= 4 && p + 3 <= n && std::memcmp(d + p - 4, "/ObjStm", 7) == 0;
        return p >= 2 && p + 3 <= n && std::memcmp(d + p - 2, "/XRef", 5) == 0;
    };
    std::size_t i = std::max<std::size_t>(begin, 1);
#if defined(__SSE2__)
    const __m128i s = _mm_set1_epi8('S'), j = _mm_set1_epi8('j'), r = _mm_set1_epi8('R'), x = _mm_set1_epi8('X');
    for (; i + 16 <= end; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i - 1));
        const __m128i hit = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(v, s), _mm_cmpeq_epi8(prev, j)),
                                         _mm_and_si128(_mm_cmpeq_epi8(v, r), _mm_cmpeq_epi8(prev, x)));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (mask) {
            if (check(i + static_cast<std::size_t>(__builtin_ctz(mask)))) return true;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < end; ++i)
        if (((d[i] == 'S' && d[i - 1] == 'j') || (d[i] == 'R' && d[i - 1] == 'X')) && check(i)) return true;
    return false;
}

namespace {

bool MayHaveStreams(std::string_view file)
{
    // The first pass over freshly loaded bytes is bound by the cost of
    // touching their pages: a large file is looked at in two halves at once.
    constexpr std::size_t kSplitAbove = 16u << 20;
    const std::size_t n = file.size();
    if (n > kSplitAbove) {
        try {
            auto second = std::async(std::launch::async, [&] { return MayHaveStreamsIn(file, n / 2, n); });
            const bool first = MayHaveStreamsIn(file, 0, n / 2);
            return second.get() || first;
        } catch (const std::system_error&) {
            // No thread to be had: one pass.
        }
    }
    return MayHaveStreamsIn(file, 0, n);
}

// The start of "N G" before the "obj" at `obj`, or npos.
std::size_t HeaderStart(std::string_view file, std::size_t obj)
{
    std::size_t k = obj;
    auto backWhite = [&]() {
        std::size_t moved = 0;
        while (k > 0 && IsWhite(static_cast<unsigned char>(file[k - 1]))) --k, ++moved;
        return moved > 0;
    };
    auto backDigits = [&]() {
        std::size_t moved = 0;
        while (k > 0 && IsDigit(static_cast<unsigned char>(file[k - 1])) && moved < 19) --k, ++moved;
        return moved > 0;
    };
    if (!backWhite() || !backDigits() || !backWhite() || !backDigits()) return npos;
    return k;
}

// Finds "endstream" keywords. Searches move forward through the file, so
// the last answer is kept: a search that starts before it has the same
// answer, and the whole file is searched about once.
class EndstreamFinder {
public:
    explicit EndstreamFinder(std::string_view file) : m_file(file) {}
    std::size_t From(std::size_t at)
    {
        if (m_searched && at >= m_from && (m_found == npos || at <= m_found)) return m_found;
        m_from = at;
        m_found = FindBytes(m_file, "endstream", at);
        m_searched = true;
        return m_found;
    }

private:
    std::string_view m_file;
    bool m_searched = false;
    std::size_t m_from = 0;
    std::size_t m_found = npos;
};

// Reads the object whose header starts at `begin`. Its dictionary or value
// must end before `limit`, the next header: a damaged object never makes the
// reader look beyond its neighbour.
ClassicObject ReadClassicObject(std::string_view file, std::size_t begin, const ObjectHeader& header,
                                std::size_t limit, EndstreamFinder& endstream, const InputLimits& limits)
{
    ClassicObject object;
    object.number = header.number;
    object.generation = header.generation;
    object.begin = begin;
    object.end = header.body;
    const std::string_view window = file.substr(0, limit);
    std::size_t p = SkipWhite(window, header.body);
    if (p >= window.size()) return object;

    if (window.compare(p, 2, "<<") == 0) {
        const auto dict = ParseDictionary(window, p, limits.maxNesting);
        if (!dict) return object;
        object.hasDict = true;
        object.dictBegin = dict->begin;
        object.dictEnd = dict->end;
        object.end = dict->end;
        p = SkipWhite(file, dict->end);
        if (file.compare(p, 6, "stream") == 0) {
            std::size_t data = p + 6;
            if (data < file.size() && file[data] == '\r') ++data;
            if (data < file.size() && file[data] == '\n') ++data;
            object.isStream = true;
            object.dataBegin = data;
            // The stated length is used only when "endstream" stands right
            // after it; otherwise the data runs to the first "endstream".
            std::size_t keyword = npos;
            if (const auto length = dict->Find("Length"))
                if (const auto n = ReadInteger(*length);
                    n && *n >= 0 && static_cast<std::uint64_t>(*n) <= file.size() - data) {
                    const std::size_t after = SkipWhite(file, data + static_cast<std::size_t>(*n));
                    if (file.compare(after, 9, "endstream") == 0) {
                        object.dataEnd = data + static_cast<std::size_t>(*n);
                        keyword = after;
                    }
                }
            if (keyword == npos) {
                keyword = endstream.From(data);
                object.dataEnd = keyword;
            }
            if (keyword == npos) {
                // Cut short: the data runs to the next header, or to the end.
                object.dataEnd = std::max(limit, data);
                object.end = object.dataEnd;
                return object;
            }
            object.end = keyword + 9;
            p = SkipWhite(file, keyword + 9);
        }
    } else {
        const std::size_t end = ValueEnd(window, p, limits.maxNesting);
        if (end == npos) return object;
        object.end = end;
        p = SkipWhite(file, end);
    }
    if (file.compare(p, 6, "endobj") == 0) object.end = p + 6;
    return object;
}

using Compressed = CompressedObject;

struct Definition {
    std::uint64_t position;  // where it counts in the file
    std::uint32_t order;     // its place inside an object stream, 0 for a classic object
    bool classic;
    std::size_t index;       // into the classic objects, or the compressed ones
};

bool Newer(const Definition& a, const Definition& b)
{
    return a.position != b.position ? a.position > b.position : a.order > b.order;
}

// Trims PDF white space at both ends.
std::string_view Trim(std::string_view text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && IsWhite(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && IsWhite(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

std::string Describe(const ClassicObject& object)
{
    return "object stream " + std::to_string(object.number) + " " + std::to_string(object.generation);
}

}  // namespace

void ReadObjectStream(std::int64_t containerNumber, std::int64_t containerGeneration, const Dictionary& dict,
                      std::string_view bytes, bool complete, const InputLimits& limits,
                      std::vector<CompressedObject>& out, std::vector<std::string>& notes)
{
    const std::string name =
        "object stream " + std::to_string(containerNumber) + " " + std::to_string(containerGeneration);
    std::optional<std::int64_t> n, first;
    if (const auto value = dict.Find("N")) n = ReadInteger(*value);
    if (const auto value = dict.Find("First")) first = ReadInteger(*value);
    if (!n || !first || *n < 0 || *first < 0 || static_cast<std::uint64_t>(*first) > bytes.size()) {
        notes.push_back(name + " skipped: its /N or /First is missing or outside its data");
        return;
    }
    // Each pair takes at least four bytes ("1 0 "), so /N cannot exceed what
    // the header part of the data can hold.
    const std::size_t headerEnd = static_cast<std::size_t>(*first);
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(*n), headerEnd / 2 + 1);
    struct Pair {
        std::int64_t number;
        std::size_t offset;
    };
    std::vector<Pair> pairs;
    const std::string_view header = bytes.substr(0, headerEnd);
    std::size_t p = 0;
    bool damaged = false;
    for (std::uint64_t i = 0; i < count; ++i) {
        p = SkipWhite(header, p);
        const std::size_t numEnd = ValueEnd(header, p, 1);
        if (numEnd == npos) break;
        const auto number = ReadInteger(header.substr(p, numEnd - p));
        p = SkipWhite(header, numEnd);
        const std::size_t offEnd = ValueEnd(header, p, 1);
        if (!number || offEnd == npos) {
            damaged = true;
            break;
        }
        const auto offset = ReadInteger(header.substr(p, offEnd - p));
        p = offEnd;
        if (!offset || *offset < 0 || static_cast<std::uint64_t>(*offset) >= bytes.size() - headerEnd ||
            *number <= 0 || *number > limits.maxObjectNumber || *number == containerNumber) {
            damaged = true;
            continue;
        }
        pairs.push_back({*number, headerEnd + static_cast<std::size_t>(*offset)});
    }
    if (damaged || pairs.size() < static_cast<std::uint64_t>(*n))
        notes.push_back(name + ": " + std::to_string(static_cast<std::uint64_t>(*n) - std::min<std::uint64_t>(pairs.size(), *n)) +
                        " of its " + std::to_string(*n) + " objects have no valid number or offset");

    // An object runs from its offset to the next larger offset.
    std::vector<std::size_t> starts;
    starts.reserve(pairs.size());
    for (const Pair& pair : pairs) starts.push_back(pair.offset);
    std::sort(starts.begin(), starts.end());
    for (const Pair& pair : pairs) {
        const auto next = std::upper_bound(starts.begin(), starts.end(), pair.offset);
        const std::size_t end = next == starts.end() ? bytes.size() : *next;
        std::string_view text = Trim(bytes.substr(pair.offset, end - pair.offset));
        if (!complete && end == bytes.size()) {
            // The last object of data cut short is kept only as far as its
            // value is whole.
            const std::size_t valueEnd = ValueEnd(text, 0, limits.maxNesting);
            if (valueEnd == npos) continue;
            text = text.substr(0, valueEnd);
        }
        if (text.empty()) continue;
        // Streams cannot sit in an object stream: such text is junk, and an
        // object stream nested in another is never expanded.
        if (text.compare(0, 2, "<<") == 0)
            if (const auto inner = ParseDictionary(text, 0, limits.maxNesting))
                if (IsName(inner->Find("Type"), "ObjStm") || IsName(inner->Find("Type"), "XRef")) continue;
        out.push_back({pair.number, text});
    }
}

std::vector<ClassicObject> FindClassicObjects(std::string_view file, const InputLimits& limits)
{
    // Every header first, so that each object can be read up to the next.
    struct Header {
        std::size_t begin;
        ObjectHeader header;
    };
    std::vector<Header> headers;
    for (std::size_t obj = FindBytes(file, "obj"); obj != npos; obj = FindBytes(file, "obj", obj + 3)) {
        if (obj + 3 < file.size() && IsRegular(static_cast<unsigned char>(file[obj + 3]))) continue;
        const std::size_t begin = HeaderStart(file, obj);
        if (begin == npos) continue;
        const auto header = ReadObjectHeader(file, begin);
        if (header && header->body == obj + 3) headers.push_back({begin, *header});
    }

    std::vector<ClassicObject> objects;
    EndstreamFinder endstream(file);
    std::uint64_t end = 0;
    for (std::size_t k = 0; k < headers.size(); ++k) {
        // A header inside the object before it (in its stream data) is not one.
        if (headers[k].begin < end) continue;
        const std::size_t limit = k + 1 < headers.size() ? headers[k + 1].begin : file.size();
        objects.push_back(ReadClassicObject(file, headers[k].begin, headers[k].header, limit, endstream, limits));
        end = objects.back().end;
    }
    return objects;
}

InputPlan PlanInput(std::string_view file, const InputLimits& limits)
{
    InputPlan plan;
    // Most files have neither kind of stream: they pass untouched after two
    // quick searches.
    if (!MayHaveStreams(file)) return plan;

    const std::vector<ClassicObject> objects = FindClassicObjects(file, limits);
    std::vector<std::size_t> containers, xrefStreams;
    std::vector<Dictionary> dicts(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const ClassicObject& object = objects[i];
        if (!object.isStream) continue;
        auto dict = ParseDictionary(file, static_cast<std::size_t>(object.dictBegin), limits.maxNesting);
        if (!dict) continue;
        const auto type = dict->Find("Type");
        if (IsName(type, "ObjStm")) containers.push_back(i);
        else if (IsName(type, "XRef")) xrefStreams.push_back(i);
        else continue;
        dicts[i] = std::move(*dict);
    }
    if (containers.empty() && xrefStreams.empty()) return plan;
    plan.active = true;
    plan.objectStreams = containers.size();

    // Classic trailers, for whether one names a catalog and for /Encrypt.
    // Only the last few count, each read within a short window: a trailer
    // dictionary is small, and a file full of "trailer" words must not cost
    // a pass over the file per word.
    constexpr std::size_t kTrailerWindow = 1 << 16;
    constexpr std::size_t kTrailersRead = 64;
    bool classicRoot = false;
    std::vector<std::size_t> trailers;
    for (std::size_t at = FindBytes(file, "trailer"); at != npos; at = FindBytes(file, "trailer", at + 7)) {
        trailers.push_back(at);
        if (trailers.size() > 2 * kTrailersRead) trailers.erase(trailers.begin(), trailers.begin() + kTrailersRead);
    }
    const std::size_t firstRead = trailers.size() > kTrailersRead ? trailers.size() - kTrailersRead : 0;
    for (std::size_t t = firstRead; t < trailers.size(); ++t) {
        const std::string_view window = file.substr(0, std::min(file.size(), trailers[t] + 7 + kTrailerWindow));
        const std::size_t d = SkipWhite(window, trailers[t] + 7);
        if (const auto dict = ParseDictionary(window, d, limits.maxNesting)) {
            if (dict->Find("Root")) classicRoot = true;
            if (dict->Find("Encrypt")) plan.encrypted = true;
        }
    }
    for (const std::size_t i : xrefStreams)
        if (dicts[i].Find("Encrypt")) plan.encrypted = true;

    // Room for what is added: a bound on decompression bombs, and the
    // engines' 32-bit addressing.
    const std::uint64_t size = file.size();
    std::uint64_t budget = size > limits.maxTotalBytes ? 0 : limits.maxTotalBytes - size;
    if (size != 0 && limits.maxExpansionRatio <= budget / size) budget = limits.maxExpansionRatio * size;
    std::uint64_t used = 0;

    // Decode the object streams (their objects point into `decoded`).
    std::deque<std::string> decoded;  // stable: the objects' texts point into it
    std::vector<Compressed> compressed;
    std::vector<std::uint64_t> compressedPosition;  // the container's place, per compressed object
    std::vector<std::uint32_t> compressedOrder;
    if (plan.encrypted && !containers.empty()) {
        plan.notes.push_back("the file is encrypted: its " + std::to_string(containers.size()) +
                             " object streams are left as they are");
    } else {
        for (const std::size_t i : containers) {
            const ClassicObject& container = objects[i];
            if (used >= budget) {
                plan.notes.push_back(Describe(container) + " skipped: the objects expanded so far reach the bound of " +
                                     std::to_string(limits.maxExpansionRatio) + " times the file's size");
                continue;
            }
            const std::string_view data = file.substr(static_cast<std::size_t>(container.dataBegin),
                                                      static_cast<std::size_t>(container.dataEnd - container.dataBegin));
            DecodeResult result = DecodeStream(dicts[i], data, budget - used);
            if (!result.problem.empty())
                plan.notes.push_back(Describe(container) + (result.bytes.empty() ? " skipped: " : " read in part: ") +
                                     result.problem);
            if (result.bytes.empty()) continue;
            used += result.bytes.size();
            decoded.push_back(std::move(result.bytes));
            const std::size_t before = compressed.size();
            ReadObjectStream(container.number, container.generation, dicts[i], decoded.back(), result.complete, limits, compressed, plan.notes);
            for (std::size_t k = before; k < compressed.size(); ++k) {
                compressedPosition.push_back(container.begin);
                compressedOrder.push_back(static_cast<std::uint32_t>(k - before + 1));
            }
        }
    }

    // Settle duplicates: the latest definition of each number wins.
    std::unordered_map<std::int64_t, Definition> newest;
    newest.reserve(objects.size() + compressed.size());
    std::vector<bool> isContainerOrXref(objects.size(), false);
    for (const std::size_t i : containers) isContainerOrXref[i] = true;
    for (const std::size_t i : xrefStreams) isContainerOrXref[i] = true;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (isContainerOrXref[i] || objects[i].generation != 0) continue;
        const Definition d{objects[i].begin, 0, true, i};
        auto [it, added] = newest.try_emplace(objects[i].number, d);
        if (!added && Newer(d, it->second)) it->second = d;
    }
    for (std::size_t k = 0; k < compressed.size(); ++k) {
        const Definition d{compressedPosition[k], compressedOrder[k], false, k};
        auto [it, added] = newest.try_emplace(compressed[k].number, d);
        if (!added && Newer(d, it->second)) it->second = d;
    }

    // Hidden: containers (unless left as they are), cross-reference streams,
    // and classic definitions that lost.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        bool hide = false;
        if (isContainerOrXref[i]) {
            hide = !(plan.encrypted && std::find(containers.begin(), containers.end(), i) != containers.end());
        } else if (objects[i].generation == 0) {
            const Definition& winner = newest.at(objects[i].number);
            if (!(winner.classic && winner.index == i)) {
                hide = true;
                ++plan.replacedObjects;
            }
        }
        if (hide) plan.hidden.push_back({objects[i].begin, objects[i].end});
    }

    // The winning compressed objects, in file order, as classic objects.
    std::string& out = plan.appended;
    out = "\n";
    bool full = false;
    for (std::size_t k = 0; k < compressed.size(); ++k) {
        const Definition& winner = newest.at(compressed[k].number);
        if (winner.classic || winner.index != k) {
            ++plan.replacedObjects;
            continue;
        }
        const std::size_t need = compressed[k].text.size() + 32;
        if (out.size() + need > budget) {
            full = true;
            continue;
        }
        out += std::to_string(compressed[k].number);
        out += " 0 obj\n";
        out += compressed[k].text;
        out += "\nendobj\n";
        ++plan.expandedObjects;
    }
    if (full)
        plan.notes.push_back("some objects of object streams were left out: they would pass the bound of " +
                             std::to_string(limits.maxExpansionRatio) + " times the file's size");

    // A trailer from the newest cross-reference stream, when no classic one
    // names the catalog.
    if (!classicRoot && !xrefStreams.empty()) {
        std::string trailer = "trailer\n<<\n";
        bool root = false;
        for (const char* key : {"Root", "Info", "ID", "Encrypt"}) {
            for (auto it = xrefStreams.rbegin(); it != xrefStreams.rend(); ++it) {
                if (const auto value = dicts[*it].Find(key)) {
                    trailer += '/';
                    trailer += key;
                    trailer += ' ';
                    trailer += *value;
                    trailer += '\n';
                    if (std::string_view(key) == "Root") root = true;
                    break;
                }
            }
        }
        trailer += ">>\n%%EOF\n";
        if (root && out.size() + trailer.size() <= budget) {
            out += trailer;
            plan.trailerAdded = true;
        }
    }
    if (out.size() == 1) out.clear();
    return plan;
}

void ApplyPlan(char* data, std::uint64_t fileLength, const InputPlan& plan)
{
    if (!plan.active) return;
    for (const ByteRange& range : plan.hidden) {
        if (range.begin >= fileLength) continue;
        const std::uint64_t end = std::min(range.end, fileLength);
        std::memset(data + range.begin, ' ', static_cast<std::size_t>(end - range.begin));
    }
    if (!plan.appended.empty()) std::memcpy(data + fileLength, plan.appended.data(), plan.appended.size());
}

}  // namespace kavero::input
