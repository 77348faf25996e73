// SPDX-License-Identifier: AGPL-3.0-or-later
// The engine object, a run from start to end, loading the input, and the two
// primitives the phases rest on: ReadLine and EmitObject.

#include "engine_rebuild/rebuild_engine.h"

#include "engine_input/engine_input.h"
#include "engine_rebuild/byte_search.h"
#include "platform/crt.h"
#include "platform/native_path.h"
#include "platform/run_state.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kavero {

namespace {
constexpr std::size_t kLoadBlockSize = 2048;
constexpr std::size_t kLoadSliceSize = 512 * kLoadBlockSize;  // 1 MiB
// A line is searched in pieces of this size, with a look at the run flag
// between them, so that Stop is honoured inside a line of many megabytes.
constexpr std::size_t kLineSliceSize = 1 << 16;

std::string Quoted(const std::filesystem::path& path)
{
    std::string quoted(1, '\'');
    quoted += PathToUtf8(path);
    quoted += '\'';
    return quoted;
}
}  // namespace

CPDFRebuildRecCls::CPDFRebuildRecCls() : m_running(RunState().m_nProcessRunning) {}

CPDFRebuildRecCls::~CPDFRebuildRecCls()
{
    m_look.Wait();  // it reads the loaded bytes
    m_fileOut.CloseQuietly();
}

bool CPDFRebuildRecCls::Fail(std::string reason)
{
    if (m_strLastError.empty()) m_strLastError = std::move(reason);
    return false;
}

void CPDFRebuildRecCls::SendProgress(std::uintptr_t wParam)
{
    if (!m_pProgressWnd) return;
    if (m_bHoldProgress) {
        if (m_look.Current() != input::StreamLook::kNoStreams) {
            if (!m_heldProgress.empty() && m_heldProgress.back().first == wParam)
                ++m_heldProgress.back().second;
            else
                m_heldProgress.emplace_back(wParam, 1);
            return;
        }
        SendHeldProgress();  // the scan counts: what it held goes out first
    }
    m_pProgressWnd->SendMessage(WM_JOB_PROGRESS, wParam, 0);
}

void CPDFRebuildRecCls::SendHeldProgress()
{
    m_bHoldProgress = false;
    if (m_pProgressWnd)
        for (const auto& [value, count] : m_heldProgress)
            for (std::uint64_t i = 0; i < count; ++i) m_pProgressWnd->SendMessage(WM_JOB_PROGRESS, value, 0);
    m_heldProgress.clear();
}

void CPDFRebuildRecCls::StartLook()
{
    // On a large file the scan first reads the file as it is while another
    // thread looks for object streams (input::StreamLook, ScanWithLook).
    // Small files are expanded first, as they always were.
    const auto loaded = static_cast<std::uint64_t>(m_nBytesLoaded);
    if (loaded > m_nConcurrentLookAbove && Running() && m_look.Start(std::string_view(m_vecBytes.get(), loaded)))
        return;
    ExpandInput();
}

bool CPDFRebuildRecCls::ScanWithLook(const std::filesystem::path& output)
{
    if (!m_look.Started()) {
        ScanLoadedBytes();
        return true;
    }
    // The scan's progress is held until the look is done. When the file
    // names object streams and expanding them changes the input, the scan
    // starts over on the new input, in a new output.
    m_bHoldProgress = true;
    ScanLoadedBytes();
    if (m_look.Wait() == input::StreamLook::kMayHaveStreams) {
        m_bHoldProgress = false;
        if (!Running()) return true;  // stopped: nothing more is read
        ExpandInput();
        if (m_input.Changed()) {
            m_heldProgress.clear();
            ResetScanState();
            m_fileOut.CloseQuietly();
            if (!CreateOutput(output)) return false;
            ScanLoadedBytes();
            return true;
        }
    }
    SendHeldProgress();
    return true;
}

