// SPDX-License-Identifier: AGPL-3.0-or-later
// RepairPdfFile: flattening the page tree and writing the repaired file.
//
// The page tree is not repaired but flattened: every page-tree node is
// dropped, the smallest-numbered node's number becomes one new root that lists
// every recognised page in file order, and the pages' /Parent and the
// catalog's /Pages references are patched in place to name that root.

#include "engine_scan/scan_engine.h"

#include "engine_input/catalog_entries.h"
#include "engine_input/find_bytes.h"
#include "engine_input/input_limits.h"
#include "engine_input/page_attributes.h"
#include "engine_input/pdf_syntax.h"
#include "engine_input/stream_length.h"
#include "engine_scan/scan_text.h"
#include "platform/crt.h"
#include "platform/native_path.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <iterator>
#include <system_error>

namespace kavero {

namespace {

constexpr std::string_view kHeader("%PDF-1.4\r\n%\xB5\xB5\xB5\xB5\r\n", 17);

std::string_view Sub(std::string_view text, std::size_t at, std::size_t count = std::string_view::npos)
{
    return at >= text.size() ? std::string_view() : text.substr(at, count);
}

// Whether the first "endstream" of the entry stands at an index above 0.
// Searched from the end: the keyword normally closes the entry, and any
// occurrence means a first one exists unless the entry begins with it.
bool HasEndstream(std::string_view bytes)
{
    constexpr std::string_view kEndstream("endstream");
    if (bytes.substr(0, kEndstream.size()) == kEndstream) return false;
    return input::RFindBytes(bytes, kEndstream) != std::string_view::npos;
}

}  // namespace

void COrvelAdvanceModeRecCls::SetRootStrings()
{
    const auto root = static_cast<std::int32_t>(m_nRootPagesNumber);
    m_strPagesNumber = FormatInt(root);
    m_strParentRef = "/Parent " + m_strPagesNumber + " 0 R        ";
}

void COrvelAdvanceModeRecCls::Overwrite(TableRow& row, std::size_t at, std::size_t oldLength,
                                        std::string_view replacement)
{
    if (replacement.size() <= oldLength && !row.grown) {
        // In place: the entry keeps its offset and length. (The copy of the
        // page written to is no more memory than the file's page it
        // replaces; a copy of the entry would be.)
        std::memcpy(m_pData.get() + row.entry.offset + at, replacement.data(), replacement.size());
        row.patched = true;
        return;
    }
    // A longer reference than the bytes it replaces: the entry grows, so it
    // moves out of the loaded data into a buffer of its own.
    if (!row.grown) row.grown = std::make_unique<std::string>(EntryBytes(row));
    row.textLength = kUnknownLength;
    std::string& bytes = *row.grown;
    if (replacement.size() <= oldLength)
        bytes.replace(at, replacement.size(), replacement);
    else
        bytes.replace(at, oldLength, replacement);
}

std::uint8_t COrvelAdvanceModeRecCls::ClassifyText(std::string_view text)
{
    // Every pattern but one starts with "Type": one walk over the
    // occurrences of "Type" finds the first occurrence of each.
    static constexpr std::string_view kAfterType[] = {" /Pages", "/Pages", "/Page", " /Page", "\t/Page", " /Catalog",
                                                      "/Catalog"};
    constexpr std::size_t kCount = std::size(kAfterType);
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t first[kCount];
    std::fill(std::begin(first), std::end(first), npos);
    std::size_t left = kCount;
    for (std::size_t k = FindBytes(text, "Type"); k != npos && left > 0; k = FindBytes(text, "Type", k + 1)) {
        const std::string_view rest = text.substr(k + 4);
        for (std::size_t i = 0; i < kCount; ++i) {
            if (first[i] == npos && rest.substr(0, kAfterType[i].size()) == kAfterType[i]) {
                first[i] = k;
                --left;
            }
        }
    }
    auto found = [&](std::size_t i) { return first[i] != npos && first[i] > 0; };
    auto present = [&](std::size_t i) { return first[i] != npos; };
    std::uint8_t kinds = kKnown;
    if (found(0) || found(1)) kinds |= kNode;
    if (present(0) || present(1)) kinds |= kNodeNamed;
    if (found(2) || found(3)) kinds |= kPage;
    if (found(2) || found(4)) kinds |= kPageTab;
    if (found(5) || found(6)) kinds |= kCatalog;
    if (Found(text, "ExtGState<<")) kinds |= kGraphicsStates;
    return kinds;
}

std::uint8_t COrvelAdvanceModeRecCls::Kinds(const TableRow& row) const
{
    // A patched entry's text may answer differently: asked again.
    if (row.grown || row.patched) return ClassifyText(EntryText(row));
    if (!(row.kinds & kKnown)) row.kinds = ClassifyText(EntryText(row));
    return row.kinds;
}

void COrvelAdvanceModeRecCls::ClassifyRows()
{
    // Every entry's text is searched before the repair reads it, in two
    // halves at once on large files. The rows' caches are written by one
    // thread each; a stop leaves the rest to be found as the repair goes.
    constexpr std::size_t kSplitAbove = 1u << 15;
    auto classify = [this](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if ((i & 4095) == 0 && !Running()) return;
            Kinds(m_mapObjects[i]);
        }
    };
    const std::size_t n = m_mapObjects.size();
    if (n > kSplitAbove) {
        try {
            auto second = std::async(std::launch::async, classify, n / 2, n);
            classify(0, n / 2);
            second.get();
            return;
        } catch (const std::system_error&) {
            // No thread to be had: the repair finds them as it goes.
        }
    }
}

