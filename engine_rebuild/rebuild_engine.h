// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// CPDFRebuildRecCls: the byte-stream rebuild engine of "Advanced Mode".
//
// A run loads the damaged file whole, walks it line by line, keeps every
// object it can delimit between a header line ("N 0 obj") and an "endobj"
// line, rebuilds a page tree bottom-up from the pages' /Parent references and
// writes a new file: a PDF 1.4 header, the kept objects, a new catalog, the
// rebuilt nodes, placeholder objects for missing numbers, a cross-reference
// table and a trailer. The damaged file's own cross-reference data is never
// read.
//
// Recovery precedence: every complete object is written, duplicates
// included; the cross-reference table names the last one written under a
// number. A page-tree node built at one level also takes the child nodes
// that name it at later levels (trees that mix pages and nodes). In a file with object streams the input layer has already
// left only the newest definition of each number (engine_input/input_plan.h).

#include "engine_input/engine_input.h"
#include "engine_input/input_limits.h"
#include "engine_input/stream_length.h"
#include "engine_input/xref_table.h"
#include "platform/file.h"
#include "platform/input_buffer.h"
#include "platform/large_buffer.h"
#include "platform/message_target.h"

#include <atomic>
#include <deque>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kavero {

// Limits for untrusted input, in one place.
struct RebuildLimits {
    // Positions inside the loaded data are 32-bit signed values.
    static constexpr std::uint64_t kMaxInputBytes = INT32_MAX;

    // Numbers readers hold (input::kMaxReadableObjectNumber): a header with
    // a larger one starts no object, and the new objects (the synthetic
    // root, the catalog) are numbered within it too.
    static constexpr std::int32_t kMaxObjectNumber = static_cast<std::int32_t>(input::kMaxReadableObjectNumber);

    // Placeholders fill the gaps of the numbering so that the table lists
    // every number. A damaged header or /Parent value can read as a huge
    // number ("2000000000 0 obj"), and one placeholder per missing number
    // would then write gigabytes. So gaps are filled only through the dense
    // part of the numbering: up to the highest number n written for which
    // at least one number in kMaxGapRatio up to n names an object (files
    // whose objects mostly sit in object streams are about one in twenty),
    // and at least up to kMinGapSpan or the number of objects written. No
    // conforming file has more than kMaxObjectNumber indirect objects. Where numbers are dense the placeholders are exactly one per
    // missing number up to the highest object number.
    static constexpr std::uint64_t kMaxGapRatio = input::XrefLimits::kMaxGapRatio;
    static constexpr std::uint64_t kMinGapSpan = input::XrefLimits::kMinGapSpan;
    static constexpr std::uint64_t kMaxIndirectObjects = kMaxObjectNumber;
};

// The string-position error: a terminating byte that a malformed object or
// trailer does not have was looked for past the end of its text.
class RebuildTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ParentPair {
    std::int32_t nChild = 0;   // a page or a page-tree node
    std::int32_t nParent = 0;  // the number it names as its parent
};

// Object texts are views of the loaded bytes (or of the engine's own
// composed text); they stay valid until the next run resets the engine.
struct ObjRecord {
    std::int32_t nObjNum = 0;
    std::int32_t nStartPos = 0;  // index of the first byte of the header line
    std::int32_t nLength = 0;
    std::string_view strText;
    std::int32_t nKind = 0;
};

struct PagesNodeRecord {
    std::int32_t nParent = 0;  // 0 for none
    std::int32_t nObjNum = 0;
    std::string strText;       // the node object exactly as it will be written
    std::int32_t nCount = 0;   // pages below the node
};

struct WrittenObjRecord {
    std::int64_t nOffset = 0;  // output offset of the first byte of the text
    std::int32_t nObjNum = 0;
};

enum ObjKind : std::int32_t {
    OBJ_OTHER = 0,
    OBJ_PAGE = 2,
    OBJ_CATALOG = 4,
    OBJ_PAGES = 5,
};

// Which set EmitObject records an object in.
enum class EmitSet { Written, Placeholder };

class CPDFRebuildRecCls {
public:
    CPDFRebuildRecCls();
    ~CPDFRebuildRecCls();
    CPDFRebuildRecCls(const CPDFRebuildRecCls&) = delete;
    CPDFRebuildRecCls& operator=(const CPDFRebuildRecCls&) = delete;

