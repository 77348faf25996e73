// SPDX-License-Identifier: AGPL-3.0-or-later
// ScanPdfFile: loading the damaged file and indexing its objects.

#include "engine_scan/scan_engine.h"

#include "engine_input/engine_input.h"
#include "engine_input/find_bytes.h"
#include "engine_input/input_limits.h"
#include "engine_input/pdf_syntax.h"
#include "engine_input/xref_hints.h"
#include "engine_scan/scan_text.h"
#include "platform/crt.h"
#include "platform/native_path.h"
#include "platform/run_state.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kavero {

COrvelAdvanceModeRecCls::COrvelAdvanceModeRecCls() = default;

COrvelAdvanceModeRecCls::~COrvelAdvanceModeRecCls()
{
    m_fileSource.CloseQuietly();
    m_fileOutput.CloseQuietly();
}

bool COrvelAdvanceModeRecCls::Running() const
{
    return RunState().IsRunning();
}

bool COrvelAdvanceModeRecCls::Fail(std::string reason)
{
    m_strLastError = std::move(reason);
    return false;
}

std::string_view COrvelAdvanceModeRecCls::EntryBytes(const TableRow& row) const
{
    if (row.grown) return *row.grown;
    return {m_pData.get() + row.entry.offset, row.entry.length};
}

std::string_view COrvelAdvanceModeRecCls::EntryText(const TableRow& row) const
{
    const std::string_view bytes = EntryBytes(row);
    if (row.textLength == kUnknownLength) row.textLength = static_cast<std::uint32_t>(UpToZero(bytes).size());
    return bytes.substr(0, row.textLength);
}

std::vector<ObjectEntry> COrvelAdvanceModeRecCls::Objects() const
{
    std::vector<ObjectEntry> out;
    for (const TableRow& row : m_mapObjects)
        if (!row.removed) out.push_back(row.entry);
    return out;
}

std::vector<std::uint32_t> COrvelAdvanceModeRecCls::ObjectKeys() const
{
    std::vector<std::uint32_t> out;
    for (const TableRow& row : m_mapObjects)
        if (!row.removed) out.push_back(row.key);
    return out;
}

bool COrvelAdvanceModeRecCls::ScanPdfFile(const std::filesystem::path& source)
{
    m_strLastError.clear();
    if (!Running()) return Fail("stopped");

    m_nScanPos = 0;
    m_fileSource.CloseQuietly();
    if (!m_fileSource.Open(source, CFile::Mode::Read))
        return Fail("cannot open input '" + PathToUtf8(source) + "': " + m_fileSource.LastErrorText());

    try {
        const std::uint64_t length = m_fileSource.GetLength();
        if (length == 0) return Fail("the input file is empty");
        if (length > ScanLimits::kMaxFileSize)
            return Fail("the input file is too large (4 GiB or more)");
        if (!m_pData.Load(m_fileSource, length, input::InputCapacity(length, ScanLimits::kMaxFileSize)))
            return Fail(m_pData.LastError());
        // A file that shrank while we read it: index what arrived.
        if (m_pData.Length() == 0) return Fail("the input file is empty");
        ExpandAndScan();
        if (m_pData.FileChanged()) return Fail("the input file changed while it was read");
        if (m_vecMarks.empty()) {
            if (!Running()) return Fail("stopped");
            return Fail("no PDF objects or trailer found in the input");
        }
        PairMarks();
        m_fileSource.Close();
    } catch (const CFileException& e) {
        m_fileSource.CloseQuietly();
        return Fail(e.what());
    } catch (const std::bad_alloc&) {
        m_fileSource.CloseQuietly();
        return Fail("not enough memory to index the input file");
    }
    return true;
}

namespace {

// Real documents hold an object per kilobyte or two and two marks per
// object; sixteen times that density is still only a guess, not a bound.
constexpr std::uint64_t kBytesPerMarkEstimate = 64;

}  // namespace

void COrvelAdvanceModeRecCls::ExpandAndScan()
{
    // Objects of object streams become classic objects after the file's
    // bytes; the file's own bytes stay where they are. On a large file the
    // line scan first reads the file as it is while another thread looks
    // for such streams (input::StreamLook); small files are expanded first.
    const std::uint64_t fileLength = m_pData.Length();
    input::StreamLook look;
    if (fileLength <= m_nConcurrentLookAbove || !look.Start(std::string_view(m_pData.get(), fileLength))) {
        m_input = input::ExpandInput(m_pData, fileLength, ScanLimits::kMaxFileSize);
        m_nDataLength = m_input.length;
        ScanLines(m_nDataLength, nullptr);
        return;
    }

    m_input = input::ExpandedInput{};
    m_input.length = m_input.fileBytes = m_nDataLength = fileLength;
    std::vector<std::uintptr_t> held = ScanLines(fileLength, &look);
    if (look.Wait() == input::StreamLook::kMayHaveStreams) {
        if (!Running()) return;  // stopped: nothing more is read
        m_input = input::ExpandInput(m_pData, fileLength, ScanLimits::kMaxFileSize);
        m_nDataLength = m_input.length;
        if (m_input.Changed()) {
            m_vecMarks.clear();
            m_nNumbersPastLimit = 0;
            m_vecScanNotes.clear();
            ScanLines(m_nDataLength, nullptr);
            return;
        }
    }
    for (const std::uintptr_t thousandths : held) SendScanProgress(thousandths);
}

