// SPDX-License-Identifier: AGPL-3.0-or-later
// The scan: objects found by their text alone, one line at a time.
//
// Every complete object of no special kind goes to the output at once;
// pages, page-tree nodes and catalogs are held back for the tree and the
// writer; the (page, parent) pairs are collected; old trailers give the
// /Info, /Encrypt and /ID of the new one.

#include "engine_rebuild/byte_search.h"
#include "engine_rebuild/rebuild_engine.h"
#include "engine_input/catalog_entries.h"
#include "engine_input/find_bytes.h"
#include "engine_input/pdf_syntax.h"
#include "engine_input/stream_length.h"
#include "engine_input/xref_hints.h"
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
    input::XrefHints hints;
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
        // A header on a comment line is commented out: no object.
        if (header != npos && header > 0 && !input::IsCommentLine(line.substr(0, header))) {
            // A header glued to the "endobj" before it starts its object
            // where its number starts: this step passes the bytes before.
            std::size_t glued = input::FindGluedHeader(line, header).numberStart;
            // So does a header behind a damaged line end ("\xED" "4 0 obj")
            // when the file's own table says an object starts there.
            if (glued == 0) {
                const std::size_t number = input::DamagedLineHeaderStart(line, header);
                if (number > 0 && hints.Confirms(LoadedBytes(), static_cast<std::size_t>(position) + number))
                    glued = number;
            }
            line = glued > 0 ? line.substr(0, glued) : ReadObject(static_cast<std::int32_t>(position));
        }
        if (!Running()) return;

        // "trailer" alone on its line, or with the dictionary after it on
        // the same line (as qpdf writes it).
        if (line.substr(0, 7) == "trailer" &&
            (line.size() == 7 || line[7] == ' ' || line[7] == '\t' || line[7] == '<')) {
            // Their texts are read once the scan is over (reading each one
            // here would cost a pass to the end of the data per trailer line).
            m_vecTrailerPositions.push_back(static_cast<std::int32_t>(position));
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
    std::int64_t splitEndobjEnd = -1;  // the end of an "endobj" before the next header, on its line
    while (true) {
        if (previous == "endobj" || previous == "startxref" || previous == "%%EOF" || previous == ">> endobj") break;
        if (cursor >= loaded || !Running()) break;
        std::size_t firstJ = npos;
        const std::string_view raw = ReadLine(static_cast<std::uint32_t>(cursor), &firstJ);
        previous = rebuild_detail::TrimRight(raw);
        // Trailing white space never holds part of "endobj" or " 0 obj", so
        // the marks of the raw line are those of the trimmed one.
        const rebuild_detail::LineMarks marks = rebuild_detail::ScanLineMarks(raw, firstJ);
        if (marks.nFirstHeader != npos && marks.nFirstHeader > 0 &&
            !input::IsCommentLine(raw.substr(0, marks.nFirstHeader))) {
            ++headers;
            if (headers > 1) {
                // The line of the next header is not this object's, nor is
                // an "endobj" after that header ("5 0 obj << >> endobj").
                split = true;
                const auto glued = input::FindGluedHeader(raw, marks.nFirstHeader);
                if (glued.numberStart > 0) splitEndobjEnd = cursor + static_cast<std::int64_t>(glued.endobjEnd);
                break;
            }
        }
        if (marks.bEndobj) endobjSeen = true;
        cursor += static_cast<std::int64_t>(raw.size()) + 1;
    }
    if (!Running()) return {};

    const std::int64_t end = std::min(cursor, loaded);
    const std::string_view consumed(m_vecBytes.get() + start, static_cast<std::size_t>(end - start));
    std::string_view text = consumed;
    if (splitEndobjEnd > 0) {
        // The next header shares the line of this object's "endobj".
        text = std::string_view(m_vecBytes.get() + start, static_cast<std::size_t>(splitEndobjEnd - start));
    } else if (split && endobjSeen) {
        // The next header came before an "endobj" line of its own, but a
        // line held "endobj" among other text: objects written one per line
        // ("3 0 obj<<...>>endobj"). The object ends after that "endobj".
        const std::size_t endobj = consumed.rfind("endobj");
        if (endobj == npos) return consumed;
        text = consumed.substr(0, endobj + 6);
    } else if (split || !endobjSeen) {
        // Incomplete: neither written nor held. Except a stream object whose
        // "endobj" is missing after its "endstream": it is kept, ending after
        // that keyword, and closed here.
        const std::size_t endstream = consumed.rfind("endstream");
        if (endobjSeen || endstream == npos) return consumed;
        m_ownedTexts.push_back(std::string(consumed.substr(0, endstream + 9)) + "\nendobj");
        text = m_ownedTexts.back();
    }

    // A header that does not read as "N G obj" with its number ("2\xFA7 0
    // obj") would give the table an entry no reader can follow; such a text
    // is no object, and no reason to end the run.
    const auto header = input::ReadObjectHeader(text);
    if (!header || text.find(' ') == npos) return consumed;
    const std::int32_t objNum = GetObjectNumber(text);
    if (header->number != objNum) return consumed;
    // A number no reader can hold: the header is damaged beyond use, so the
    // object counts as incomplete and its bytes are left out.
    if (objNum > RebuildLimits::kMaxObjectNumber || objNum < 0) {
        NoteNumberPastLimit(start, text);
        return consumed;
    }

    m_curObj.nLength = static_cast<std::int32_t>(text.size());
    m_curObj.strText = text;
    m_curObj.nObjNum = objNum;
    m_curObj.nKind = ClassifyObject(text, objNum);
    if (m_curObj.nObjNum > m_nMaxObjNum) m_nMaxObjNum = m_curObj.nObjNum;
    if (!Running()) return {};

    if (m_curObj.nKind == OBJ_OTHER) {
        // A stream whose /Length its bytes contradict is written with the
        // length they state: readers trust it now that the table is sound.
        if (input::MayBeStream(text)) {
            if (auto mended = input::MendStreamLength(text)) {
                m_ownedTexts.push_back(std::move(*mended));
                text = m_ownedTexts.back();
                m_curObj.strText = text;
                m_curObj.nLength = static_cast<std::int32_t>(text.size());
            }
            // An indirect /Length is checked once every object is written
            // (its object usually follows the stream).
            if (const auto measured = input::MeasureStream(text); measured && measured->lengthObject)
                m_vecIndirectLengths.push_back(*measured);
        } else if (text.size() <= kMaxLengthObjectBytes) {
            // A small object may be a stream's length: its integer is kept.
            if (const auto header = input::ReadObjectHeader(text)) {
                const std::size_t value = input::SkipWhite(text, header->body);
                const std::size_t end = input::ValueEnd(text, value, 1);
                if (end != input::npos && end > value)
                    if (const auto integer = input::ReadInteger(text.substr(value, end - value)))
                        m_mapIntegerObjects[objNum] = *integer;
            }
        }
        const bool encryption = text.size() <= kMaxEncryptionObjectBytes && Contains(text, "/Filter") &&
                                input::IsEncryptionDictionary(text);
        EmitObject(text, m_curObj.nObjNum, true, EmitSet::Written);
        if (encryption) m_mapEncryptionOffsets[objNum] = m_nObjOffset;
    }
    else m_vecTyped.push_back(m_curObj);
    return consumed;
}

