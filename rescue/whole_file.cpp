// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/whole_file.h"

#include "rescue/output_index.h"

#include "engine_input/input_limits.h"
#include "engine_input/pdf_syntax.h"
#include "engine_input/stream_decode.h"
#include "platform/native_path.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <vector>

namespace kavero::rescue {

namespace {

constexpr std::size_t kNone = std::string_view::npos;
// Numbers past what readers hold name no object of a file we wrote or read:
// a table may list numbers below this.
constexpr std::uint64_t kMaxNumber = static_cast<std::uint64_t>(input::kMaxReadableObjectNumber) + 1;

// Digits at [begin, end) as a number; nothing for none or too many.
std::optional<std::uint64_t> Digits(std::string_view text, std::size_t begin, std::size_t end)
{
    if (begin >= end || end - begin > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return value;
}

// Byte classes for the reference pass, which looks at every byte of the
// output's objects: one table look-up instead of a chain of compares.
enum : unsigned char { kWhite = 1, kDigit = 2, kRegular = 4 };
constexpr std::array<unsigned char, 256> kClass = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        if (input::IsWhite(byte)) table[byte] = kWhite;
        else if (!input::IsDelimiter(byte)) table[byte] = kRegular;
        if (byte >= '0' && byte <= '9') table[byte] |= kDigit;
    }
    return table;
}();

// The output's objects in use: a flag per number for the references, and
// where each section of entries begins, to read the few offsets needed.
struct InUse {
    struct Section {
        std::uint64_t first, count;
        std::size_t at;  // its first entry
    };
    std::vector<bool> flag;
    std::vector<Section> sections;

    bool Holds(std::uint64_t number) const { return number < flag.size() && flag[number]; }
    // The offset the table gives `number`, 0 for none (a later section of
    // the same number overrides, as readers take it).
    std::uint64_t Offset(std::string_view output, std::uint64_t number) const
    {
        if (!Holds(number)) return 0;
        for (auto it = sections.rbegin(); it != sections.rend(); ++it)
            if (number >= it->first && number - it->first < it->count)
                return Digits(output, it->at + (number - it->first) * 20, it->at + (number - it->first) * 20 + 10)
                    .value_or(0);
        return 0;
    }
};

// The engines' own table at `at`, read for speed as they write it: entries
// of exactly 20 bytes. False for any other layout (the whole rescue then
// reads it with the tolerant reader). `trailerAt` gets its "trailer". Only
// an entry's kind is read here; the offsets of the two objects looked at
// are read when needed, and those objects' headers are checked then.
bool ReadEngineTable(std::string_view output, std::size_t at, InUse& inUse, std::size_t& trailerAt)
{
    std::size_t p = at + 4;
    while (true) {
        p = input::SkipWhite(output, p);
        if (output.substr(p, 7) == "trailer") break;
        const auto first = ReadUnsigned(output, p);
        const auto count = ReadUnsigned(output, p);
        if (!first || !count || *count > output.size() / 20 || *first + *count > kMaxNumber) return false;
        p = input::SkipWhite(output, p);
        if (output.size() - p < *count * 20) return false;
        if (inUse.flag.size() < *first + *count) inUse.flag.resize(*first + *count, false);
        inUse.sections.push_back({*first, *count, p});
        const char* entry = output.data() + p;
        for (std::uint64_t i = 0; i < *count; ++i, entry += 20) {
            if (entry[10] != ' ' || entry[16] != ' ') return false;
            if (entry[17] == 'n') inUse.flag[*first + i] = true;
            else if (entry[17] != 'f') return false;
        }
        p += static_cast<std::size_t>(*count) * 20;
    }
    trailerAt = p;
    return true;
}

// Every "N G R" in [begin, end) of `text` names an object in use. Texts
// that only look like references (in strings, comments, stream data) may
// fail this too: that costs the whole rescue's time, not a lost object.
// Unless `text` starts at its file's start, a reference whose digits or
// white space reach its first byte may go on before it, and fails the check
// for the same reason.
bool EveryReferenceHeld(std::string_view output, std::size_t begin, std::size_t end, const InUse& inUse,
                        bool atFileStart)
{
    const auto* text = reinterpret_cast<const unsigned char*>(output.data());
    const auto is = [&](std::size_t i, unsigned char kind) { return (kClass[text[i]] & kind) != 0; };
    std::size_t i = begin;
    while (i < end) {
        const void* hit = std::memchr(text + i, 'R', end - i);
        if (!hit) break;
        const std::size_t r = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - text);
        i = r + 1;
        if (r < 4 || !is(r - 1, kWhite) || (r + 1 < output.size() && is(r + 1, kRegular))) continue;
        // The generation, white space, the number, and no word before it.
        // A walk back that reaches the window's first byte may have more
        // before it: only the file's start ends a reference.
        const auto edge = [atFileStart](std::size_t at) { return at == 0 && !atFileStart; };
        std::size_t g = r - 1;
        while (g > 0 && is(g, kWhite)) --g;
        if (edge(g)) return false;
        if (!is(g, kDigit)) continue;
        while (g > 0 && is(g, kDigit)) --g;
        if (edge(g)) return false;
        if (!is(g, kWhite)) continue;
        std::size_t n = g;
        while (n > 0 && is(n, kWhite)) --n;
        if (edge(n)) return false;
        if (!is(n, kDigit)) continue;
        std::uint64_t number = 0, scale = 1;
        int digits = 0;
        for (;; --n) {
            if (++digits > 10) return false;
            number += static_cast<std::uint64_t>(text[n] - '0') * scale;
            scale *= 10;
            if (n == 0 || !is(n - 1, kDigit)) break;
        }
        if (edge(n)) return false;
        // A word or a decimal point (both regular) before the digits: not a
        // reference.
        if (n > 0 && is(n - 1, kRegular)) continue;
        if (!inUse.Holds(number)) return false;
    }
    return true;
}

