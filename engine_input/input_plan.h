// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What both recovery engines read: the file's own bytes, plus what this layer
// adds for files written with object streams (PDF 1.5 and later).
//
// Neither engine can see an object compressed inside an object stream
// (/Type /ObjStm), and files with object streams usually keep their trailer
// dictionary (/Root, /Info, /ID) in a cross-reference stream (/Type /XRef)
// instead of after a "trailer" keyword. So, before the engines scan, this
// layer
//   - decodes every object stream and hands each object in it to the engines
//     as a classic "N 0 obj ... endobj" object, appended after the file's
//     bytes;
//   - when the file has no classic trailer naming a catalog, appends one
//     made from the newest cross-reference stream;
//   - hides from the engines the object-stream containers, the
//     cross-reference streams and every definition of an object number that
//     a later update replaced (the hidden bytes read as blanks).
// Recovery precedence, for files with object streams or cross-reference
// streams: of several definitions of one number, classic or compressed, the
// one latest in the file wins (an incremental update is appended after what
// it replaces; a compressed object counts at the position of its stream).
// A file with neither passes through untouched: the plan is inactive.
//
// Contract: PlanInput reads the file's bytes only and may be called from any
// thread; the engine that loaded the bytes then builds its input with
// ApplyPlan, on its own thread. Untrusted input is bounded by InputLimits:
// a hostile stream gives a bounded plan and a note, never a crash, a hang or
// unbounded memory.

#include "engine_input/input_limits.h"
#include "engine_input/pdf_syntax.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::input {

struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // one past the last byte
};

struct InputPlan {
    // False: the engines read the file's bytes exactly as they are.
    bool active = false;
    // Ranges of the file's bytes the engines must not see; ascending and
    // disjoint.
    std::vector<ByteRange> hidden;
    // Classic objects, and possibly a trailer, read after the file's bytes.
    std::string appended;
    // What was left out and why, one line each, for the command line.
    std::vector<std::string> notes;

    // Figures, for tests and tools.
    std::size_t objectStreams = 0;     // containers found
    std::size_t expandedObjects = 0;   // objects appended
    std::size_t replacedObjects = 0;   // definitions hidden because a later one won
    bool encrypted = false;
    bool trailerAdded = false;
};

// Looks at the file's bytes and says what the engines should read.
InputPlan PlanInput(std::string_view file, const InputLimits& limits = {});

// Whether bytes [begin, end) of the file name an object stream or a
// cross-reference stream at all ("/ObjStm", "/XRef"), on the calling
// thread. When the whole file does not, PlanInput leaves it as it is.
bool MayHaveStreamsIn(std::string_view file, std::size_t begin, std::size_t end);

// Builds the engines' input in `data`, which holds the file's `fileLength`
// bytes followed by room for plan.appended: the hidden ranges become blanks
// and the appended text follows the file's bytes.
void ApplyPlan(char* data, std::uint64_t fileLength, const InputPlan& plan);

// One object of an object stream: its number and its text, which points
// into the stream's decoded bytes.
struct CompressedObject {
    std::int64_t number = 0;
    std::string_view text;
};

// The objects of one object stream from its decoded bytes. Data that did
// not decode to its end (`complete` false: cut by the end of the file, or
// damaged) gives the objects whose text lies wholly in what decoded. What
// is left out is said in `notes`. Exposed for the rescue, which reads the
// source's object streams for what the engines' output no longer holds.
void ReadObjectStream(std::int64_t containerNumber, std::int64_t containerGeneration, const Dictionary& dict,
                      std::string_view bytes, bool complete, const InputLimits& limits,
                      std::vector<CompressedObject>& out, std::vector<std::string>& notes);

// The classic objects of a file, found by their "N G obj" headers, with
// stream data stepped over. Exposed for tests and tools.
struct ClassicObject {
    std::int64_t number = 0;
    std::int64_t generation = 0;
    std::uint64_t begin = 0;        // the first digit of the header
    std::uint64_t end = 0;          // one past "endobj", or where the object stops
    std::uint64_t dictBegin = 0;    // its top-level dictionary, when it has one
    std::uint64_t dictEnd = 0;
    bool hasDict = false;
    bool isStream = false;
    std::uint64_t dataBegin = 0;    // stream data, when it is a stream
    std::uint64_t dataEnd = 0;
};
std::vector<ClassicObject> FindClassicObjects(std::string_view file, const InputLimits& limits = {});

}  // namespace kavero::input