bool CPDFRebuildRecCls::RebuildPdfFile(std::filesystem::path input, std::filesystem::path output)
{
    m_strLastError.clear();
    if (!Running()) return Fail("stopped");
    ResetState();
    // A file left open by a failed run is finished now, before a new one starts.
    m_fileOut.CloseQuietly();
    m_pathInput = input;
    m_pathOutput = output;

    // The output is created (truncated) before anything is written: a path
    // that names the input would destroy the source.
    if (SameFile(input, output)) return Fail("output " + Quoted(output) + " is the input file");

    bool writing = false;
    try {
        if (!m_fileIn.Open(input, CFile::Mode::Read))
            return Fail("cannot open input " + Quoted(input) + ": " + m_fileIn.LastErrorText());
        LoadInputBytes(m_fileIn);
        // The input stays open while the file is written: large objects are
        // copied from it where its bytes are still the ones loaded.
        m_bCopyFromInput = m_vecBytes.SameSource(m_fileIn);
        if (!m_bCopyFromInput) m_fileIn.Close();
        writing = true;
        bool ok = WriteRebuiltFile(output) != 0;
        m_fileIn.CloseQuietly();
        if (ok && m_vecBytes.FileChanged()) return Fail("the input file changed while it was read");
        if (ok) {
            m_strLastError.clear();
            ReleaseInput();
            return true;
        }
        return Fail(Running() ? "the output could not be completed" : "stopped");
    } catch (const CFileException& e) {
        if (writing) return Fail("cannot write output " + Quoted(output) + ": " + ErrorText(e.m_nError));
        return Fail("cannot read input " + Quoted(input) + ": " + ErrorText(e.m_nError));
    } catch (const RebuildTextError& e) {
        return Fail(e.what());
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& e) {
        return Fail(e.what());
    } catch (...) {
        return Fail("unexpected error");
    }
}

void CPDFRebuildRecCls::ResetState()
{
    m_look.Wait();
    m_bHoldProgress = false;
    m_heldProgress.clear();
    m_nBytesLoaded = 0;
    m_vecBytes.Reset();
    m_input = {};
    m_bCopyFromInput = false;
    m_nFileLength = 0;
    ResetScanState();
}

void CPDFRebuildRecCls::ReleaseInput()
{
    // What follows a run (the rescue) maps the output and the source again:
    // the loaded input, and every view into it, goes now rather than with
    // the engine.
    m_look.Wait();
    m_vecTyped.clear();
    m_curObj = {};
    m_placeholder = {};
    m_nBytesLoaded = 0;
    m_vecBytes.Reset();
}

void CPDFRebuildRecCls::ResetScanState()
{
    // What a scan of the loaded input builds; the input stays.
    m_pair = {};
    m_vecPageParents.clear();
    m_vecNextLevel.clear();
    m_nMaxObjNum = 0;
    m_nNewRoot = 0;
    m_nNewCatalog = 0;
    m_nNumbersPastLimit = 0;
    m_vecScanNotes.clear();
    m_nTypedCount = 0;
    m_vecNodes.clear();
    m_vecNodeBuild.clear();
    m_nTreeRoot = 0;
    m_nUnattached = 0;
    m_vecRootKids.clear();
    m_vecTyped.clear();
    m_placeholder = {};
    m_curObj = {};
    m_written = {};
    m_settledWritten.clear();
    m_bWrittenSettled = false;
    m_vecWritten.clear();
    m_vecPlaceholders.clear();
    m_nObjOffset = 0;
    m_vecTrailerPositions.clear();
    m_vecIndirectLengths.clear();
    m_mapIntegerObjects.clear();
    m_mapEncryptionOffsets.clear();
    m_mapNodeIndex.clear();
    m_mapTypedByNum.clear();
    m_mapParentCache.clear();
    m_nIndexedCount = -1;
    m_strScratch.clear();
    m_ownedTexts.clear();
    m_nPagesWritten = 0;
    m_strEmptyTree.clear();
}

void CPDFRebuildRecCls::ReserveInput(std::uint64_t length)
{
    if (length > RebuildLimits::kMaxInputBytes)
        throw std::runtime_error("input " + Quoted(m_pathInput) + " is too large (" +
                                 FormatInt(static_cast<std::int64_t>(length)) + " bytes; at most " +
                                 FormatInt(static_cast<std::int64_t>(RebuildLimits::kMaxInputBytes)) + ")");
    m_nBytesLoaded = 0;
}

void CPDFRebuildRecCls::ExpandInput()
{
    // Objects of object streams become classic objects after the file's
    // bytes; the file's own bytes stay where they are. The scan and its
    // progress run over the file and what was added.
    const auto loaded = static_cast<std::uint64_t>(m_nBytesLoaded);
    m_input = {};
    m_input.length = m_input.fileBytes = loaded;
    if (!Running()) return;
    m_input = input::ExpandInput(m_vecBytes, loaded, RebuildLimits::kMaxInputBytes);
    m_nBytesLoaded = static_cast<std::int32_t>(m_input.length);
    m_nFileLength = m_nBytesLoaded;
}

