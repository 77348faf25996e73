// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The page verdict: what the rescue found of one page, judged. JudgePage is
// a pure function from those facts to the page's kinds; the account of a
// file (PageAccount) is derived from its pages' verdicts by AccountOf and
// never counted on the side, so its counts always add up: a page is
// complete, or it is in at least one kind.
//
// Contract: no state, no input bytes; StreamDecodes is the one place that
// says whether a stream's data is whole (Flate to its checksum, JPEG to its
// end marker), within the byte budget it is given.

#include "rescue/rescue.h"

#include "engine_input/pdf_syntax.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavero::rescue {

// What was found of one page, before any judgement.
struct PageFacts {
    bool unchecked = false;          // the run was stopped before the page was looked at
    bool fromOrphanContent = false;  // made by the rescue of a content stream nothing referenced
    bool namesContent = false;       // its dictionary names /Contents
    int contentStreams = 0;          // streams it names
    int contentPresent = 0;          // of which the output holds
    bool contentCut = false;         // one was cut by the end of the file: its whole operators kept
    bool contentBroken = false;      // one does not decode to its end
    bool substituteFonts = false;    // fonts it uses draw with substitutes (the update gives them)
    bool lostResources = false;      // something it uses, at any depth, is lost or does not decode
    bool decipheredFonts = false;    // lost fonts it uses draw with codes learnt from their text
    bool textLost = false;           // text it shows could not be read (drawn as boxes)
    // Lost fonts its content uses (object numbers): judged once the rescue
    // has decided what each draws with (a substitute, learnt codes, boxes
    // or nothing).
    std::vector<std::int64_t> lostFonts;
};

// A page is complete when its content is all there and decodes, and every
// resource it uses is there and decodes. A page that never had content is
// blank as it should be: complete, and said to be without content.
PageVerdict JudgePage(int page, const PageFacts& facts);

// The counts of the verdicts, with the verdicts themselves.
PageAccount AccountOf(std::vector<PageVerdict> verdicts);

// Whether a stream's data decodes to its end as its dictionary says: Flate
// data inflates to its end and its checksum holds, DCT data ends with its
// end-of-image marker. Other filters, which this layer does not decode,
// are taken as they are. Inflating counts against `budget` (bytes of
// output); once it is spent a stream is taken as it is too.
bool StreamDecodes(const input::Dictionary& dict, std::string_view data, std::uint64_t& budget);

}  // namespace kavero::rescue
