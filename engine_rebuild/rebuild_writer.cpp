// SPDX-License-Identifier: AGPL-3.0-or-later
// The rebuilt file: header, kept objects, new catalog, held-back objects,
// rebuilt nodes, placeholders, cross-reference table and trailer.
//
// Lines the writer composes end with CR alone, except the catalog's header
// line and the lines inside a placeholder, which end with LF. Every object
// is framed by line feeds (EmitObject).

#include "engine_rebuild/rebuild_engine.h"
#include "engine_input/catalog_entries.h"
#include "engine_input/xref_table.h"
#include "platform/crt.h"
#include "platform/native_path.h"

#include <algorithm>

namespace kavero {

int CPDFRebuildRecCls::WriteRebuiltFile(const std::filesystem::path& output)
{
    const auto abandon = [this](const char* reason) {
        Fail(Running() ? reason : "stopped");
        return 0;
    };
    if (!Running()) return abandon("stopped");
    if (!CreateOutput(output)) return 0;

    if (!ScanWithLook(output)) return 0;
    if (!Running()) return abandon("stopped");

    // Without a page to build a tree of, the run fails, unless an empty
    // tree was asked for.
    const auto noTree = [this](const char* reason) {
        if (!m_bEmptyTree) return false;
        if (m_strEmptyTree.empty()) m_strEmptyTree = reason;
        return true;
    };
    m_nTypedCount = static_cast<std::int32_t>(m_vecTyped.size());
    if (m_nTypedCount == 0 && !noTree("no page, page-tree node or catalog found"))
        return abandon("no page, page-tree node or catalog found");
    InheritPageAttributes();
    if (!Running()) return abandon("stopped");
    if (m_vecPageParents.empty() && !noTree("no page names a parent")) return abandon("no page names a parent");

    BuildPageTree();
    if (!Running()) return abandon("stopped");
    if (m_vecNodes.empty() && noTree("no page-tree node was built")) BuildEmptyTree();
    if (m_vecNodes.empty()) return abandon("no page-tree node was built");

    const std::int32_t catalogNumber = CatalogNumber();
    if (!WriteCatalogAndObjects(catalogNumber)) return abandon("stopped");

    FinishPageTree();
    if (!Running()) return abandon("stopped");
    for (const PagesNodeRecord& node : m_vecNodes) {
        if (!Running()) break;
        EmitObject(node.strText, node.nObjNum, true, EmitSet::Written);
    }
    if (!Running()) return abandon("stopped");

    if (!WriteLengthObjects()) return abandon("stopped");
    if (!WritePlaceholders()) return abandon("stopped");

    const std::int64_t xrefOffset = static_cast<std::int64_t>(m_fileOut.GetPosition());
    std::int64_t highest = 0;
    if (!WriteCrossReference(highest)) return abandon("stopped");
    WriteTrailer(catalogNumber, highest, xrefOffset);
    m_fileOut.Close();
    m_nPagesWritten = TreeRoot() ? TreeRoot()->nCount : 0;
    return 1;
}

bool CPDFRebuildRecCls::CreateOutput(const std::filesystem::path& output)
{
    if (!m_fileOut.Open(output, CFile::Mode::CreateWrite))
        return Fail("cannot create output '" + PathToUtf8(output) + "': " + m_fileOut.LastErrorText());
    m_fileOut.Write("%PDF-1.4\r");
    return true;
}

bool CPDFRebuildRecCls::WriteCatalogAndObjects(std::int32_t catalogNumber)
{
    // The catalog names the root of the new tree.
    std::string& catalog = m_strScratch;
    catalog.clear();
    AppendInt(catalog, catalogNumber);
    catalog += " 0 obj\n";
    catalog += "<</Type/Catalog/Pages ";
    AppendInt(catalog, TreeRoot() ? TreeRoot()->nObjNum : m_vecNodes.back().nObjNum);
    catalog += " 0 R\r";
    catalog += CatalogEntries();
    catalog += ">> \r";
    catalog += "endobj\r";
    EmitObject(catalog, catalogNumber, false, EmitSet::Written);
    if (!Running()) return false;

    // Held-back objects, except old catalogs and those a new node replaces.
    const std::size_t count = std::min(m_vecTyped.size(), static_cast<std::size_t>(m_nTypedCount));
    for (std::size_t i = 0; i < count; ++i) {
        if (!Running()) break;
        const ObjRecord& object = m_vecTyped[i];
        if (object.nKind == OBJ_CATALOG || HasNode(object.nObjNum)) continue;
        EmitObject(object.strText, object.nObjNum, true, EmitSet::Written);
    }
    return Running();
}

std::string CPDFRebuildRecCls::CatalogEntries()
{
    // The source's catalog that the newest trailer names, else the last one
    // held back, gives the entries worth keeping, each only when the objects
    // it refers to are written: an object of the scan, a held-back object
    // other than a catalog, or a rebuilt node.
    IndexTyped();
    const auto& settled = SettledWritten();
    const auto written = [&](std::int64_t number) {
        if (number <= 0 || number > RebuildLimits::kMaxObjectNumber) return false;
        const auto n = static_cast<std::int32_t>(number);
        if (HasNode(n)) return true;
        if (const auto it = m_mapTypedByNum.find(n); it != m_mapTypedByNum.end())
            for (const std::int32_t index : it->second)
                if (m_vecTyped[static_cast<std::size_t>(index)].nKind != OBJ_CATALOG) return true;
        const auto it = std::lower_bound(settled.begin(), settled.end(), n,
                                         [](const auto& entry, std::int32_t v) { return entry.first < v; });
        return it != settled.end() && it->first == n;
    };
    const std::size_t count = std::min(m_vecTyped.size(), static_cast<std::size_t>(std::max(m_nTypedCount, 0)));
    const ObjRecord* catalog = nullptr;
    if (!m_vecTrailerPositions.empty()) {
        if (const auto root = input::TrailerRoot(ReadTrailer(m_vecTrailerPositions.back()))) {
            for (std::size_t i = 0; i < count; ++i)
                if (m_vecTyped[i].nObjNum == *root && input::IsCatalogObject(m_vecTyped[i].strText)) catalog = &m_vecTyped[i];
        }
    }
    if (!catalog) {
        for (std::size_t i = 0; i < count; ++i)
            if (input::IsCatalogObject(m_vecTyped[i].strText)) catalog = &m_vecTyped[i];
    }
    return catalog ? input::CarriedCatalogEntries(catalog->strText, written) : std::string();
}

bool CPDFRebuildRecCls::WriteLengthObjects()
{
    // A stream's indirect /Length that names an object no longer there (cut
    // off after its stream), or one holding another length than the bytes
    // state, is written again with the measured length: the table names the
    // last object written under a number, and readers trust it.
    const auto& settled = SettledWritten();
    const auto written = [&settled](std::int64_t number) {
        const auto it = std::lower_bound(settled.begin(), settled.end(), static_cast<std::int32_t>(number),
                                         [](const auto& entry, std::int32_t v) { return entry.first < v; });
        return it != settled.end() && it->first == number;
    };
    // One measured stream per length object; objects that several streams
    // name (which no writer does) are left as they are.
    std::unordered_map<std::int64_t, const input::MeasuredStream*> named;
    for (const input::MeasuredStream& stream : m_vecIndirectLengths) {
        const std::int64_t number = *stream.lengthObject;
        if (number <= 0 || number > RebuildLimits::kMaxObjectNumber) continue;
        const auto [it, added] = named.emplace(number, &stream);
        if (!added) it->second = nullptr;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> fixes;
    for (const auto& [number, stream] : named) {
        if (!stream) continue;
        const auto held = m_mapIntegerObjects.find(static_cast<std::int32_t>(number));
        if (held != m_mapIntegerObjects.end() ? stream->Agrees(held->second) : written(number)) continue;
        fixes.emplace_back(number, stream->length);
    }
    std::sort(fixes.begin(), fixes.end());
    std::string& text = m_strScratch;
    for (const auto& [number, length] : fixes) {
        if (!Running()) return false;
        text.clear();
        AppendInt(text, number);
        text += " 0 obj\n";
        AppendInt(text, length);
        text += "\nendobj";
        EmitObject(text, static_cast<std::int32_t>(number), true, EmitSet::Written);
    }
    return Running();
}

bool CPDFRebuildRecCls::WritePlaceholders()
{
    // One placeholder per missing number from 1 up to the larger of the
    // highest object number and the number of objects written, within the
    // dense part of the numbering (RebuildLimits).
    const std::uint64_t written = m_vecWritten.size();
    const std::uint64_t limit = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max(m_nMaxObjNum, 0)), written);