// A stop asked for, looked at every few thousand entries; a stopped check
// says the file may have lost something, which only costs time.
bool Stopped(const std::atomic<int>* running, std::size_t entry)
{
    return running && entry % 4096 == 0 && running->load() != 1;
}

// Whether the object at `offset` of the source has the header of `number`.
bool HeaderAt(std::string_view source, std::uint64_t offset, std::uint64_t number)
{
    if (offset >= source.size()) return false;
    const std::optional<input::ObjectHeader> header = input::ReadObjectHeader(source, offset);
    return header && static_cast<std::uint64_t>(header->number) == number;
}

// A cross-reference stream's entries of type 1 name objects where they are.
bool XrefStreamHolds(std::string_view source, std::uint64_t offset, std::optional<std::int64_t>& prev,
                     const std::atomic<int>* running)
{
    const std::optional<input::ObjectHeader> header = input::ReadObjectHeader(source, offset);
    if (!header) return false;
    const std::size_t at = input::SkipWhite(source, header->body);
    const std::optional<input::Dictionary> dict = input::ParseDictionary(source, at, 64);
    if (!dict || !input::IsName(dict->Find("Type"), "XRef")) return false;
    std::size_t s = input::SkipWhite(source, dict->end);
    if (source.substr(s, 6) != "stream") return false;
    s += 6;
    if (s < source.size() && source[s] == '\r') ++s;
    if (s < source.size() && source[s] == '\n') ++s;
    const auto length = input::ReadInteger(dict->Find("Length").value_or(""));
    if (!length || *length < 0 || static_cast<std::uint64_t>(*length) > source.size() - s) return false;
    const input::DecodeResult data =
        input::DecodeStream(*dict, source.substr(s, static_cast<std::size_t>(*length)), 64u << 20);
    if (!data.complete) return false;
    // /W [a b c]: field widths; /Index [first count ...], else [0 /Size].
    std::vector<std::int64_t> w, index;
    const auto integers = [](std::string_view value, std::vector<std::int64_t>& out) {
        std::size_t p = 0;
        while (p < value.size()) {
            while (p < value.size() && (value[p] < '0' || value[p] > '9')) ++p;
            std::size_t e = p;
            while (e < value.size() && value[e] >= '0' && value[e] <= '9') ++e;
            if (e > p) out.push_back(static_cast<std::int64_t>(Digits(value, p, e).value_or(0)));
            p = e;
        }
    };
    integers(dict->Find("W").value_or(""), w);
    integers(dict->Find("Index").value_or(""), index);
    if (index.empty()) index = {0, input::ReadInteger(dict->Find("Size").value_or("")).value_or(0)};
    if (w.size() != 3 || index.size() % 2 != 0) return false;
    const std::size_t width = static_cast<std::size_t>(w[0] + w[1] + w[2]);
    if (width == 0 || w[0] > 4 || w[1] > 8 || w[2] > 8) return false;
    const auto field = [&](std::size_t at, std::int64_t n) {
        std::uint64_t v = 0;
        for (std::int64_t k = 0; k < n; ++k) v = v << 8 | static_cast<unsigned char>(data.bytes[at + static_cast<std::size_t>(k)]);
        return v;
    };
    std::size_t row = 0;
    for (std::size_t k = 0; k < index.size(); k += 2) {
        for (std::int64_t i = 0; i < index[k + 1]; ++i, ++row) {
            if ((row + 1) * width > data.bytes.size() || Stopped(running, row)) return false;
            const std::size_t at = row * width;
            const std::uint64_t type = w[0] == 0 ? 1 : field(at, w[0]);
            if (type == 1 && !HeaderAt(source, field(at + static_cast<std::size_t>(w[0]), w[1]),
                                       static_cast<std::uint64_t>(index[k] + i)))
                return false;
        }
    }
    prev = input::ReadInteger(dict->Find("Prev").value_or(""));
    return true;
}

