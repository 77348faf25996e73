// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Thumbnails of the preview list, made with QImage (no GUI objects, so any
// thread may make them; QImage needs no application object).
//
// A thumbnail is a 200 x 200 cell, transparent, with the picture centred in
// it at the largest size that fits, its aspect ratio kept. A page keeps its
// white paper inside a one-pixel opaque black frame drawn on the picture's
// edge; an image has its white made transparent (white is the list's mask
// colour), whatever it showed through its own transparency included.

#include "pdflib/pdf_mgmt.h"

#include <QImage>

#include <filesystem>
#include <optional>

namespace kavero {

inline constexpr int kThumbnailSize = 200;

// The thumbnail of a picture (a page when framed, else an image); transparent
// parts of the picture are put on white first. Null for a null picture.
QImage MakeThumbnailFromImage(const QImage& picture, bool framed);

// The same for a picture drawn by the PDF library wrapper. Null for an
// empty raster.
QImage MakeThumbnailFromRaster(const CRgbRaster& raster, bool framed);

// The same for an image file (PNG and the other formats Qt reads). Nothing
// when the file cannot be loaded as an image (missing, a PAM file, a broken
// write).
std::optional<QImage> MakeThumbnail(const std::filesystem::path& file, bool framed);

}  // namespace kavero
