// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Thumbnails of the preview list, made with QImage (no GUI objects, so any
// thread may make them; QImage needs no application object).
//
// A thumbnail is a cell of side x side pixels (200 x 200 unless the grid
// asks for another size), transparent, with the picture centred in it at the
// largest size that fits, its aspect ratio kept; an image is enlarged to at
// most twice its own size, so a small icon is not blown up into a blur. A
// page keeps its white paper inside a one-pixel opaque black frame drawn on
// the picture's edge. An image keeps its own alpha (a logo's soft edge shows
// the grid through it, with no rim of the white it was never drawn on), and
// its opaque white is made transparent (white is the list's mask colour).
// Pictures are scaled with premultiplied colours, so transparent pixels lend
// no colour to their neighbours.

#include "pdflib/pdf_mgmt.h"

#include <QImage>

#include <filesystem>
#include <optional>

namespace kavero {

inline constexpr int kThumbnailSize = 200;

// Most an image is enlarged.
inline constexpr double kMaxImageEnlargement = 2.0;

// The thumbnail of a picture (a page when framed, else an image) in a side x
// side cell, as ARGB32; a page's transparent parts are put on white paper.
// Null for a null picture or a side below 1.
QImage MakeThumbnailFromImage(const QImage& picture, bool framed, int side = kThumbnailSize);

// The same for a picture drawn by the PDF library wrapper (RGB, or RGBA
// premultiplied). Null for an empty raster.
QImage MakeThumbnailFromRaster(const CRgbRaster& raster, bool framed, int side = kThumbnailSize);

// The same for an image file (PNG and the other formats Qt reads). Nothing
// when the file cannot be loaded as an image (missing, a PAM file, a broken
// write).
std::optional<QImage> MakeThumbnail(const std::filesystem::path& file, bool framed);

}  // namespace kavero