void COrvelAdvanceModeRecCls::SendScanProgress(std::uintptr_t thousandths)
{
    if (m_pProgressWnd) m_pProgressWnd->SendMessage(WM_JOB_PROGRESS, thousandths, 0);
}

std::vector<std::uintptr_t> COrvelAdvanceModeRecCls::ScanLines(std::uint64_t length, const input::StreamLook* look)
{
    const std::string_view data(m_pData.get(), length);

    // Each step moves the scan position over one line, or over one CR or LF
    // (an empty line of its own); progress goes out when a step ends at a
    // position that is 9999 modulo 10000, and the run flag is read after
    // every step. While `look` goes on, or when it found object streams,
    // progress is held and returned instead.
    const std::atomic<int>& running = RunState().m_nProcessRunning;
    std::vector<std::uintptr_t> held;
    bool holding = look != nullptr;
    m_nScanPos = 0;
    std::uint64_t nextProgress = 9999;  // the next position that is 9999 modulo 10000
    auto step = [&](std::uint64_t to) {
        m_nScanPos = to;
        if (m_nScanPos >= nextProgress) {
            nextProgress = m_nScanPos - m_nScanPos % 10000 + 9999;  // the first one at or after here
            if (m_nScanPos == nextProgress) {
                if (m_pProgressWnd) {
                    const float ratio = static_cast<float>(m_nScanPos) / static_cast<float>(length);
                    const auto thousandths = static_cast<std::uintptr_t>(static_cast<int>(ratio * 1000.0f));
                    if (holding && look->Current() == input::StreamLook::kNoStreams) {
                        for (const std::uintptr_t earlier : held) SendScanProgress(earlier);
                        held.clear();
                        holding = false;
                    }
                    if (holding)
                        held.push_back(thousandths);
                    else
                        SendScanProgress(thousandths);
                }
                nextProgress += 10000;
            }
        }
        return running.load(std::memory_order_relaxed) != 0;
    };

    // Room for the marks of a file of small objects, reserved up front: a
    // growing list would copy itself, and on a large file touch fresh
    // memory, a dozen times over. Pages never written are never touched.
    m_vecMarks.reserve(static_cast<std::size_t>(length / kBytesPerMarkEstimate) + 16);
    input::XrefHints hints;

    LineScanner::Run(
        data,
        [&](const ScannedLine& line) {
            const auto start = static_cast<std::uint32_t>(line.start);
            // Fixed order, whatever the keywords' order in the line.
            // "trailer" inside a word ("(\\pdftrailer)", an outline title)
            // is no keyword: taken for one, it cost the object around it.
            if (line.trailer != LineScanner::npos &&
                (line.trailer == line.start || !input::IsRegular(static_cast<unsigned char>(data[line.trailer - 1]))))
                m_vecMarks.push_back({'T', static_cast<std::uint32_t>(line.trailer), kTrailerNumber});
            // A header glued to the "endobj" before it by a lost line end:
            // that object ends first, and this one starts at its number.
            // A header on a comment line is commented out: no object.
            const bool header = line.header != LineScanner::npos &&
                                !input::IsCommentLine(data.substr(line.start, line.header - line.start));
            input::GluedHeader glued;
            if (header && line.endobj != LineScanner::npos && line.endobj < line.header)
                glued = input::FindGluedHeader(data.substr(line.start, line.end - line.start), line.header - line.start);
            if (glued.numberStart > 0) {
                m_vecMarks.push_back({'E', static_cast<std::uint32_t>(line.endobj), 0});
                const std::size_t number = line.start + glued.numberStart;
                AddHeaderMark(static_cast<std::uint32_t>(number), CrtAtoi(data.substr(number, line.header - number)));
                if (line.endobjAfterHeader != LineScanner::npos)
                    m_vecMarks.push_back({'E', static_cast<std::uint32_t>(line.endobjAfterHeader), 0});
            } else {
                if (header) {
                    // A header behind a damaged line end ("\xED" "4 0 obj")
                    // starts at its number when the file's own table says
                    // an object starts there.
                    std::size_t at = line.start;
                    const std::size_t number = input::DamagedLineHeaderStart(
                        data.substr(line.start, line.end - line.start), line.header - line.start);
                    if (number > 0 && hints.Confirms(data, line.start + number)) at = line.start + number;
                    AddHeaderMark(static_cast<std::uint32_t>(at), CrtAtoi(data.substr(at, line.header - at)));
                }
                if (line.endobj != LineScanner::npos)
                    m_vecMarks.push_back({'E', static_cast<std::uint32_t>(line.endobj), 0});
            }
            if (line.eof != LineScanner::npos) m_vecMarks.push_back({'D', start, 0});
            return step(line.end);
        },
        [&](std::size_t lineEnd) { return step(lineEnd + 1); });
    return held;
}