bool COrvelAdvanceModeRecCls::CollectPageTreeNodes()
{
    bool nodeSetRoot = false;
    for (TableRow& row : m_mapObjects) {
        if (!Running()) break;
        if (row.removed) continue;
        const std::uint8_t kinds = Kinds(row);
        if (!(kinds & (kNode | kGraphicsStates))) continue;
        const std::string_view text = EntryText(row);

        if (kinds & kNode) {
            m_vecRemoveKeys.push_back(row.key);
            if (row.entry.number < m_nRootPagesNumber) {
                m_nRootPagesNumber = row.entry.number;
                nodeSetRoot = true;
                SetRootStrings();
            }
        }

        if (kinds & kGraphicsStates) {
            const std::size_t gs = FindBytes(text, "ExtGState<<");
            std::string_view rest = text.substr(gs + 11);
            const std::size_t close = FindBytes(rest, ">>");
            if (close != std::string_view::npos) rest = rest.substr(0, close);
            for (;;) {
                const std::size_t k = FindBytes(rest, "GS");
                if (k == std::string_view::npos || k == 0) break;
                // The name's suffix is skipped whole ("GS1", "GS13"): a
                // second digit taken for the number named another object. A
                // dictionary whose text ends in the name ends here.
                std::size_t value = k + 2;
                while (value < rest.size() && input::IsRegular(static_cast<unsigned char>(rest[value]))) ++value;
                if (value == k + 2 || value >= rest.size()) break;
                rest = rest.substr(value);
                // A number no reader holds names no object we may write.
                const int number = CrtAtoi(rest);
                if (number >= 0 && number <= input::kMaxReadableObjectNumber) m_setGsNumbers.insert(FormatInt(number));
            }
        }
    }
    return nodeSetRoot;
}

void COrvelAdvanceModeRecCls::RootFromParentRefs()
{
    for (TableRow& row : m_mapObjects) {
        if (!Running()) break;
        if (row.removed) continue;
        if (!(Kinds(row) & kPageTab)) continue;
        const std::string_view text = EntryText(row);
        const std::size_t parent = FindBytes(text, "/Parent");
        if (parent == std::string_view::npos) continue;
        const auto value = static_cast<std::uint32_t>(CrtAtoi(Sub(text, parent + 7, 10)));
        // A /Parent past the numbers readers hold cannot name the root.
        if (value < m_nRootPagesNumber && value <= input::kMaxReadableObjectNumber) m_nRootPagesNumber = value;
        SetRootStrings();
    }
    m_strRootNumber = FormatInt(static_cast<std::int32_t>(m_nMaxObjectNumber));
}