// Whether the source's own cross-reference data holds: every section from
// the last startxref down its /Prev chain reads, and every object it lists
// in use begins where it says. A cut, or bytes lost in the middle, break it.
bool SourceTableHolds(std::string_view source, const std::atomic<int>* running)
{
    std::optional<std::uint64_t> offset = StartXref(source);
    if (!offset) return false;
    std::vector<TableEntry> entries;
    for (int sections = 0; offset; ++sections) {
        if (sections == 64 || *offset >= source.size()) return false;
        std::optional<std::int64_t> prev;
        if (source.substr(*offset, 4) == "xref") {
            const std::optional<std::size_t> end = ReadClassicTable(source, *offset, kMaxNumber, entries);
            if (!end || source.substr(*end, 7) != "trailer") return false;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const TableEntry& e = entries[i];
                if (Stopped(running, i) || (e.inUse && e.offset != 0 && !HeaderAt(source, e.offset, e.number)))
                    return false;
            }
            const std::optional<input::Dictionary> trailer =
                input::ParseDictionary(source, input::SkipWhite(source, *end + 7), 64);
            if (!trailer) return false;
            prev = input::ReadInteger(trailer->Find("Prev").value_or(""));
            // A hybrid file's stream of compressed objects.
            if (const auto stm = input::ReadInteger(trailer->Find("XRefStm").value_or(""))) {
                std::optional<std::int64_t> ignored;
                if (*stm < 0 || !XrefStreamHolds(source, static_cast<std::uint64_t>(*stm), ignored, running)) return false;
            }
        } else if (!XrefStreamHolds(source, *offset, prev, running)) {
            return false;
        }
        if (prev && *prev < 0) return false;
        offset = prev ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*prev)) : std::nullopt;
    }
    return true;
}

// Bytes of the output by range: a view of bytes in memory, or a file read
// through one buffer (a view into it lasts until the next read).
class OutputBytes {
public:
    explicit OutputBytes(std::string_view bytes) : m_bytes(bytes), m_size(bytes.size()) {}
    explicit OutputBytes(const std::filesystem::path& path)
    {
        m_file = OpenStdioFile(path, "rb");
        if (!m_file) return;
        std::setvbuf(m_file, nullptr, _IONBF, 0);  // read straight into ours
        std::error_code ec;
        m_size = std::filesystem::file_size(path, ec);
        if (ec) Close();
    }
    ~OutputBytes() { Close(); }
    OutputBytes(const OutputBytes&) = delete;
    OutputBytes& operator=(const OutputBytes&) = delete;

    bool Readable() const { return m_file || m_bytes.data(); }
    std::uint64_t Size() const { return m_size; }
    // [offset, offset + length), fewer at the end or when a read fails.
    std::string_view Read(std::uint64_t offset, std::size_t length, std::string& buffer)
    {
        if (offset >= m_size) return {};
        length = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_size - offset));
        if (!m_file) return m_bytes.substr(static_cast<std::size_t>(offset), length);
        if (buffer.size() < length) buffer.resize(length);
        const bool placed = SeekStdioFile(m_file, offset);
        const std::size_t got = placed ? std::fread(buffer.data(), 1, length, m_file) : 0;
        return std::string_view(buffer.data(), got);
    }

private:
    void Close()
    {
        if (m_file) std::fclose(m_file);
        m_file = nullptr;
    }

    std::string_view m_bytes;
    std::FILE* m_file = nullptr;
    std::uint64_t m_size = 0;
};