    // Rebuilds input into output. True when the output was written through
    // its final "%%EOF\r" line and closed. An output naming the input file is
    // refused before anything is created. A failed run leaves what it wrote.
    // A complete run lets go of the input it loaded (LoadedBytes() and
    // Typed() are then empty).
    bool RebuildPdfFile(std::filesystem::path input, std::filesystem::path output);

    // One line saying why the last run returned false; empty after success.
    const std::string& LastError() const { return m_strLastError; }

    // Files larger than this many bytes are looked at for object streams
    // while the scan runs (tests set it to try both ways).
    static constexpr std::uint64_t kConcurrentLookAbove = input::StreamLook::kWorthAbove;
    void LookConcurrentlyAbove(std::uint64_t bytes) { m_nConcurrentLookAbove = bytes; }

    // The /Count of the root node of the last file written completely (0
    // before any): a rebuild whose root counts no page recovered nothing.
    int PagesWritten() const { return m_nPagesWritten; }

    // When no page names a parent (or none is found at all), write a whole
    // file with an empty page tree instead of failing: a later pass (the
    // rescue) can still make pages of what survives, and the caller judges
    // the run by the pages in the end. Off by default: the run then fails
    // and the output ends after its ordinary objects.
    void WriteEmptyTreeWhenNoPage(bool on) { m_bEmptyTree = on; }
    // Why the last file's tree is empty (the reason the run would have
    // failed with); empty when it has pages or was not written.
    const std::string& EmptyTreeReason() const { return m_strEmptyTree; }

    // What the input layer left out of the last run's input and why, one
    // line each.
    // Then what the scan left out (headers naming numbers no reader holds).
    std::vector<std::string> InputNotes() const
    {
        std::vector<std::string> notes = m_input.notes;
        notes.insert(notes.end(), m_vecScanNotes.begin(), m_vecScanNotes.end());
        return notes;
    }

    // Receives WM_JOB_PROGRESS: wParam 0 after every block loaded, then the
    // scan position in thousandths after every line. Not owned.
    CMessageTarget* m_pProgressWnd = nullptr;

    // ---------------------------------------------------------------------
    // Internal phases of a run. They are public so that tests and tools can
    // drive one phase at a time; RebuildPdfFile is the only entry point the
    // application uses.

    void ResetState();
    void LoadInputBytes(CFile& input);
    // Loads bytes from memory, as LoadInputBytes would from a file (no
    // progress messages). For tests and tools.
    void LoadBytes(std::string_view bytes);

    // The line at a position, without its CR or LF; empty at or past the end.
    // With `firstJ`, also the index of the line's first 'j' (npos for none).
    std::string_view ReadLine(std::uint32_t position, std::size_t* firstJ = nullptr) const;
    void EmitObject(std::string_view text, std::int32_t objNum, bool trailingLineFeed, EmitSet set);

    // Scan (the first phase of WriteRebuiltFile).
    void ScanLoadedBytes();
    std::string_view ReadObject(std::int32_t start);
    std::int32_t GetObjectNumber(std::string_view text) const;
    void NoteNumberPastLimit(std::int64_t position, std::string_view text);
    std::int32_t ClassifyObject(std::string_view text, std::int32_t objNum);
    std::string_view ReadTrailer(std::int32_t start) const;
    // The entries the new trailer keeps of the damaged file's trailers
    // (/Info, /Encrypt, /ID), after every object is written.
    std::string TrailerEntries();

    // Gives every held-back page the attributes it inherits from its
    // ancestors in the damaged file's tree (after the scan).
    void InheritPageAttributes();

    // Page tree.
    std::int32_t GetParentNumber(std::int32_t objNum);
    void BuildPageTree();
    void FinishPageTree();

    // Creates the output and runs scan, tree and writer: 1 when complete.
    int WriteRebuiltFile(const std::filesystem::path& output);
    // Creates (truncates) the output and writes the header: the writer's
    // first step, which the scan needs before it can write objects.
    bool CreateOutput(const std::filesystem::path& output);
    // Closes the output, flushing it (the writer's last step).
    void CloseOutput() { m_fileOut.Close(); }