    const auto& numbers = SettledWritten();  // ascending; the numbers are the firsts
    std::uint64_t dense = 0;
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        const std::uint64_t number = static_cast<std::uint64_t>(numbers[k].first);
        if ((k + 1) * RebuildLimits::kMaxGapRatio >= number) dense = number;
    }
    const std::uint64_t span =
        std::min(RebuildLimits::kMaxIndirectObjects, std::max({dense, written, RebuildLimits::kMinGapSpan}));
    const std::uint64_t last = std::min(limit, span);

    std::string& text = m_strScratch;
    std::size_t next = 0;  // first entry of `numbers` not below n
    for (std::uint64_t n = 1; n <= last; ++n) {
        if (!Running()) return false;
        while (next < numbers.size() && static_cast<std::uint64_t>(numbers[next].first) < n) ++next;
        if (next < numbers.size() && static_cast<std::uint64_t>(numbers[next].first) == n) continue;
        text.clear();
        AppendInt(text, static_cast<std::int64_t>(n));
        text += " 0 obj\n<<RAW DATA>>\nendobj";
        m_placeholder = {static_cast<std::int32_t>(n), 0, static_cast<std::int32_t>(text.size()), text, OBJ_OTHER};
        EmitObject(m_placeholder.strText, m_placeholder.nObjNum, true, EmitSet::Placeholder);
    }
    return Running();
}