void COrvelAdvanceModeRecCls::PatchCatalog()
{
    for (TableRow& row : m_mapObjects) {
        if (!Running()) break;
        if (!m_bCatalogPending) continue;
        if (row.removed) continue;
        if (!(Kinds(row) & kCatalog)) continue;
        const std::string_view text = EntryText(row);

        const std::size_t blank = FindBytes(text, " ");
        m_nCatalogNumber = CrtAtoi(blank == std::string_view::npos ? std::string_view() : text.substr(0, blank));
        m_strRootNumber = FormatInt(m_nCatalogNumber);

        const std::string number = FormatInt(static_cast<std::int32_t>(m_nRootPagesNumber));
        const std::string reference = "Pages " + number + " 0 R        ";
        const std::size_t q = FindBytes(text, "Pages");
        if (q == std::string_view::npos) continue;
        const std::size_t r = FindBytes(Sub(text, q + 1, 20), "R");
        if (r == std::string_view::npos) continue;
        const std::size_t span = r + 2;
        const std::size_t exact = 6 + number.size() + 4;  // "Pages N 0 R"
        if (exact > span)
            Overwrite(row, q, span, std::string_view(reference).substr(0, exact));
        else
            Overwrite(row, q, span, std::string_view(reference).substr(0, std::min(span, reference.size())));
        m_bCatalogPending = 0;
    }
}

COrvelAdvanceModeRecCls::PageList COrvelAdvanceModeRecCls::CollectPages()
{
    PageList pages;
    std::unique_ptr<input::InheritedAttributes> inherit;
    if (!m_bInherited) {
        FindTreeOrder();
        inherit = std::make_unique<input::InheritedAttributes>(RowLookup());
    }
    // Kids in the order of the damaged file's tree; a page the tree does not
    // reach follows the page before it in the file.
    std::vector<std::pair<std::int64_t, std::string>> kids;
    std::int64_t place = -1;
    for (TableRow& row : m_mapObjects) {
        if (!Running()) break;
        if (row.removed) continue;
        const std::uint8_t kinds = Kinds(row);
        const bool page = (kinds & kPage) && !(kinds & kNodeNamed);
        if (!page) continue;
        std::string_view text = EntryText(row);
        // A page object that does not read as one page dictionary for
        // every reader ("<$ /Type /Page", a value where a key stands) is no
        // kid: a reader that meets it stops listing pages or skips it, and
        // the count would differ from reader to reader.
        if (!input::IsWholePageObject(text)) continue;
        if (inherit) {
            InheritPageAttributes(row, *inherit);
            text = EntryText(row);
        }

        ++pages.count;
        const std::size_t obj = FindBytes(text, "obj");
        std::string reference(obj == std::string_view::npos ? std::string_view() : text.substr(0, obj));
        reference += "R ";

        const std::size_t p = FindBytes(text, "/Parent");
        if (!m_strPagesNumber.empty() && p != std::string_view::npos) {
            std::size_t span = std::string_view::npos;
            if (const std::size_t s = FindBytes(Sub(text, p + 1, 20), "/"); s != std::string_view::npos) span = s + 1;
            // The last entry of its dictionary ("/Parent 42 0 R>>") has no
            // next key to end at: the reference ends it, or the page would
            // keep naming a node that is not written.
            if (span == std::string_view::npos) {
                const std::size_t value = input::SkipWhite(text, p + 7);
                const std::size_t end = input::ValueEnd(text, value, 1);
                if (end != input::npos && end > value && input::ReadReference(text.substr(value, end - value)))
                    span = end - p;
            }
            if (span != std::string_view::npos) {
                const std::size_t exact = 8 + m_strPagesNumber.size() + 4;  // "/Parent N 0 R"
                const std::string_view ref(m_strParentRef);
                Overwrite(row, p, span, exact > span ? ref.substr(0, exact) : ref.substr(0, span));
            }
        }
        if (const std::uint32_t at = m_mapTreePosition.Find(row.entry.number); at != NumberIndex::kAbsent) place = at;
        kids.emplace_back(place, std::move(reference));
    }
    std::stable_sort(kids.begin(), kids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& kid : kids) pages.kids += kid.second;
    if (Running()) m_bInherited = true;
    return pages;
}

void COrvelAdvanceModeRecCls::IndexRowsByNumber()
{
    if (!m_mapRowByNumber.Empty()) return;
    m_mapRowByNumber.Reserve(m_nMaxObjectNumber);
    for (std::size_t i = 0; i < m_mapObjects.size(); ++i)
        m_mapRowByNumber.Insert(m_mapObjects[i].entry.number, static_cast<std::uint32_t>(i));
}

