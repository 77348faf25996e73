// SPDX-License-Identifier: AGPL-3.0-or-later
// The scan: objects found by their text alone, one line at a time.
//
// Every complete object of no special kind goes to the output at once;
// pages, page-tree nodes and catalogs are held back for the tree and the
// writer; the (page, parent) pairs are collected; old trailers give the
// encryption entry of the new one.

#include "engine_rebuild/byte_search.h"
#include "engine_rebuild/rebuild_engine.h"
#include "platform/crt.h"

#include <algorithm>

namespace kavero {

using rebuild_detail::Contains;
using rebuild_detail::FindBytes;
using rebuild_detail::npos;

namespace {

// Real documents hold an object per kilobyte or two; a quarter of that is
// a guess for the reserve, not a bound.
constexpr std::int64_t kBytesPerObjectEstimate = 256;

}  // namespace

void CPDFRebuildRecCls::ScanLoadedBytes()
{
    const std::int64_t length = m_nFileLength;
    const std::int64_t loaded = m_nBytesLoaded;
    const float lengthF = static_cast<float>(length);
    // Room for the records of a file of small objects, reserved up front so
    // that the list does not copy itself as it grows; untouched pages cost
    // nothing.
    m_vecWritten.reserve(static_cast<std::size_t>(loaded / kBytesPerObjectEstimate) + 16);
    std::int64_t position = 0;
    while (position <= length) {
        if (!Running()) return;
        // Past the loaded bytes (a file that shrank while it was read) every
        // line is empty: nothing more can be found.
        if (position > loaded) break;

        std::size_t firstJ = npos;
        std::string_view line = ReadLine(static_cast<std::uint32_t>(position), &firstJ);
        if (line.empty()) position += 1;

        const std::size_t header = rebuild_detail::FindHeaderMark(line, firstJ);
        if (header != npos && header > 0) line = ReadObject(static_cast<std::int32_t>(position));
        if (!Running()) return;

        if (line == "trailer") {
            // Only the first and the most recent trailer matter; their texts
            // are read once the scan is over (reading each one here would
            // cost a pass to the end of the data per trailer line).
            ++m_nTrailerCount;
            m_nLastTrailerPos = static_cast<std::int32_t>(position);
            if (m_nTrailerCount == 1) m_nFirstTrailerPos = static_cast<std::int32_t>(position);
        }

        std::uintptr_t wParam = 0;
        if (length != 0) {
            const float fraction = static_cast<float>(position) / lengthF;
            const double thousandths = static_cast<double>(fraction) * 1000.0;
            wParam = static_cast<std::uint32_t>(static_cast<std::int64_t>(thousandths));
            // The position one past the end is visited too; progress is a
            // position within 0 to 1000.
            if (wParam > 1000) wParam = 1000;
        }
        SendProgress(wParam);

        position += static_cast<std::int64_t>(line.size());
    }
}

std::string_view CPDFRebuildRecCls::ReadObject(std::int32_t start)
{
    m_curObj.nStartPos = start;
    const std::int64_t loaded = m_nBytesLoaded;
    std::int64_t cursor = start;
    std::string_view previous;
    int headers = 0;
    bool endobjSeen = false;
    bool split = false;
    while (true) {
        if (previous == "endobj" || previous == "startxref" || previous == "%%EOF" || previous == ">> endobj") break;
        if (cursor >= loaded || !Running()) break;
        std::size_t firstJ = npos;
        const std::string_view raw = ReadLine(static_cast<std::uint32_t>(cursor), &firstJ);
        previous = rebuild_detail::TrimRight(raw);
        // Trailing white space never holds part of "endobj" or " 0 obj", so
        // the marks of the raw line are those of the trimmed one.
        const rebuild_detail::LineMarks marks = rebuild_detail::ScanLineMarks(raw, firstJ);
        if (marks.bEndobj) endobjSeen = true;
        if (marks.nFirstHeader != npos && marks.nFirstHeader > 0) {
            ++headers;
            if (headers > 1) {
                split = true;
                break;
            }
        }
        cursor += static_cast<std::int64_t>(raw.size()) + 1;
    }
    if (!Running()) return {};

    const std::int64_t end = std::min(cursor, loaded);
    const std::string_view consumed(m_vecBytes.get() + start, static_cast<std::size_t>(end - start));
    std::string_view text = consumed;
    if (split && endobjSeen) {
        // The next header came before an "endobj" line of its own, but a
        // line held "endobj" among other text: objects written one per line
        // ("3 0 obj<<...>>endobj"). The object ends after that "endobj".
        text = consumed.substr(0, consumed.rfind("endobj") + 6);
    } else if (split || !endobjSeen) {
        // Incomplete: neither written nor held. Except a stream object whose
        // "endobj" is missing after its "endstream": it is kept, ending after
        // that keyword, and closed here.
        const std::size_t endstream = consumed.rfind("endstream");
        if (endobjSeen || endstream == npos) return consumed;
        m_ownedTexts.push_back(std::string(consumed.substr(0, endstream + 9)) + "\nendobj");
        text = m_ownedTexts.back();
    }

    const std::int32_t objNum = GetObjectNumber(text);
    // A number whose synthetic root or catalog would not fit in 32 bits:
    // the header is damaged beyond use, so the object counts as incomplete.
    if (objNum > RebuildLimits::kMaxObjectNumber) return consumed;

    m_curObj.nLength = static_cast<std::int32_t>(text.size());
    m_curObj.strText = text;
    m_curObj.nObjNum = objNum;
    m_curObj.nKind = ClassifyObject(text, objNum);
    if (m_curObj.nObjNum > m_nMaxObjNum) m_nMaxObjNum = m_curObj.nObjNum;
    if (!Running()) return {};

    if (m_curObj.nKind == OBJ_OTHER) EmitObject(text, m_curObj.nObjNum, true, EmitSet::Written);
    else m_vecTyped.push_back(m_curObj);
    return consumed;
}

std::int32_t CPDFRebuildRecCls::GetObjectNumber(std::string_view text) const
{
    const std::size_t space = text.find(' ');
    if (space == npos) throw RebuildTextError("malformed object text: no space after the object number");
    return CrtAtoi(text.substr(0, space));
}

std::int32_t CPDFRebuildRecCls::ClassifyObject(std::string_view text, std::int32_t objNum)
{
    if (!Running()) return OBJ_OTHER;
    const std::size_t page = FindBytes(text, "/Page");
    if (page == npos) return Contains(text, "/Catalog") ? OBJ_CATALOG : OBJ_OTHER;
    // "/Pages" begins with "/Page": its first occurrence is not before it.
    if (FindBytes(text, "/Pages", page) != npos) return OBJ_PAGES;

    const std::size_t parent = FindBytes(text, "/Parent");
    if (parent != npos) {
        // The value starts after the key and one separator byte and ends at
        // the next space.
        const std::size_t from = parent + 8;
        const std::size_t space = from <= text.size() ? text.find(' ', from) : npos;
        if (space == npos)
            throw RebuildTextError("malformed object text: the /Parent value of object " + FormatInt(objNum) +
                                   " has no space after it");
        m_pair = {objNum, CrtAtoi(text.substr(from, space - from))};
        m_vecPageParents.push_back(m_pair);
    }
    return OBJ_PAGE;
}

std::string_view CPDFRebuildRecCls::ReadTrailer(std::int32_t start) const
{
    const std::int64_t loaded = m_nBytesLoaded;
    std::int64_t cursor = start;
    std::string_view previous;
    while (!(previous == "startxref" || previous == "%%EOF") && cursor < loaded && Running()) {
        previous = ReadLine(static_cast<std::uint32_t>(cursor));
        cursor += static_cast<std::int64_t>(previous.size()) + 1;
    }
    if (start >= loaded) return {};
    const std::int64_t end = std::min(cursor, loaded);
    return {m_vecBytes.get() + start, static_cast<std::size_t>(end - start)};
}

void CPDFRebuildRecCls::BuildEncryptEntry()
{
    m_bEncrypt = false;
    m_strEncryptEntry.clear();
    if (m_nTrailerCount == 0) return;

    const std::string_view first = ReadTrailer(m_nFirstTrailerPos);
    std::size_t encrypt = FindBytes(first, "/Encrypt");
    std::int64_t encryptPos = 0;
    if (encrypt != npos) {
        encryptPos = static_cast<std::int64_t>(m_nFirstTrailerPos) + static_cast<std::int64_t>(encrypt);
    } else {
        const std::string_view last = ReadTrailer(m_nLastTrailerPos);
        encrypt = FindBytes(last, "/Encrypt");
        if (encrypt == npos) return;
        encryptPos = static_cast<std::int64_t>(m_nLastTrailerPos) + static_cast<std::int64_t>(encrypt);
    }
    if (!Running()) return;

    m_bEncrypt = true;
    // The rest of the line, from 9 bytes after the key (the key and one
    // separator byte skipped).
    m_strEncryptEntry = "/Encrypt ";
    m_strEncryptEntry.append(ReadLine(static_cast<std::uint32_t>(encryptPos + 9)));

    // Then the first trailer's /ID array, through its closing bracket.
    const std::size_t id = FindBytes(first, "/ID");
    if (id == npos) throw RebuildTextError("malformed trailer: /Encrypt without an /ID array");
    // Bytes are taken from "/ID" on while the byte before the next one is
    // not "]"; so nothing is taken when "]" stands just before "/ID".
    const std::size_t close = first.find(']', id == 0 ? 0 : id - 1);
    if (close == npos) throw RebuildTextError("malformed trailer: the /ID array has no closing ']'");
    if (close >= id) m_strEncryptEntry.append(first.substr(id, close + 1 - id));
}

}  // namespace kavero