bool CPDFRebuildRecCls::WriteCrossReference(std::int64_t& highest)
{
    // Every number from 1 that names a written object (the last one written
    // under it) or a placeholder, ascending: the two sorted lists merged as
    // the table is written (of equal numbers the written object first, as a
    // stable merge puts it).
    class Merged final : public input::XrefEntrySource {
    public:
        Merged(const LargeVector<std::pair<std::int32_t, std::int64_t>>& written,
               const std::vector<WrittenObjRecord>& placeholders)
            : m_written(written), m_placeholders(placeholders)
        {
        }
        std::size_t Count() const override { return m_written.size() + m_placeholders.size(); }
        void Rewind() override { m_w = m_p = 0; }
        bool Next(input::XrefEntry& entry) override
        {
            const bool written = m_w < m_written.size();
            const bool placeholder = m_p < m_placeholders.size();
            if (written && (!placeholder || m_written[m_w].first <= m_placeholders[m_p].nObjNum)) {
                entry = {m_written[m_w].first, m_written[m_w].second, true};
                ++m_w;
                return true;
            }
            if (!placeholder) return false;
            entry = {m_placeholders[m_p].nObjNum, m_placeholders[m_p].nOffset, false};
            ++m_p;
            return true;
        }

    private:
        const LargeVector<std::pair<std::int32_t, std::int64_t>>& m_written;
        const std::vector<WrittenObjRecord>& m_placeholders;
        std::size_t m_w = 0, m_p = 0;
    } entries(SettledWritten(), m_vecPlaceholders);
    return input::WriteXrefTable(
        entries, [this](std::string_view bytes) { m_fileOut.Write(bytes); }, [this] { return Running(); }, highest);
}

void CPDFRebuildRecCls::WriteTrailer(std::int32_t catalogNumber, std::int64_t highest, std::int64_t xrefOffset)
{
    std::string out = "trailer\r<<\r/Size ";
    AppendInt(out, highest + 1);
    out += "\r/Root ";
    AppendInt(out, catalogNumber);
    out += " 0 R \r";
    out += TrailerEntries();
    out += ">>\r";
    out += "startxref\r";
    AppendInt(out, xrefOffset);
    out += "\r%%EOF\r";
    m_fileOut.Write(out);
}

}  // namespace kavero
