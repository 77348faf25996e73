// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// COrvelAdvanceModeRecCls: the object-scan recovery engine of "Standard Mode".
//
// It never trusts the damaged file's cross-reference data: ScanPdfFile loads
// the whole file once and pairs every object header line with the next
// "endobj" (and a "trailer" with the next "%%EOF"), building a table of byte
// ranges of the loaded data. RepairPdfFile flattens the page tree into one
// root node by patching references in place and writes a new file around the
// surviving objects; SalvagePdfFile writes the non-page objects into a
// minimal shell. Recovery precedence: of several objects with one number the
// first in the file is kept; of several trailers the first is copied, while
// the /Root of the last complete trailer names the catalog. In a file with
// object streams the input layer has already left only the newest definition
// of each number (engine_input/input_plan.h).

#include "engine_input/engine_input.h"
#include "engine_input/page_attributes.h"
#include "engine_input/stream_length.h"
#include "engine_input/xref_table.h"
#include "engine_scan/number_index.h"
#include "platform/file.h"
#include "platform/input_buffer.h"
#include "platform/large_buffer.h"
#include "platform/message_target.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kavero {

// Limits for untrusted input, in one place.
struct ScanLimits {
    // Offsets inside the loaded data are 32-bit: larger files are refused.
    static constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFull;
};

struct ScanMark {
    char kind;               // 'S' header, 'E' endobj, 'T' trailer, 'D' %%EOF
    std::uint32_t position;  // byte offset in the loaded data
    std::uint32_t value;     // 'S': object number; 'T': 999999999; else 0
};

struct ObjectEntry {
    std::uint32_t number;  // object number, 999999999 for the trailer region
    std::uint32_t offset;  // first byte in the loaded data
    std::uint32_t length;  // bytes of the entry
};

class COrvelAdvanceModeRecCls {
public:
    static constexpr std::uint32_t kTrailerNumber = 999999999;
    static constexpr std::uint32_t kNoRootPages = 99999999;

    COrvelAdvanceModeRecCls();
    ~COrvelAdvanceModeRecCls();
    COrvelAdvanceModeRecCls(const COrvelAdvanceModeRecCls&) = delete;
    COrvelAdvanceModeRecCls& operator=(const COrvelAdvanceModeRecCls&) = delete;

    bool ScanPdfFile(const std::filesystem::path& source);
    bool RepairPdfFile(const std::filesystem::path& output, const std::filesystem::path& source);
    bool SalvagePdfFile(const std::filesystem::path& output, const std::filesystem::path& source);

    // Pages listed in the root node of the last repaired file written (0
    // before any): a repair that lists none has recovered nothing to show.
    int PagesWritten() const { return m_nPagesWritten; }

    // What the input layer left out of the last scan and why (object streams
    // it could not read, an encrypted file's streams), one line each.
    // Then what the scan left out (headers naming numbers no reader holds).
    std::vector<std::string> InputNotes() const
    {
        std::vector<std::string> notes = m_input.notes;
        notes.insert(notes.end(), m_vecScanNotes.begin(), m_vecScanNotes.end());
        return notes;
    }

    // Files larger than this many bytes are looked at for object streams
    // while the line scan runs (tests set it to try both ways).
    static constexpr std::uint64_t kConcurrentLookAbove = input::StreamLook::kWorthAbove;
    void LookConcurrentlyAbove(std::uint64_t bytes) { m_nConcurrentLookAbove = bytes; }

    // Why the last operation returned false, in one line (empty after success).
    const std::string& LastError() const { return m_strLastError; }

    CMessageTarget* m_pProgressWnd = nullptr;

    // --- The object table: entries in file order under increasing keys. ---
    struct TableRow {
        std::uint32_t key;
        ObjectEntry entry;
        // Set when a patch had to grow the entry (a longer reference than the
        // bytes it replaces): the entry's bytes then live here.
        std::unique_ptr<std::string> grown;
        // Length of the entry's text (its bytes up to the first zero byte),
        // found once: every pass reads it and patches never add a zero byte.
        mutable std::uint32_t textLength = kUnknownLength;
        bool removed = false;
        // The object ended after "endstream" with its "endobj" missing: the
        // writers close it.
        bool endobjMissing = false;
        // A patch changed its bytes in the loaded data: they differ from the
        // file's.
        bool patched = false;
        // What the repair's searches find in the entry's text (TextKind
        // bits), found once for all of them; valid while the entry is
        // unpatched.
        mutable std::uint8_t kinds = 0;
    };
    static constexpr std::uint32_t kUnknownLength = 0xFFFFFFFFu;

    // The repair's questions about an entry's text. "Found" is a first
    // occurrence at an index above 0, "present" any occurrence.
    enum TextKind : std::uint8_t {
        kKnown = 1,        // the bits below are set
        kNode = 2,         // "Type /Pages" or "Type/Pages" found
        kNodeNamed = 4,    // either present
        kPage = 8,         // "Type/Page" or "Type /Page" found
        kPageTab = 16,     // "Type/Page" or "Type\t/Page" found
        kCatalog = 32,     // "Type /Catalog" or "Type/Catalog" found
        kGraphicsStates = 64,  // "ExtGState<<" found
    };
    static std::uint8_t ClassifyText(std::string_view text);