void COrvelAdvanceModeRecCls::FindTreeOrder()
{
    // The walk starts at every page-tree node that names no parent, in file
    // order (the nodes the first pass found; none is removed yet).
    const input::ObjectLookup lookup = RowLookup();
    std::vector<std::int64_t> roots;
    for (const std::uint32_t key : m_vecRemoveKeys) {
        auto it = std::lower_bound(m_mapObjects.begin(), m_mapObjects.end(), key,
                                   [](const TableRow& row, std::uint32_t k) { return row.key < k; });
        if (it == m_mapObjects.end() || it->key != key) continue;
        const std::string_view text = EntryText(*it);
        if (const auto header = input::ReadObjectHeader(text)) {
            const auto dict = input::ParseDictionary(text, input::SkipWhite(text, header->body));
            if (dict && !dict->Find("Parent")) roots.push_back(it->entry.number);
        }
    }
    const std::vector<std::int64_t> order = input::PagesInTreeOrder(roots, lookup);
    m_mapTreePosition.Reserve(m_nMaxObjectNumber);
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] >= 0 && order[i] < 0xFFFFFFFFll)
            m_mapTreePosition.Insert(static_cast<std::uint32_t>(order[i]), static_cast<std::uint32_t>(i));
}

input::ObjectLookup COrvelAdvanceModeRecCls::RowLookup()
{
    // The tree is walked through the objects as the scan found them: the
    // first of each number, before any patch of this call touches a node
    // (nodes are never patched).
    IndexRowsByNumber();
    return [this](std::int64_t number) -> std::string_view {
        if (number < 0 || number > 0xFFFFFFFFll) return {};
        const std::uint32_t row = m_mapRowByNumber.Find(static_cast<std::uint32_t>(number));
        return row == NumberIndex::kAbsent ? std::string_view() : EntryText(m_mapObjects[row]);
    };
}

void COrvelAdvanceModeRecCls::InheritPageAttributes(TableRow& row, input::InheritedAttributes& inherit)
{
    auto mended = inherit.Apply(EntryBytes(row));
    if (!mended) return;
    row.grown = std::make_unique<std::string>(std::move(*mended));
    row.textLength = kUnknownLength;
}

void COrvelAdvanceModeRecCls::WrittenObjects::Reserve(std::uint32_t highest)
{
    m_dense.reserve(std::min<std::size_t>(std::size_t{highest} + 1, NumberIndex::kDenseLimit));
}

void COrvelAdvanceModeRecCls::WrittenObjects::Add(std::int64_t number, std::uint64_t offset, Rank rank)
{
    // Object 0 heads the free list and numbers past 32 bits come from
    // damaged headers: neither gets an entry.
    if (number <= 0 || number >= kTrailerNumber) return;
    Slot* slot;
    if (number < NumberIndex::kDenseLimit) {
        const auto index = static_cast<std::size_t>(number);
        NumberIndex::GrowToHold(m_dense, index, Slot{0});
        slot = &m_dense[index];
    } else {
        slot = &m_sparse[number];
    }
    if (*slot != 0 && RankOf(*slot) >= rank) return;
    if (*slot == 0) ++m_nCount;
    *slot = offset << 8 | static_cast<std::uint64_t>(rank + 1);
}

bool COrvelAdvanceModeRecCls::WrittenObjects::Has(std::int64_t number) const
{
    if (number <= 0) return false;
    if (number < NumberIndex::kDenseLimit)
        return static_cast<std::size_t>(number) < m_dense.size() && m_dense[static_cast<std::size_t>(number)] != 0;
    return m_sparse.count(number) != 0;
}

void COrvelAdvanceModeRecCls::WrittenObjects::Rewind()
{
    m_nDenseNext = 0;
    m_sparseNext = m_sparse.begin();
}

bool COrvelAdvanceModeRecCls::WrittenObjects::Next(input::XrefEntry& entry)
{
    // Dense numbers first: every sparse one is larger.
    while (m_nDenseNext < m_dense.size()) {
        const std::size_t n = m_nDenseNext++;
        if (m_dense[n] != 0) {
            entry = {static_cast<std::int64_t>(n), OffsetOf(m_dense[n]), true};
            return true;
        }
    }
    if (m_sparseNext == m_sparse.end()) return false;
    entry = {m_sparseNext->first, OffsetOf(m_sparseNext->second), true};
    ++m_sparseNext;
    return true;
}