// Every reference in [0, end) of the output is held, a window at a time.
// Each window starts a little before its part, so that a reference across
// the seam reads whole, and ends one byte after it, for the byte after "R".
bool EveryReferenceHeld(OutputBytes& output, std::uint64_t end, const InUse& inUse, std::size_t window,
                        std::string& buffer)
{
    constexpr std::size_t kBefore = 64;
    for (std::uint64_t part = 0; part < end; part += window) {
        const std::uint64_t from = part >= kBefore ? part - kBefore : 0;
        const std::uint64_t upto = std::min<std::uint64_t>(end, part + window);
        const std::string_view text = output.Read(from, static_cast<std::size_t>(upto - from + 1), buffer);
        if (text.size() < upto - from) return false;  // the file changed
        if (!EveryReferenceHeld(text, static_cast<std::size_t>(part - from), static_cast<std::size_t>(upto - from),
                                inUse, from == 0))
            return false;
    }
    return true;
}

// The dictionary of the output's object at `offset`, if it holds one with
// that number.
std::optional<input::Dictionary> DictAt(OutputBytes& output, std::uint64_t offset, std::uint64_t number,
                                        std::string& buffer)
{
    if (offset == 0) return std::nullopt;
    const std::string_view text = output.Read(offset, 64u << 10, buffer);
    const std::optional<input::ObjectHeader> header = input::ReadObjectHeader(text, 0);
    if (!header || static_cast<std::uint64_t>(header->number) != number) return std::nullopt;
    return input::ParseDictionary(text, input::SkipWhite(text, header->body), 64);
}

// The output's half of the quick answer.
std::optional<int> PagesOfAWholeOutput(OutputBytes& output, std::size_t window)
{
    if (!output.Readable()) return std::nullopt;
    window = std::max<std::size_t>(window, 1);
    std::string buffer, tableBuffer;
    const std::uint64_t size = output.Size();
    const std::optional<std::uint64_t> xref = StartXref(output.Read(size > 1024 ? size - 1024 : 0, 1024, buffer));
    if (!xref || *xref >= size) return std::nullopt;
    // The engine's table and trailer end its file.
    const std::string_view table = output.Read(*xref, static_cast<std::size_t>(size - *xref), tableBuffer);
    if (table.size() != size - *xref || table.substr(0, 4) != "xref") return std::nullopt;
    InUse inUse;
    std::size_t trailerAt = 0;
    if (!ReadEngineTable(table, 0, inUse, trailerAt)) return std::nullopt;
    const std::optional<input::Dictionary> trailer =
        input::ParseDictionary(table, input::SkipWhite(table, trailerAt + 7), 64);
    if (!trailer) return std::nullopt;
    // The objects', and the trailer's (/Root, /Info).
    if (!EveryReferenceHeld(output, *xref, inUse, window, buffer) ||
        !EveryReferenceHeld(table, trailerAt, table.size(), inUse, false))
        return std::nullopt;

    const auto root = input::ReadReference(trailer->Find("Root").value_or(""));
    if (!root || *root <= 0) return std::nullopt;
    const auto catalog = DictAt(output, inUse.Offset(table, static_cast<std::uint64_t>(*root)), *root, buffer);
    const auto pages = catalog ? input::ReadReference(catalog->Find("Pages").value_or("")) : std::nullopt;
    if (!pages || *pages <= 0) return std::nullopt;
    const auto node = DictAt(output, inUse.Offset(table, static_cast<std::uint64_t>(*pages)), *pages, buffer);
    const auto count = node ? input::ReadInteger(node->Find("Count").value_or("")) : std::nullopt;
    if (!count || *count <= 0 || *count > 100000000) return std::nullopt;
    return static_cast<int>(*count);
}

}  // namespace

bool SourceLostNothing(std::string_view source, const std::atomic<int>* running)
{
    const std::size_t tail = source.size() > 1024 ? source.size() - 1024 : 0;
    return source.substr(tail).find("%%EOF") != kNone && SourceTableHolds(source, running);
}

std::optional<int> PagesOfAWholeFile(std::string_view output, std::string_view source,
                                     std::optional<bool> sourceLostNothing)
{
    // (The source is read only when its verdict is not known yet.)
    if (!(sourceLostNothing ? *sourceLostNothing : SourceLostNothing(source))) return std::nullopt;
    OutputBytes bytes(output);
    return PagesOfAWholeOutput(bytes, std::size_t{1} << 20);
}

std::optional<int> PagesOfAWholeOutput(const std::filesystem::path& output, std::size_t window)
{
    try {
        OutputBytes file(output);
        return PagesOfAWholeOutput(file, window);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace kavero::rescue
