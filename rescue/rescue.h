// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The rescue: what survives a cut, made drawable, and the account of what
// came back.
//
// Why this layer exists: truncation is the commonest damage, and writers put
// font dictionaries and page objects at the end of the file. Both engines
// keep every object that survives whole, yet a page whose fonts are lost
// draws blank, a content stream whose page object is lost is never drawn,
// and a reference to a lost object makes readers reconstruct the file. This
// layer runs after either engine, on the engine's output (our own file,
// ending in a classic cross-reference table) and the source's bytes, and
// mends that:
//   - a lost font object gets a substitute: a simple font naming one of the
//     standard 14 fonts (serif, sans or mono from whatever survives of the
//     lost font, else sans), with its surviving /Encoding or WinAnsiEncoding;
//     a page that selects fonts it has no /Font resource for gets them too.
//     Composite (Type0) fonts cannot be substituted that way: they are
//     counted and noted;
//   - a lost font with enough text has its codes learnt from what every
//     page shows with it (codes/): read as language, they draw with a font
//     of those characters (fonts/) in place of the substitute; two-byte
//     codes, or one-byte codes given in order of first use, that do not
//     read draw as grey boxes (lost_text.cpp);
//   - a content stream that nothing references becomes a new page, placed
//     among the surviving pages in the order of the content in the file;
//   - the content stream the source's cut ended keeps its whole operators;
//     an image it ended keeps the rows that decode, the rest padded blank;
//     a TrueType program it ended keeps its whole tables when they hold
//     every glyph (any other cut font program is left out: it draws no
//     better than the reader's own substitute, and sometimes worse);
//   - a form or image the content paints by a name its resources do not
//     give (they were lost) is found by the /Name its own dictionary
//     carries, when one stream alone carries it; a form without resources
//     of its own draws with the page's, so its fonts get substitutes too;
//   - the source's object streams are read as far as they decode for its
//     page count (the engines already get every object that lies wholly
//     in the part of a cut object stream that decodes);
//   - every other reference to a lost object names a `null` object.
// The mends are an incremental update appended to the engine's output: the
// engine's bytes stay as they are and a healthy file gets no update at all,
// so it is byte for byte what the engine wrote. An encrypted file that
// opens with the empty user password is read decrypted and its update is
// encrypted the file's own way; one that does not gets no new stream. Alongside,
// every page gets a verdict (complete, or why not: PageKind) and the file an
// account derived from them (PageAccount), which the jobs, the command
// line's report and the wizard all read.
//
// Contract: PlanRescue reads two views of bytes and returns the update and
// the account; it holds no state of its own and may run on any thread, one
// call per file (the installed fonts' glyph orders and the free fonts that
// draw learnt text are read once per process, at the first lost font that
// needs them, and shared read-only). Work is linear in the sizes of the two inputs; what is decoded and
// how many candidates are looked at are bounded by RescueLimits, so a hostile
// file gives a bounded, possibly smaller, rescue and a note, never a crash, a
// hang or unbounded memory. Stop: the optional run flag is polled between
// objects; when it is cleared the plan ends early with an empty update (the
// engine's output stays as it is) and the account of that output: pages
// not looked at are counted unchecked.

#include "engine_input/input_limits.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::rescue {

// Bounds for the untrusted bytes this layer decodes and parses, in one
// place; tests may lower them.
struct RescueLimits {
    // A content stream decodes to at most this many bytes: page contents of
    // real documents stay far below; a larger one is a decompression bomb,
    // and its prefix is all that is looked at.
    std::uint64_t maxDecodedStream = 64u << 20;
    // All content decoded for one file: at most this many times the output's
    // size (plus a floor for small files). Real content compresses 3 to 6
    // times; the ratio keeps the whole pass linear in the file.
    std::uint64_t maxDecodedRatio = 16;
    std::uint64_t minDecodedBudget = 256u << 20;
    // Unreferenced streams looked at as page content: one per new page.
    std::size_t maxOrphanCandidates = 100000;
    // Font names one page may select and get substitutes for.
    std::size_t maxFontNamesPerPage = 1024;
    // Dictionaries and arrays nested deeper than this are malformed; it also
    // bounds the parser's recursion.
    int maxNesting = 64;
    // /Parent levels walked for inherited resources; ends cyclic chains too.
    int maxTreeDepth = 64;
    // Object numbers above this are not mended and never given: readers
    // hold no more objects (a reference past it is written `null`, and the
    // update's new objects take free numbers below it).
    std::int64_t maxObjectNumber = input::kMaxReadableObjectNumber;
    // How much of the source's end is searched for the object the cut ended.
    std::uint64_t maxTailBytes = 64u << 20;
    // Lost fonts (and font names of pages from orphan content) whose codes
    // are decided per file: real documents use a few dozen fonts, and one
    // decision may spend the solver's whole budget. The rest keep the
    // substitute (or nothing, for two-byte codes) and a note says so.
    std::size_t maxFontsDecided = 256;
};