void COrvelAdvanceModeRecCls::WriteEntry(const TableRow& row, WrittenObjects& written, bool closeStream)
{
    const std::string_view bytes = EntryBytes(row);
    // The table points at the header's first digit; an entry starts at the
    // start of its header line, which may begin with blanks.
    if (const auto header = input::ReadObjectHeader(bytes); header && header->number == row.entry.number) {
        std::size_t digit = 0;
        while (digit < bytes.size() && input::IsWhite(static_cast<unsigned char>(bytes[digit]))) ++digit;
        written.Add(row.entry.number, m_fileOutput.GetPosition() + digit, WrittenObjects::kCopied);
    }
    // A stream whose /Length its bytes contradict is written with the length
    // they state: readers trust it now that the table is sound.
    std::optional<std::string> mended;
    if (input::MayBeStream(bytes)) mended = input::MendStreamLength(bytes, LengthLookup());
    if (mended)
        m_fileOutput.Write(*mended);
    else if (CopyableFromSource(row))
        m_fileOutput.CopyFrom(m_fileSource, row.entry.offset, row.entry.length);
    else
        m_fileOutput.Write(bytes);
    // Close a stream that was cut short before its "endstream".
    const std::string_view copied = mended ? std::string_view(*mended) : bytes;
    if (closeStream && !HasEndstream(copied) && Found(copied, "stream")) m_fileOutput.Write("\r\nendstream\r\n");
    if (row.endobjMissing) m_fileOutput.Write("\r\nendobj\r\n");
}

input::LengthLookup COrvelAdvanceModeRecCls::LengthLookup()
{
    // An indirect /Length: the integer that object of the table holds.
    IndexRowsByNumber();
    return [this](std::int64_t number) -> std::optional<std::int64_t> {
        if (number <= 0 || number > input::kMaxReadableObjectNumber) return std::nullopt;
        const std::uint32_t index = m_mapRowByNumber.Find(static_cast<std::uint32_t>(number));
        if (index == NumberIndex::kAbsent) return -1;  // lost (cut off after its stream)
        const std::string_view text = EntryText(m_mapObjects[index]);
        const auto header = input::ReadObjectHeader(text);
        if (!header) return std::nullopt;
        const std::size_t value = input::SkipWhite(text, header->body);
        const std::size_t end = input::ValueEnd(text, value, 1);
        if (end == input::npos) return std::nullopt;
        return input::ReadInteger(text.substr(value, end - value));
    };
}

bool COrvelAdvanceModeRecCls::ReplaceableGraphicsState(std::int64_t number)
{
    IndexRowsByNumber();
    if (number <= 0 || number > input::kMaxReadableObjectNumber) return true;
    const std::uint32_t index = m_mapRowByNumber.Find(static_cast<std::uint32_t>(number));
    if (index == NumberIndex::kAbsent) return true;  // lost: the empty one stands in for it
    const TableRow& row = m_mapObjects[index];
    if (row.removed) return true;
    const std::string_view text = EntryText(row);
    const auto header = input::ReadObjectHeader(text);
    if (!header) return true;
    const auto dict = input::ParseDictionary(text, input::SkipWhite(text, header->body));
    return dict && text.substr(input::SkipWhite(text, dict->end), 6) != "stream";
}

std::string COrvelAdvanceModeRecCls::CatalogEntries(const std::string& node)
{
    // The source's catalog that the newest trailer names, else the last one
    // in the file, gives the entries worth keeping, each only when the
    // objects it refers to are written.
    IndexRowsByNumber();
    std::unordered_set<std::uint32_t> removing(m_vecRemoveKeys.begin(), m_vecRemoveKeys.end());
    const auto rowOf = [this](std::int64_t number) -> const TableRow* {
        if (number <= 0 || number > input::kMaxReadableObjectNumber) return nullptr;
        const std::uint32_t row = m_mapRowByNumber.Find(static_cast<std::uint32_t>(number));
        return row == NumberIndex::kAbsent ? nullptr : &m_mapObjects[row];
    };
    const auto written = [&](std::int64_t number) {
        if (number == CrtAtoi(node)) return true;
        const TableRow* row = rowOf(number);
        if (!row || row->removed || removing.count(row->key)) return false;
        const auto header = input::ReadObjectHeader(EntryBytes(*row));
        return header && header->number == number;
    };
    // Of several definitions of the catalog's number the newest counts, as
    // in the source's own table (the table written keeps the first).
    const auto newestCatalog = [this](std::int64_t number, std::string_view first) {
        for (auto it = m_vecLaterCatalogs.rbegin(); it != m_vecLaterCatalogs.rend(); ++it) {
            if (it->number != number) continue;
            const std::string_view text = UpToZero(std::string_view(m_pData.get() + it->offset, it->length));
            if (input::IsCatalogObject(text)) return text;
        }
        return first;
    };
    std::string_view catalog;
    if (!m_vecTrailers.empty()) {
        const ObjectEntry& newest = m_vecTrailers.back();
        if (const auto root = input::TrailerRoot(std::string_view(m_pData.get() + newest.offset, newest.length)))
            if (const TableRow* row = rowOf(*root); row && input::IsCatalogObject(EntryText(*row)))
                catalog = newestCatalog(*root, EntryText(*row));
    }
    if (catalog.empty()) {
        for (const TableRow& row : m_mapObjects)
            if ((Kinds(row) & kCatalog) && input::IsCatalogObject(EntryText(row)))
                catalog = newestCatalog(row.entry.number, EntryText(row));
    }
    return catalog.empty() ? std::string() : input::CarriedCatalogEntries(catalog, written);
}

