// SPDX-License-Identifier: AGPL-3.0-or-later
// SalvagePdfFile: every object that is neither a page, a page-tree node nor a
// catalog, in a minimal shell whose catalog and node satisfy a reader's open.

#include "engine_scan/scan_engine.h"

#include "engine_scan/scan_text.h"
#include "platform/crt.h"

namespace kavero {

bool COrvelAdvanceModeRecCls::SalvagePdfFile(const std::filesystem::path& output, const std::filesystem::path& source)
{
    // The previous error is cleared first so that a successful return leaves it empty.
    m_strLastError.clear();
    if (!Running()) return Fail("stopped");
    // Together with the increment for the node below, this puts the new node's number two above
    // the value held on entry.
    ++m_nMaxObjectNumber;
    try {
        if (!OpenOutputAndSource(output, source)) return false;
        ReleaseMarks();

        int count = 1;
        for (const TableRow& row : m_mapObjects) {
            if (!Running()) break;
            if (row.removed) continue;
            const std::string_view text = EntryText(row);
            // Found needs a match past index 0, so a pattern at the very start of the entry does
            // not mark it. "Type/Page" also matches inside "Type/Pages".
            if (Found(text, "Type/Page") || Found(text, "Type\t/Page") || Found(text, "Type\t/Pages") ||
                Found(text, "Type/Pages"))
                m_vecRemoveKeys.push_back(row.key);
            // This uses Present, which matches anywhere. Starting from 1, each row without a page
            // marker or "trailer" adds one, and the total becomes the node's /Count.
            if (!Present(text, "Type/Page") && !Present(text, "Type\t/Page") && !Present(text, "trailer")) ++count;
            if (Found(text, "Pages") && (Found(text, "Type /Catalog") || Found(text, "Type/Catalog"))) {
                m_vecRemoveKeys.push_back(row.key);
                const std::size_t blank = FindBytes(text, " ");
                // The catalog's number is read from the text before the first space. For example,
                // "12 0 obj<<..." gives 12.
                m_nCatalogNumber = CrtAtoi(blank == std::string_view::npos ? std::string_view() : text.substr(0, blank));
            }
        }
        if (!Running()) return Fail("stopped");

        const std::string n = FormatInt(count);
        const std::string node = FormatInt(static_cast<std::int32_t>(++m_nMaxObjectNumber));
        std::string catalog;
        // The catalog number comes from the scanned catalog if it is positive, then from the root
        // number, and otherwise from a fresh object number.
        if (m_nCatalogNumber > 0)
            catalog = FormatInt(m_nCatalogNumber);
        else if (!m_strRootNumber.empty())
            catalog = m_strRootNumber;
        else
            catalog = FormatInt(static_cast<std::int32_t>(++m_nMaxObjectNumber));

        RemoveListedKeys();
        if (!Running()) return Fail("stopped");

        WrittenObjects written;
        written.Reserve(m_mapObjects.size() + 1);
        // The header is 10 bytes of version line, then "%", four high bytes and CRLF, for 17 in
        // all.
        m_fileOutput.Write(std::string_view("%PDF-1.4\r\n%\xB5\xB5\xB5\xB5\r\n", 17));
        // The offset is taken before the object is written, so its table entry points at its "0
        // obj" line.
        written.Add(CrtAtoi(catalog), m_fileOutput.GetPosition(), WrittenObjects::kCatalog);
        m_fileOutput.Write(catalog + " 0 obj\r\n<</Type/Catalog/Pages " + node + " 0 R>>\r\nendobj\r\n");
        written.Add(CrtAtoi(node), m_fileOutput.GetPosition(), WrittenObjects::kRootNode);
        m_fileOutput.Write(node + " 0 obj\r\n<</Type/Pages/Count " + n + "/Kids[ 1 0 R] >>\r\nendobj\r\n");
        for (const TableRow& row : m_mapObjects) {
            if (!Running()) break;
            if (!row.removed) WriteEntry(row, written, false);
        }
        if (!Running()) return Fail("stopped");

        WriteTrailerAndClose(catalog, written);
    } catch (const CFileException& e) {
        return Fail(e.what());
    } catch (const std::bad_alloc&) {
        return Fail("not enough memory to write the salvage file");
    }
    return true;
}

}  // namespace kavero
