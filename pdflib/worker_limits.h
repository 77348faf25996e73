// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Bounds on a drawing worker: a child process of ours in which the PDF
// library draws thumbnails and decodes images (see jobs/draw_worker.h). The
// wrapper's own limits (pdf_limits.h) hold inside the worker; these hold
// the worker itself, for what they cannot catch: a crash, an allocation
// outside the library, an endless loop. Each costs one page or image.

#include <chrono>
#include <cstddef>

namespace kavero {

// Address space of a worker beyond its library context's memory budget:
// the program and its shared libraries (Qt, MuPDF and its fonts), stacks,
// the allocator's reserve, the raster the worker sends (96 MiB as RGB at
// the pixmap limit) and the PNG writer's buffers. Past budget + this, an
// allocation fails in the worker as on an exhausted machine.
inline constexpr std::size_t kWorkerAddressSpaceHeadroom = std::size_t{1} << 30;

// AddressSanitizer reserves terabytes of address space for its shadow
// memory, so a worker built with it cannot run under an address-space
// limit; there the library's allocation budget is the only bound.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kWorkerAddressSpaceLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kWorkerAddressSpaceLimited = false;
#else
inline constexpr bool kWorkerAddressSpaceLimited = true;
#endif
#else
inline constexpr bool kWorkerAddressSpaceLimited = true;
#endif

// The longest a worker may take for one page or image before it is ended.
// A thumbnail normally takes milliseconds; decoding an image at the pixmap
// limit a few seconds on a slow machine.
inline constexpr std::chrono::milliseconds kWorkerItemTimeLimit{30000};

// The longest a worker may take to start and open the document (the library
// reads the cross-reference table and the page tree).
inline constexpr std::chrono::milliseconds kWorkerOpenTimeLimit{60000};

// Items lost in a row (crash, limit, hang) after which a worker is not
// started again for the document: a file whose every page hangs the
// library would otherwise cost the time limit for each of its pages.
inline constexpr int kWorkerLostInARowLimit = 8;

// Pages and images one worker draws before a fresh worker takes over (and
// opens the document again): what the library keeps from item to item grows
// with the document, to hundreds of megabytes a worker over 20,000 pages.
inline constexpr int kWorkerItemsBeforeRenewal = 1000;

// How much lower than the program's own a worker's scheduling priority is
// (a nice value): the GUI thread is served first.
inline constexpr int kWorkerNiceness = 5;

}  // namespace kavero