void COrvelAdvanceModeRecCls::RemoveListedKeys()
{
    for (std::uint32_t key : m_vecRemoveKeys) {
        if (!Running()) break;
        auto it = std::lower_bound(m_mapObjects.begin(), m_mapObjects.end(), key,
                                   [](const TableRow& row, std::uint32_t k) { return row.key < k; });
        if (it != m_mapObjects.end() && it->key == key) it->removed = true;
    }
}

bool COrvelAdvanceModeRecCls::CopyableFromSource(const TableRow& row) const
{
    // Large entries whose bytes are still the file's own go from file to
    // file without passing through this process; small ones cost less
    // through the write buffer than a system call each.
    constexpr std::uint32_t kCopyThreshold = 1u << 16;
    if (!m_bCopyFromSource || row.grown || row.patched || row.entry.length < kCopyThreshold) return false;
    return m_input.FileBytes(row.entry.offset, std::uint64_t{row.entry.offset} + row.entry.length);
}

void COrvelAdvanceModeRecCls::WriteTrailerAndClose(const std::string& catalog, WrittenObjects& written)
{
    // A cross-reference table and trailer that describe the file written:
    // /Info and /Encrypt as the source's newest trailer names them, when that
    // object was written, and the source's /ID.
    std::string info, encrypt, id;
    const auto rowText = [this](std::int64_t number) -> std::string_view {
        if (number <= 0 || number > input::kMaxReadableObjectNumber) return {};
        const std::uint32_t row = m_mapRowByNumber.Find(static_cast<std::uint32_t>(number));
        return row == NumberIndex::kAbsent ? std::string_view() : EntryText(m_mapObjects[row]);
    };
    IndexRowsByNumber();
    for (auto it = m_vecTrailers.rbegin(); it != m_vecTrailers.rend(); ++it) {
        const auto entries = input::ReadTrailerEntries(std::string_view(m_pData.get() + it->offset, it->length));
        if (info.empty() && entries.info && written.Has(*entries.info)) info = FormatInt(*entries.info);
        // Only an encryption dictionary may be named: anything else makes
        // every reader ask for a password.
        if (encrypt.empty() && entries.encrypt && written.Has(*entries.encrypt) &&
            input::IsEncryptionDictionary(rowText(*entries.encrypt)))
            encrypt = FormatInt(*entries.encrypt);
        if (id.empty() && !entries.id.empty()) id = entries.id;
    }

    m_fileOutput.Write("\r\n");
    const std::uint64_t xref = m_fileOutput.GetPosition();
    std::int64_t highest = 0;
    input::WriteXrefTable(
        written, [this](std::string_view bytes) { m_fileOutput.Write(bytes); }, [] { return true; }, highest);
    std::string trailer = "trailer\r\n<</Size " + FormatInt(highest + 1) + "/Root " + catalog + " 0 R";
    if (!info.empty()) trailer += "/Info " + info + " 0 R";
    if (!encrypt.empty()) trailer += "/Encrypt " + encrypt + " 0 R";
    if (!id.empty()) trailer += "/ID" + id;
    trailer += " >>\r\nstartxref\r\n" + FormatInt(static_cast<std::int64_t>(xref)) + "\r\n%%EOF";
    m_fileOutput.Write(trailer);
    m_fileOutput.Close();  // throws when the data could not be written
    m_fileSource.Close();
    if (m_pData.FileChanged()) throw CFileException("the input file changed while it was read", 0);
}