void CPDFRebuildRecCls::LoadInputBytes(CFile& input)
{
    m_vecBytes.Reset();
    m_nBytesLoaded = 0;
    m_input = {};
    m_nFileLength = static_cast<std::int64_t>(input.GetLength());
    const std::uint64_t length = static_cast<std::uint64_t>(m_nFileLength);
    ReserveInput(length);
    if (length > 0 && !m_vecBytes.Load(input, length, kavero::input::InputCapacity(length, RebuildLimits::kMaxInputBytes)))
        throw std::bad_alloc();
    const std::uint64_t arrived = length > 0 ? m_vecBytes.Length() : 0;

    // The file is in memory at once (mapped, or read whole); the loop walks
    // it in slices of 1 MiB and blocks of 2048 bytes, with a message and a
    // look at the run flag after each block, so the bytes kept, the messages
    // and the point where Stop ends the loading are those of reading block by
    // block.
    std::uint64_t count = 0;
    bool more = true;
    while (more && count < length && Running()) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kLoadSliceSize, length - count));
        const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(want, arrived - count));
        if (got == 0) {
            SendProgress(0);
            break;
        }
        more = got == want;
        std::size_t done = 0;
        while (done < got) {
            const std::size_t block = std::min(kLoadBlockSize, got - done);
            done += block;
            count += block;
            SendProgress(0);
            if (!Running()) {
                more = false;
                break;
            }
        }
    }
    m_nBytesLoaded = static_cast<std::int32_t>(count);
    m_input.length = m_input.fileBytes = count;
    // Only a whole file is expanded: a stopped load is not scanned.
    if (count == length) StartLook();
}

void CPDFRebuildRecCls::LoadBytes(std::string_view bytes)
{
    m_vecBytes.Reset();
    m_nBytesLoaded = 0;
    m_input = {};
    ReserveInput(bytes.size());
    if (!m_vecBytes.Assign(bytes.data(), bytes.size(), input::InputCapacity(bytes.size(), RebuildLimits::kMaxInputBytes)))
        throw std::bad_alloc();
    m_nBytesLoaded = static_cast<std::int32_t>(bytes.size());
    m_nFileLength = static_cast<std::int64_t>(bytes.size());
    ExpandInput();
}

std::string_view CPDFRebuildRecCls::ReadLine(std::uint32_t position, std::size_t* firstJ) const
{
    if (firstJ) *firstJ = rebuild_detail::npos;
    const std::uint32_t loaded = static_cast<std::uint32_t>(m_nBytesLoaded);
    if (position >= loaded || !Running()) return {};
    const char* start = m_vecBytes.get() + position;
    const std::size_t remaining = loaded - position;
    std::size_t done = 0;
    while (done < remaining) {
        const std::size_t slice = std::min(remaining - done, kLineSliceSize);
        std::size_t j = rebuild_detail::npos;
        const std::size_t end = rebuild_detail::FindLineEnd(start + done, slice, firstJ ? &j : nullptr);
        if (firstJ && *firstJ == rebuild_detail::npos && j != rebuild_detail::npos) *firstJ = done + j;
        if (end < slice) return {start, done + end};
        done += slice;
        if (done < remaining && !Running()) break;
    }
    return {start, done};
}

void CPDFRebuildRecCls::EmitObject(std::string_view text, std::int32_t objNum, bool trailingLineFeed, EmitSet set)
{
    m_nObjOffset = static_cast<std::int64_t>(m_fileOut.GetPosition()) + 1;
    m_fileOut.Write("\n", 1);
    if (const std::uint64_t at = CopyableOffset(text); at != kNotCopyable)
        m_fileOut.CopyFrom(m_fileIn, at, text.size());
    else
        m_fileOut.Write(text);
    if (trailingLineFeed) m_fileOut.Write("\n", 1);
    m_written = {m_nObjOffset, objNum};
    if (set == EmitSet::Written) {
        m_vecWritten.push_back(m_written);
        m_bWrittenSettled = false;
    } else {
        m_vecPlaceholders.push_back(m_written);
    }
}

std::uint64_t CPDFRebuildRecCls::CopyableOffset(std::string_view text) const
{
    // Large texts that are the file's own unchanged bytes go from file to
    // file without passing through this process; small ones cost less
    // through the write buffer than a system call each.
    constexpr std::size_t kCopyThreshold = 1u << 16;
    if (!m_bCopyFromInput || text.size() < kCopyThreshold || !m_fileIn.IsOpen()) return kNotCopyable;
    const char* base = m_vecBytes.get();
    if (text.data() < base || text.data() >= base + m_input.fileBytes) return kNotCopyable;
    const auto begin = static_cast<std::uint64_t>(text.data() - base);
    return m_input.FileBytes(begin, begin + text.size()) ? begin : kNotCopyable;
}