void COrvelAdvanceModeRecCls::AddHeaderMark(std::uint32_t position, int number)
{
    // A number no reader can hold comes from a damaged header: it starts no
    // object, so its bytes join the object before it when that one has not
    // ended, and are left out otherwise.
    if (number < 0 || number > input::kMaxReadableObjectNumber) {
        constexpr int kMaxNotes = 8;  // a file of random bytes could hold millions
        ++m_nNumbersPastLimit;
        if (m_nNumbersPastLimit <= kMaxNotes)
            m_vecScanNotes.push_back("the object header at byte " + FormatInt(static_cast<std::int64_t>(position)) +
                                    " names object " + FormatInt(number) +
                                    ", past the largest number readers hold (8388607); it starts no object");
        else if (m_nNumbersPastLimit == kMaxNotes + 1)
            m_vecScanNotes.push_back("more object headers name numbers past 8388607; they start no object");
        return;
    }
    m_vecMarks.push_back({'S', position, static_cast<std::uint32_t>(number)});
}

void COrvelAdvanceModeRecCls::PairMarks()
{
    // Greedy pairing of adjacent marks. Unpaired marks are dropped; the key of
    // a pair is its first mark's index in the list with the dropped marks
    // already removed, so keys grow by two per pair and follow file order.
    // One exception: a header not followed by its "endobj", whose stream
    // ended with "endstream" before the next mark, is an object of its own
    // (its "endobj" is missing); it takes one key.
    const std::size_t n = m_vecMarks.size();
    m_mapObjects.reserve(n / 2 + 1);
    std::size_t i = 0;      // next mark to look at
    std::uint32_t key = 0;  // index of that mark once earlier drops are removed
    while (i < n && Running()) {
        const ScanMark first = m_vecMarks[i];
        const bool last = i + 1 >= n;
        const ScanMark second = last ? ScanMark{0, 0, 0} : m_vecMarks[i + 1];
        const bool objectPair = !last && first.kind == 'S' && second.kind == 'E';
        const bool trailerPair = !last && first.kind == 'T' && second.kind == 'D';
        if (!objectPair && !trailerPair) {
            if (first.kind == 'S') {
                const std::uint64_t end = last ? m_nDataLength : second.position;
                const std::string_view between(m_pData.get() + first.position, end - first.position);
                const std::size_t endstream = input::RFindBytes(between, "endstream");
                if (endstream != std::string_view::npos) {
                    const ObjectEntry entry{first.value, first.position, static_cast<std::uint32_t>(endstream + 9)};
                    if (first.value > m_nMaxObjectNumber) m_nMaxObjectNumber = first.value;
                    if (m_mapByNumber.Insert(entry.number)) {
                        TableRow row;
                        row.key = key;
                        row.entry = entry;
                        row.endobjMissing = true;
                        m_mapObjects.push_back(std::move(row));
                    }
                    m_vecMarks[key] = first;
                    key += 1;
                    i += 1;
                    continue;
                }
            }
            if (last) break;
            ++i;
            continue;
        }
        if (first.kind != 'T' && first.value > m_nMaxObjectNumber) m_nMaxObjectNumber = first.value;

        // A trailer whose "%%EOF" stands before "trailer" on the same line
        // would get a length of 7 or less, possibly negative: it is kept as
        // an empty entry, never one reaching outside the data.
        std::int64_t length = static_cast<std::int64_t>(second.position) - first.position + 7;
        length = std::clamp<std::int64_t>(length, 0, static_cast<std::int64_t>(m_nDataLength) - first.position);
        const ObjectEntry entry{first.value, first.position, static_cast<std::uint32_t>(length)};

        if (m_mapByNumber.Insert(entry.number)) {
            TableRow row;
            row.key = key;
            row.entry = entry;
            m_mapObjects.push_back(std::move(row));
        } else if (first.kind == 'S' &&
                   Present(UpToZero(std::string_view(m_pData.get() + entry.offset, entry.length)), "/Catalog")) {
            m_vecLaterCatalogs.push_back(entry);
        }
        if (first.value == kTrailerNumber) {
            const std::string_view text = UpToZero(std::string_view(m_pData.get() + entry.offset, entry.length));
            const std::size_t root = text.find("Root");
            if (root != std::string_view::npos) {
                const int number = CrtAtoi(text.substr(root + 4, 10));
                if (number > 0 && number <= input::kMaxReadableObjectNumber) m_strRootNumber = FormatInt(number);
            }
            m_vecTrailers.push_back(entry);
        }
        m_vecMarks[key] = first;
        m_vecMarks[key + 1] = second;
        key += 2;
        i += 2;
    }
    // What is left unpaired at the end stays in the list after the pairs.
    std::size_t out = key;
    for (; i < n; ++i) m_vecMarks[out++] = m_vecMarks[i];
    m_vecMarks.resize(out);
}

}  // namespace kavero