    // Read access to the state of the last run.
    std::string_view LoadedBytes() const { return {m_vecBytes.get(), static_cast<std::size_t>(m_nBytesLoaded)}; }
    std::int64_t FileLength() const { return m_nFileLength; }
    std::int32_t MaxObjNum() const { return m_nMaxObjNum; }
    // R, the synthetic root, and the new catalog's number: highest + 1 and
    // highest + 10, or the two lowest free numbers when those would pass
    // kMaxObjectNumber. Settled at the first call after the scan.
    std::int32_t RootNumber() const;
    std::int32_t CatalogNumber() const;
    const std::vector<ObjRecord>& Typed() const { return m_vecTyped; }
    // After the scan: one pair per page that names a parent, in file order.
    // After BuildPageTree: the (node, parent) pairs of the nodes built at the
    // last level that built any.
    const std::vector<ParentPair>& PageParents() const { return m_vecPageParents; }
    const std::vector<PagesNodeRecord>& Nodes() const { return m_vecNodes; }
    // The node at the top of the rebuilt tree, after BuildPageTree (null
    // when none was built).
    const PagesNodeRecord* TreeRoot() const;
    const std::vector<std::int32_t>& RootKids() const { return m_vecRootKids; }
    const LargeVector<WrittenObjRecord>& Written() const { return m_vecWritten; }
    const std::vector<WrittenObjRecord>& Placeholders() const { return m_vecPlaceholders; }
    std::optional<std::int64_t> WrittenOffset(std::int32_t objNum) const;
    std::optional<std::int64_t> PlaceholderOffset(std::int32_t objNum) const;
    const ObjRecord& CurrentObject() const { return m_curObj; }
    // Sets the number of held-back objects the tree looks at, as the writer
    // does after the scan. For tests that run the tree alone.
    void SetTypedCount() { m_nTypedCount = static_cast<std::int32_t>(m_vecTyped.size()); }

private:
    bool Running() const { return m_running.load(std::memory_order_relaxed) != 0; }
    void SendProgress(std::uintptr_t wParam);
    void ReserveInput(std::uint64_t length);
    void ExpandInput();
    void StartLook();
    void SendHeldProgress();
    bool ScanWithLook(const std::filesystem::path& output);
    void ResetScanState();
    void ReleaseInput();
    static constexpr std::uint64_t kNotCopyable = ~std::uint64_t(0);
    std::uint64_t CopyableOffset(std::string_view text) const;
    bool Fail(std::string reason);

    // Tree helpers (rebuild_tree.cpp).
    void IndexTyped();
    bool HasNode(std::int32_t objNum) const { return m_mapNodeIndex.count(objNum) != 0; }
    void BuildNode(std::int32_t parent);
    bool Attach(std::int32_t child, std::int32_t parent, bool childIsNode);
    std::size_t TopOf(std::size_t node);
    void ComposeNodes();
    void BuildEmptyTree();
    std::int32_t ParentOrRoot(std::int32_t objNum);

    // Writer helpers (rebuild_writer.cpp).
    bool WriteCatalogAndObjects(std::int32_t catalogNumber);
    bool WritePlaceholders();
    bool WriteLengthObjects();
    std::string CatalogEntries();
    bool WriteCrossReference(std::int64_t& highest);
    void WriteTrailer(std::int32_t catalogNumber, std::int64_t highest, std::int64_t xrefOffset);

    const std::atomic<int>& m_running;