void CPDFRebuildRecCls::NoteNumberPastLimit(std::int64_t position, std::string_view text)
{
    // One note per header up to a few, then one for all the rest: a file
    // of random bytes could hold millions.
    constexpr int kMaxNotes = 8;
    ++m_nNumbersPastLimit;
    if (m_nNumbersPastLimit > kMaxNotes + 1) return;
    if (m_nNumbersPastLimit == kMaxNotes + 1) {
        m_vecScanNotes.push_back("more object headers name numbers past 8388607; their bytes were left out");
        return;
    }
    m_vecScanNotes.push_back("the object header at byte " + FormatInt(position) + " names object " +
                            std::string(text.substr(0, std::min<std::size_t>(text.find(' '), 20))) +
                            ", past the largest number readers hold (8388607); its bytes were left out");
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

    // The /Parent entry of the page's dictionary, read as PDF reads it
    // (white space of any kind between its parts). A page object that does
    // not read as a dictionary ("<$ /Type /Page") joins no node: a reader
    // that meets such a kid stops listing pages.
    const std::size_t key = FindBytes(text, "/Parent");
    if (key == npos || !input::IsWholePageObject(text)) return OBJ_PAGE;
    const std::size_t value = input::SkipWhite(text, key + 7);
    const std::size_t end = input::ValueEnd(text, value, 1);
    // 0 stands for "none": the tree puts such a page under its root.
    std::int64_t parentNumber =
        end == input::npos || end <= value ? 0 : input::ReadReference(text.substr(value, end - value)).value_or(0);
    if (parentNumber < 0 || parentNumber > RebuildLimits::kMaxObjectNumber) parentNumber = 0;
    m_pair = {objNum, static_cast<std::int32_t>(parentNumber)};
    m_vecPageParents.push_back(m_pair);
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

std::string CPDFRebuildRecCls::TrailerEntries()
{
    // /Info and /Encrypt as the newest trailer that has them names them,
    // when that object was written (and /Encrypt only for an encryption
    // dictionary), and the newest /ID array.
    const auto& settled = SettledWritten();
    const auto writtenAt = [&settled](std::int64_t number) -> std::optional<std::int64_t> {
        if (number <= 0 || number > RebuildLimits::kMaxObjectNumber) return std::nullopt;
        const auto it = std::lower_bound(settled.begin(), settled.end(), static_cast<std::int32_t>(number),
                                         [](const auto& entry, std::int32_t v) { return entry.first < v; });
        if (it == settled.end() || it->first != number) return std::nullopt;
        return it->second;
    };
    const auto written = [&writtenAt](std::int64_t number) { return writtenAt(number).has_value(); };
    // The object the new table names under the number is an encryption
    // dictionary the scan wrote, not the source's object of that number
    // (which may have been lost, its number taken by a new object).
    const auto encryptionWritten = [&](std::int64_t number) {
        const auto at = writtenAt(number);
        if (!at) return false;
        const auto it = m_mapEncryptionOffsets.find(static_cast<std::int32_t>(number));
        return it != m_mapEncryptionOffsets.end() && it->second == *at;
    };
    std::string info, encrypt, id;
    for (auto it = m_vecTrailerPositions.rbegin(); it != m_vecTrailerPositions.rend(); ++it) {
        if (!Running()) break;
        const auto entries = input::ReadTrailerEntries(ReadTrailer(*it));
        if (info.empty() && entries.info && written(*entries.info)) info = FormatInt(*entries.info);
        if (encrypt.empty() && entries.encrypt && encryptionWritten(*entries.encrypt))
            encrypt = FormatInt(*entries.encrypt);
        if (id.empty() && !entries.id.empty()) id = entries.id;
    }
    std::string out;
    if (!info.empty()) out += "/Info " + info + " 0 R \r";
    if (!encrypt.empty()) out += "/Encrypt " + encrypt + " 0 R \r";
    if (!id.empty()) out += "/ID " + id + " \r";
    return out;
}

}  // namespace kavero