std::optional<std::int64_t> CPDFRebuildRecCls::WrittenOffset(std::int32_t objNum) const
{
    // The last object written under the number (tests and tools).
    for (auto it = m_vecWritten.rbegin(); it != m_vecWritten.rend(); ++it)
        if (it->nObjNum == objNum) return it->nOffset;
    return std::nullopt;
}

const LargeVector<std::pair<std::int32_t, std::int64_t>>& CPDFRebuildRecCls::SettledWritten() const
{
    if (m_bWrittenSettled) return m_settledWritten;
    // Dense numbers go through an array indexed by number (ascending for
    // free); the rare larger ones are sorted. Later objects overwrite
    // earlier ones of the same number.
    constexpr std::int64_t kDenseLimit = 1 << 22;
    std::int32_t highest = 0;
    for (const WrittenObjRecord& record : m_vecWritten)
        if (record.nObjNum < kDenseLimit) highest = std::max(highest, record.nObjNum);
    LargeVector<std::int64_t> dense(static_cast<std::size_t>(highest) + 1, -1);
    std::vector<std::pair<std::int32_t, std::int64_t>> sparse;
    std::size_t count = 0;  // dense numbers with an object
    for (const WrittenObjRecord& record : m_vecWritten) {
        if (record.nObjNum < 1) continue;
        if (record.nObjNum < kDenseLimit) {
            std::int64_t& slot = dense[static_cast<std::size_t>(record.nObjNum)];
            if (slot < 0) ++count;
            slot = record.nOffset;
        } else {
            sparse.emplace_back(record.nObjNum, record.nOffset);
        }
    }
    std::stable_sort(sparse.begin(), sparse.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_settledWritten.clear();
    m_settledWritten.reserve(count + sparse.size());
    for (std::size_t n = 1; n < dense.size(); ++n)
        if (dense[n] >= 0) m_settledWritten.emplace_back(static_cast<std::int32_t>(n), dense[n]);
    for (std::size_t k = 0; k < sparse.size(); ++k)
        if (k + 1 == sparse.size() || sparse[k + 1].first != sparse[k].first) m_settledWritten.push_back(sparse[k]);
    m_bWrittenSettled = true;
    return m_settledWritten;
}

std::optional<std::int64_t> CPDFRebuildRecCls::PlaceholderOffset(std::int32_t objNum) const
{
    const auto it = std::lower_bound(m_vecPlaceholders.begin(), m_vecPlaceholders.end(), objNum,
                                     [](const WrittenObjRecord& r, std::int32_t n) { return r.nObjNum < n; });
    if (it == m_vecPlaceholders.end() || it->nObjNum != objNum) return std::nullopt;
    return it->nOffset;
}

void CPDFRebuildRecCls::SettleNewNumbers() const
{
    if (m_nNewRoot != 0) return;
    if (m_nMaxObjNum <= RebuildLimits::kMaxObjectNumber - 10) {
        m_nNewRoot = m_nMaxObjNum + 1;
        m_nNewCatalog = m_nMaxObjNum + 10;
        return;
    }
    // The numbering reaches the limit: the two lowest numbers no object has.
    std::vector<bool> used(static_cast<std::size_t>(RebuildLimits::kMaxObjectNumber) + 1, false);
    const auto mark = [&used](std::int32_t number) {
        if (number > 0 && number <= RebuildLimits::kMaxObjectNumber) used[static_cast<std::size_t>(number)] = true;
    };
    for (const WrittenObjRecord& record : m_vecWritten) mark(record.nObjNum);
    for (const ObjRecord& record : m_vecTyped) mark(record.nObjNum);
    std::int32_t found[2] = {0, 0};
    int k = 0;
    for (std::size_t n = 1; n < used.size() && k < 2; ++n)
        if (!used[n]) found[k++] = static_cast<std::int32_t>(n);
    m_nNewRoot = found[0];
    m_nNewCatalog = found[1];
}

std::int32_t CPDFRebuildRecCls::RootNumber() const
{
    SettleNewNumbers();
    return m_nNewRoot;
}

std::int32_t CPDFRebuildRecCls::CatalogNumber() const
{
    SettleNewNumbers();
    return m_nNewCatalog;
}

}  // namespace kavero