    // Read access for tests and tools. The marks are kept from a scan to
    // the next repair or salvage, which has no use for them.
    const LargeVector<ScanMark>& Marks() const { return m_vecMarks; }
    std::vector<ObjectEntry> Objects() const;  // entries left, in key order
    std::vector<std::uint32_t> ObjectKeys() const;
    std::string_view EntryBytes(const TableRow& row) const;
    std::string_view EntryText(const TableRow& row) const;  // up to the first zero byte
    std::string_view LoadedData() const { return {m_pData.get(), m_nDataLength}; }
    std::uint32_t MaxObjectNumber() const { return m_nMaxObjectNumber; }
    const std::string& RootNumber() const { return m_strRootNumber; }
    const std::string& PagesNumber() const { return m_strPagesNumber; }
    std::uint32_t RootPagesNumber() const { return m_nRootPagesNumber; }
    int CatalogNumber() const { return m_nCatalogNumber; }

private:
    struct PageList {
        std::string kids;  // "12 0 R " per page
        int count = 0;
    };

    // Objects written into the output, for its cross-reference table: the
    // number's entry names the object the writer wrote for the purpose
    // (a higher rank wins over a copied object of the same number).
    class WrittenObjects final : public input::XrefEntrySource {
    public:
        enum Rank : std::int8_t { kNone = -1, kCopied = 0, kReplacement = 1, kRootNode = 2, kCatalog = 3 };
        // Room for numbers up to `highest` (a hint).
        void Reserve(std::uint32_t highest);
        void Add(std::int64_t number, std::uint64_t offset, Rank rank);
        bool Has(std::int64_t number) const;
        // The cross-reference entries, one per number, ascending.
        std::size_t Count() const override { return m_nCount; }
        void Rewind() override;
        bool Next(input::XrefEntry& entry) override;

    private:
        // An offset and the rank of the object written there in one word:
        // the rank plus one in the low byte, 0 for no object.
        using Slot = std::uint64_t;
        static Rank RankOf(Slot slot) { return static_cast<Rank>(static_cast<int>(slot & 0xFF) - 1); }
        static std::int64_t OffsetOf(Slot slot) { return static_cast<std::int64_t>(slot >> 8); }
        // By number: a plain array for the numbers files use, a map for the
        // numbers damaged headers make up. Of equal ranks the first written
        // keeps its entry.
        LargeVector<Slot> m_dense;
        std::map<std::int64_t, Slot> m_sparse;
        std::size_t m_nCount = 0;  // numbers with an entry
        std::size_t m_nDenseNext = 0;
        std::map<std::int64_t, Slot>::const_iterator m_sparseNext;
    };

    bool Running() const;
    void ExpandAndScan();
    // Returns the progress it held back (see ExpandAndScan).
    std::vector<std::uintptr_t> ScanLines(std::uint64_t length, const input::StreamLook* look);
    void SendScanProgress(std::uintptr_t thousandths);
    void AddHeaderMark(std::uint32_t position, int number);
    void PairMarks();
    bool OpenOutputAndSource(const std::filesystem::path& output, const std::filesystem::path& source);
    void ReleaseMarks() { LargeVector<ScanMark>().swap(m_vecMarks); }
    std::uint8_t Kinds(const TableRow& row) const;
    void ClassifyRows();
    bool CollectPageTreeNodes();  // true when a node set the root
    void RootFromParentRefs();
    void PatchCatalog();
    PageList CollectPages();
    void SetRootStrings();
    void RemoveListedKeys();
    std::string CatalogEntries(const std::string& node);
    bool ReplaceableGraphicsState(std::int64_t number);
    input::LengthLookup LengthLookup();
    void Overwrite(TableRow& row, std::size_t at, std::size_t oldLength, std::string_view replacement);
    void InheritPageAttributes(TableRow& row, input::InheritedAttributes& inherit);
    input::ObjectLookup RowLookup();
    void IndexRowsByNumber();
    void FindTreeOrder();
    void WriteEntry(const TableRow& row, WrittenObjects& written, bool closeStream);
    bool CopyableFromSource(const TableRow& row) const;
    void WriteTrailerAndClose(const std::string& catalog, WrittenObjects& written);
    bool Fail(std::string reason);

    LargeVector<ScanMark> m_vecMarks;
    std::vector<std::uint32_t> m_vecRemoveKeys;
    NumberSet m_mapByNumber;
    LargeVector<TableRow> m_mapObjects;  // sorted by key
    int m_bCatalogPending = 1;
    int m_nCatalogNumber = 0;
    std::uint32_t m_nMaxObjectNumber = 0;
    std::string m_strRootNumber;
    std::string m_strPagesNumber;
    std::string m_strParentRef;
    std::uint64_t m_nScanPos = 0;
    CFile m_fileSource;
    CFile m_fileOutput;
    InputBuffer m_pData;
    std::uint64_t m_nDataLength = 0;
    std::uint32_t m_nRootPagesNumber = kNoRootPages;
    std::set<std::string> m_setGsNumbers;
    std::string m_strLastError;
    std::vector<ObjectEntry> m_vecTrailers;  // every complete trailer region, in file order
    // Catalogs defined again under a number that already has a row (an
    // update's new catalog), in file order: the table keeps the first
    // definition, the new catalog's entries come from the newest.
    std::vector<ObjectEntry> m_vecLaterCatalogs;
    bool m_bInherited = false;              // page attributes taken from the tree once
    int m_nPagesWritten = 0;
    int m_nNumbersPastLimit = 0;  // headers that started no object for their number
    std::vector<std::string> m_vecScanNotes;
    std::uint64_t m_nConcurrentLookAbove = kConcurrentLookAbove;
    input::ExpandedInput m_input;            // what the input layer made of the loaded file
    bool m_bCopyFromSource = false;          // the reopened source may serve unpatched bytes
    NumberIndex m_mapRowByNumber;  // number -> row, for the tree walk
    // Place of each page in the damaged file's tree, where it can be walked.
    NumberIndex m_mapTreePosition;
};

}  // namespace kavero