    ParentPair m_pair;
    std::vector<ParentPair> m_vecPageParents;
    std::vector<ParentPair> m_vecNextLevel;
    std::int32_t m_nMaxObjNum = 0;
    void SettleNewNumbers() const;
    mutable std::int32_t m_nNewRoot = 0;     // 0 until settled
    mutable std::int32_t m_nNewCatalog = 0;
    int m_nNumbersPastLimit = 0;  // headers left out for their number
    std::vector<std::string> m_vecScanNotes;
    std::int32_t m_nTypedCount = 0;
    std::vector<PagesNodeRecord> m_vecNodes;
    // How each node of m_vecNodes is being built: its children as found
    // (pages and nodes), the parent its text names, and the node it is
    // attached below (an index, for the union-find; kUnattached for none).
    struct NodeChild {
        std::int32_t number;
        bool isNode;
    };
    static constexpr std::size_t kUnattached = SIZE_MAX;
    struct NodeBuild {
        std::vector<NodeChild> children;
        std::int32_t grand = 0;
        std::size_t attachedTo = kUnattached;  // the union-find's link: shortened as it is walked
        std::size_t joined = kUnattached;      // the node it was attached below
    };
    std::vector<NodeBuild> m_vecNodeBuild;
    std::int32_t m_nTreeRoot = 0;  // number of the node the catalog names
    std::size_t m_nUnattached = 0;  // nodes built and not attached below another
    std::vector<std::int32_t> m_vecRootKids;
    std::int32_t m_nBytesLoaded = 0;
    InputBuffer m_vecBytes;  // the whole input; m_nBytesLoaded bytes
    std::vector<ObjRecord> m_vecTyped;
    ObjRecord m_placeholder;
    ObjRecord m_curObj;
    WrittenObjRecord m_written;
    // The map from number to the offset of the last object written under
    // it is settled from m_vecWritten when it is needed (after the objects
    // are written): sorted by number, numbers from 1. Hashing a million
    // numbers as they are written cost more than all the rest of writing.
    const LargeVector<std::pair<std::int32_t, std::int64_t>>& SettledWritten() const;
    mutable LargeVector<std::pair<std::int32_t, std::int64_t>> m_settledWritten;
    mutable bool m_bWrittenSettled = false;
    // Placeholders are written once per number in ascending order, so their
    // list is sorted and serves as the map from number to offset.
    LargeVector<WrittenObjRecord> m_vecWritten;
    std::vector<WrittenObjRecord> m_vecPlaceholders;
    std::int64_t m_nFileLength = 0;
    std::int64_t m_nObjOffset = 0;
    CFile m_fileOut;

    // Trailers seen by the scan, as positions in the loaded data; their texts
    // are read once the scan is over.
    std::vector<std::int32_t> m_vecTrailerPositions;

    // Streams' indirect lengths as their bytes state them (the object the
    // /Length names, the measured length), and the integers of the small
    // objects that may be such lengths; settled after every object is
    // written (WriteLengthObjects).
    static constexpr std::size_t kMaxLengthObjectBytes = 64;
    std::vector<input::MeasuredStream> m_vecIndirectLengths;
    std::unordered_map<std::int32_t, std::int64_t> m_mapIntegerObjects;
    // Encryption dictionaries as written: number -> output offset. A
    // trailer's /Encrypt is kept only when the object the new table names
    // under that number is one of them (a later object of the number, such
    // as the synthetic root, replaces it). Encryption dictionaries are a few
    // hundred bytes; larger objects are not looked at.
    static constexpr std::size_t kMaxEncryptionObjectBytes = 4096;
    std::unordered_map<std::int32_t, std::int64_t> m_mapEncryptionOffsets;

    // Indexes that keep the tree's look-ups linear; they never change what
    // is built.
    std::unordered_map<std::int32_t, std::size_t> m_mapNodeIndex;         // node number -> m_vecNodes index
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> m_mapTypedByNum;  // number -> m_vecTyped indexes
    std::unordered_map<std::int32_t, std::int32_t> m_mapParentCache;      // GetParentNumber results
    std::int32_t m_nIndexedCount = -1;  // m_nTypedCount the index was built for

    std::string m_strScratch;  // composed texts (placeholders, catalog)
    // Object texts the engine mended (a closing "endobj", inherited page
    // attributes); held objects point into it, and a deque never moves them.
    std::deque<std::string> m_ownedTexts;
    int m_nPagesWritten = 0;
    bool m_bEmptyTree = false;
    std::string m_strEmptyTree;
    CFile m_fileIn;                 // the input, open during the run
    bool m_bCopyFromInput = false;  // its bytes are still the ones loaded
    input::ExpandedInput m_input;   // what the input layer made of the loaded file

    // The look for object streams that runs beside the scan of a large
    // file, and the scan's progress held back until it is done: runs of
    // equal values with their counts (the scan reports every line).
    input::StreamLook m_look;
    bool m_bHoldProgress = false;
    std::vector<std::pair<std::uintptr_t, std::uint64_t>> m_heldProgress;
    std::uint64_t m_nConcurrentLookAbove = kConcurrentLookAbove;
    std::string m_strLastError;
    std::filesystem::path m_pathInput;
    std::filesystem::path m_pathOutput;
};

}  // namespace kavero
