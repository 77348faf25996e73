// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Bounds on what one damaged or hostile file may make the PDF library do.
// A file of a few hundred bytes can declare a 60000 x 60000 image or a page
// hundreds of metres wide; without these the process would try to allocate
// gigabytes. Each limit fails the one image or page, never the whole run.
// Instances take them through CPDFMgmtcls::Limits, so tests can lower them.

#include <cstddef>

namespace kavero {

// Largest raster we decode or render, in pixels. 2^25 pixels is 128 MiB as
// RGBA: an A0 page at 144 pixels per inch (4768 x 6741) still fits.
inline constexpr std::size_t kMaxPixmapPixels = std::size_t{1} << 25;

// Everything one library context may hold at once (document, caches,
// rasters, the draw device's layers). An allocation past it fails like an
// exhausted heap, which the wrapper turns into a failed image or page.
inline constexpr std::size_t kLibraryMemoryBudget = std::size_t{1} << 30;

// The library's cache of decoded resources (fonts, images, colour
// conversions). It drops its least recently used entries beyond this size,
// which keeps memory flat over a long document without reloading the fonts
// of every page.
inline constexpr std::size_t kLibraryStoreBytes = std::size_t{128} << 20;

// Decoded bytes of the content streams one page may draw from: its contents
// and the forms, tiling patterns, Type 3 glyphs and annotation appearances
// it reaches. A few KB of nested /FlateDecode inflate to gigabytes, and
// drawing them would take hours; real pages, even large maps, stay well
// below this. A page beyond it is not drawn and its text not extracted.
inline constexpr std::size_t kMaxPageContentBytes = std::size_t{32} << 20;

// Content streams one page may reach that way, each counted once: beyond
// it the page is not drawn either (measuring them would be the same hang).
inline constexpr std::size_t kMaxPageContentStreams = 4096;

}  // namespace kavero
