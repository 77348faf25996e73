// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Undoing a line-end conversion inside stream data.
//
// A PDF sent through a text-mode transfer (FTP in ASCII mode, a checkout
// with autocrlf, unzip -a, a text editor) has its line ends converted: every
// LF written as CR LF, or every CR LF as LF. The structure survives, since
// both engines find objects by their text, but the data of every binary
// stream changed: Flate data no longer inflates, JPEG data breaks.
//
// The stream's /Length says how many bytes the data had, so it says how many
// line ends were converted:
//   LF -> CR LF:  /Length + pairs added = length of the data as found
//   CR LF -> LF:  length of the data as found + pairs lost = /Length
// What it does not say is which line ends. Where the data's first filter
// checks what it reads, the choice is searched for and accepted only when
// the filter accepts all of it: FlateDecode data must inflate to its end with
// its Adler-32 checksum holding; DCTDecode data must walk as a JPEG to its
// end marker, its entropy-coded data decoding block by block where the frame
// is baseline (jpeg_scan.h). Other data is converted back only when the
// count leaves one choice. In both conversions the rare choice is the genuine one (a CR LF
// pair that was in the data before an LF -> CR LF conversion, an LF that
// lost its CR in a CR LF -> LF one), so the search prefers the common choice
// and takes the rare one where the filter fails soon after.
//
// The file says which conversion to suspect: after LF -> CR LF no LF stands
// alone anywhere in the file and the lines between objects end in CR LF;
// after CR LF -> LF no CR LF pair is left anywhere. A file that shows neither
// is never looked at further, and in one that does, only streams whose
// /Length disagrees with their data are.
//
// Contract: pure functions over views of untrusted bytes; any thread. Every
// search is bounded by LineEndLimits (candidate positions, tries and bytes
// inflated per stream, streams per file): a hostile stream ends its search
// and is left as found, never a hang.

#include "engine_input/input_limits.h"
#include "engine_input/input_plan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::input {

struct LineEndLimits {
    // Line ends in one stream the choice is made among. A line end stands
    // about every 256 bytes of compressed data, so this covers streams of
    // about a gigabyte (the positions take 4 bytes each); larger ones are
    // left as found. The search itself is bounded by the tries and the work.
    std::size_t maxCandidates = 1 << 22;
    // Runs of the filter's check per stream, each from a decision point
    // with one choice changed. A wrong choice mostly shows only in the
    // checksum at the end, so finding one genuine line end may take a run
    // from each line end; the bound ends hostile data that keeps failing.
    std::size_t maxTries = 4096;
    // Decision points tried, nearest first, before the search goes on from
    // the one whose run failed furthest on (when any failed further on than
    // before): errors a wrong choice causes show within a few line ends.
    std::size_t lookback = 24;
    // Bytes fed to the filter's check per stream: this many times the data's
    // size plus a constant, so that small streams may search widely and
    // large ones stay linear. The file as a whole gets the same ratio of its
    // size plus four times the constant.
    std::uint64_t workRatio = 32;
    std::uint64_t workConstant = 32u << 20;
    // Output a check may inflate per run before the data counts as a
    // decompression bomb (the output is not kept, only counted).
    std::uint64_t maxInflatedRatio = 1024;
    // Streams restored per file; beyond this the rest are left as found.
    std::size_t maxStreams = 100000;
    // Line ends after "endobj" and "endstream" looked at for the file's view.
    std::size_t maxSampledLineEnds = 4096;
};

enum class LineEndConversion { kNone, kLfToCrLf, kCrLfToLf };

const char* ConversionName(LineEndConversion conversion);

// What the file's line ends say.
struct FileLineEnds {
    std::size_t structuralCrLf = 0;  // line ends after "endobj"/"endstream" that are CR LF
    std::size_t structuralLf = 0;    // that are a lone LF
    bool loneLf = false;             // a lone LF stands somewhere in the file
    bool crLf = false;               // a CR LF pair stands somewhere in the file

    // The conversion the file shows, or kNone when it shows none.
    LineEndConversion Suspected() const;
};

// One pass that stops as soon as it has seen both a lone LF and a CR LF
// pair, which every file with some binary data does within its first
// kilobytes: whether the file may have been converted at all.
bool MayBeLineEndConverted(std::string_view file);

FileLineEnds ReadFileLineEnds(std::string_view file, const LineEndLimits& limits = {});

// The first filter of a /Filter value ("/FlateDecode", "[/FlateDecode
// /DCTDecode]"), as it bears on the data as stored.
enum class FirstFilter { kNone, kFlate, kDct, kOther };
FirstFilter ReadFirstFilter(std::optional<std::string_view> filterValue);

struct RestoredStream {
    bool restored = false;
    std::string bytes;        // the data restored, when restored
    std::size_t converted = 0;  // line ends converted back
    std::size_t tries = 0;      // runs of the filter's check
    std::uint64_t work = 0;     // bytes fed to it, within the bound
    std::string reason;       // why it was left as found
};

// The stream's data restored, or why not. `region` is everything between
// the "stream" keyword and "endstream" (the line ends around the data
// included: which of them belong to the data is tried). `length` is the
// stream's /Length, nullopt when lost (then only a checking filter can say
// which line ends to convert). A stream whose data already decodes, or
// whose length disagrees for another reason, is left as found.
RestoredStream RestoreLineEnds(std::string_view region, std::optional<std::int64_t> length, FirstFilter filter,
                               LineEndConversion conversion, const LineEndLimits& limits = {});

// What the engines read instead, for a whole file: each stream object whose
// data was restored, given again as a classic object with its true /Length,
// and its old bytes to hide.
struct RestoredObject {
    std::int64_t number = 0;
    ByteRange range;   // the object in the file: to hide
    std::string text;  // "N G obj ... endobj" with the data restored
};
struct LineEndPlan {
    LineEndConversion conversion = LineEndConversion::kNone;
    std::vector<RestoredObject> objects;  // ascending by range
    std::size_t examined = 0;             // streams whose /Length disagreed
    std::vector<std::string> notes;
};
LineEndPlan PlanLineEndRestore(std::string_view file, const LineEndLimits& limits = {},
                               const InputLimits& inputLimits = {});

}  // namespace kavero::input