bool COrvelAdvanceModeRecCls::OpenOutputAndSource(const std::filesystem::path& output,
                                                  const std::filesystem::path& source)
{
    // Creating the output truncates it: never when it is the source itself.
    if (SameFile(output, source)) return Fail("the output file is the input file");
    if (!m_fileOutput.Open(output, CFile::Mode::CreateWrite))
        return Fail("cannot create output '" + PathToUtf8(output) + "': " + m_fileOutput.LastErrorText());
    m_fileSource.CloseQuietly();
    // Nothing is read from the source again; opening it makes the operation
    // fail when the source has gone.
    if (!m_fileSource.Open(source, CFile::Mode::Read))
        return Fail("cannot open input '" + PathToUtf8(source) + "': " + m_fileSource.LastErrorText());
    m_bCopyFromSource = m_pData.SameSource(m_fileSource);
    return true;
}

bool COrvelAdvanceModeRecCls::RepairPdfFile(const std::filesystem::path& output, const std::filesystem::path& source)
{
    m_strLastError.clear();
    if (!Running()) return Fail("stopped");
    ++m_nMaxObjectNumber;
    try {
        if (!OpenOutputAndSource(output, source)) return false;
        ReleaseMarks();

        ClassifyRows();

        const bool nodeSetRoot = CollectPageTreeNodes();
        if (!Running()) return Fail("stopped");
        if (!nodeSetRoot) {
            RootFromParentRefs();
            if (!Running()) return Fail("stopped");
        }
        if (m_strPagesNumber.empty()) {
            // Neither a page-tree node nor a parent reference: the new root
            // node still needs a number of its own.
            m_nRootPagesNumber = ++m_nMaxObjectNumber;
            SetRootStrings();
        }
        PatchCatalog();
        const PageList pages = CollectPages();
        if (!Running()) return Fail("stopped");

        const std::string catalog =
            !m_strRootNumber.empty() ? m_strRootNumber : FormatInt(static_cast<std::int32_t>(m_nMaxObjectNumber));
        const std::string& node = m_strPagesNumber;
        const std::string count = FormatInt(pages.count);
        if (!Running()) return Fail("stopped");

        WrittenObjects written;
        written.Reserve(m_nMaxObjectNumber);
        try {
            m_fileOutput.Write(kHeader);
            written.Add(CrtAtoi(catalog), m_fileOutput.GetPosition(), WrittenObjects::kCatalog);
            m_fileOutput.Write(catalog + " 0 obj\r\n<</Type/Catalog/Pages " + node + " 0 R" + CatalogEntries(node) +
                               ">>\r\nendobj\r\n");
            written.Add(CrtAtoi(node), m_fileOutput.GetPosition(), WrittenObjects::kRootNode);
            m_fileOutput.Write(node + " 0 obj\r\n<</Type/Pages/Count " + count + "/Kids[ " + pages.kids +
                               "] >>\r\nendobj\r\n");
        } catch (const CFileException&) {
            // The new objects are lost, but the copy goes on: a later write
            // error still fails the whole operation.
        }

        RemoveListedKeys();
        if (!Running()) return Fail("stopped");

        for (const TableRow& row : m_mapObjects) {
            if (!Running()) break;
            if (row.removed) continue;
            WriteEntry(row, written, true);
        }

        m_fileOutput.Write("\r\n");
        for (const std::string& gs : m_setGsNumbers) {
            // Only a graphics state is emptied: a number, array or stream
            // of that number (a stream's length) is kept as copied.
            if (!ReplaceableGraphicsState(CrtAtoi(gs))) continue;
            written.Add(CrtAtoi(gs), m_fileOutput.GetPosition(), WrittenObjects::kReplacement);
            m_fileOutput.Write(gs);
            m_fileOutput.Write(" 0 obj \r\n << >> \r\n endobj\r\n");
        }
        m_setGsNumbers.clear();
        if (!Running()) return Fail("stopped");

        WriteTrailerAndClose(catalog, written);
        m_nPagesWritten = pages.count;
    } catch (const CFileException& e) {
        return Fail(e.what());
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory to write the repaired file");
    }
    return true;
}

}  // namespace kavero