// Why a page is not as the source drew it. A page may be of several kinds.
enum class PageKind : std::uint8_t {
    SubstituteFonts,    // draws lost fonts (or fonts whose program is lost) with substitutes
    FromOrphanContent,  // a new page made of a content stream nothing referenced
    WithoutContent,     // its content is lost: it draws blank
    LostResources,      // images, forms, fonts or what they need, at any depth, are lost or do not decode
    DamagedContent,     // some of its content is lost, cut short, or does not decode
    Unchecked,          // the run was stopped before the page was looked at
    DecipheredFonts,    // draws lost fonts whose codes were learnt from their text
    TextLost,           // shows text of a lost font whose codes could not be read: boxes where it stood
};
inline constexpr int kPageKinds = 8;

// One page's verdict: complete, or the kinds that say why not.
struct PageVerdict {
    int page = 0;            // 1-based, in the output's page order
    bool complete = false;   // draws as the source did
    std::uint8_t kinds = 0;  // bits of PageKind

    bool Has(PageKind kind) const { return (kinds & (1u << static_cast<unsigned>(kind))) != 0; }
    void Add(PageKind kind) { kinds = static_cast<std::uint8_t>(kinds | (1u << static_cast<unsigned>(kind))); }
};

// What came back of one file: the pages' verdicts, and their counts by kind
// (derived from the verdicts: see page_verdict.h). A page may count in more
// than one kind; every page that is not complete counts in at least one.
struct PageAccount {
    int written = 0;            // pages in the output
    int complete = 0;           // content and every resource it uses present and decoding
    int substituteFonts = 0;    // draws with at least one substitute font
    int fromOrphanContent = 0;  // a new page made of a content stream nothing referenced
    int withoutContent = 0;     // its content is lost: it draws blank
    int lostResources = 0;      // its content is there, but something it uses is lost or does not decode
    int damagedContent = 0;     // part of its content is lost, cut short, or does not decode
    int unchecked = 0;          // not looked at: the run was stopped
    int decipheredFonts = 0;    // draws lost fonts with codes learnt from their text
    int textLost = 0;           // shows text whose codes could not be read
    std::optional<int> sourcePages;  // what a surviving page-tree /Count says
    std::vector<std::string> notes;
    // One per written page, in order; empty when the file lost nothing (its
    // pages are then all complete, known without looking at each).
    std::vector<PageVerdict> pages;

    // Every written page is complete.
    bool Complete() const { return written > 0 && complete == written; }
    // "134 pages: 14 complete, 118 with substitute fonts, 2 without content
    // (the source had 134)"; pages with lost resources, damaged content or
    // not checked are said too.
    std::string Summary() const;
    // "recovered", "partial" (pages came back, not all complete) or "failed".
    const char* Status() const;
};

struct RescuePlan {
    std::string update;  // bytes to append to the output; empty: nothing to mend
    PageAccount account;
};

// Plans the rescue of `output` (the engine's file) with the help of
// `source` (the damaged file). `apply` false only counts: the update stays
// empty and the account describes the output as it is.
// `quickAnswer` false skips the look at whether the file lost anything at
// all, for a caller that has made it already.
RescuePlan PlanRescue(std::string_view output, std::string_view source, bool apply, const RescueLimits& limits = {},
                      const std::atomic<int>* running = nullptr, bool quickAnswer = true);

// PlanRescue on files: appends the update to `output` in place. False (with
// `error`) when a file cannot be read or the update cannot be written; the
// output is then as the engine wrote it.
// `sourceLostNothing`: SourceFileLostNothing(source), when it is known
// already; a source that lost nothing is then not read at all when the
// output holds every object it names.
bool RescueFile(const std::filesystem::path& output, const std::filesystem::path& source, bool apply,
                PageAccount& account, std::string& error, const std::atomic<int>* running = nullptr,
                std::optional<bool> sourceLostNothing = std::nullopt);

// Whether the source lost nothing by its own account: it ends with its
// end-of-file marker and its own cross-reference data holds. It needs only
// the source, so a caller may run it while the engine works; when the run
// flag is cleared it ends early with false. Nothing when the file cannot be
// read.
std::optional<bool> SourceFileLostNothing(const std::filesystem::path& source,
                                          const std::atomic<int>* running = nullptr);

}  // namespace kavero::rescue
