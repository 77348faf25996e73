#pragma once
// Thumbnails of the preview list, made with QImage (no GUI objects, so a
// worker thread may make them; QImage needs no application object to read
// PNG).

#include <QImage>

#include <filesystem>
#include <optional>

namespace kavero {

inline constexpr int kThumbnailSize = 200;

// Loads the scratch image and makes a 200 x 200 thumbnail: the picture
// stretched to that size (aspect ratio not kept), for a page a one-pixel
// opaque black frame, transparent pixels put on white, and then every white
// pixel made transparent (white is the list's mask colour). Nothing when the
// file cannot be loaded as an image (missing, a PAM file, a broken write).
std::optional<QImage> MakeThumbnail(const std::filesystem::path& scratch, bool framed);

// The same steps for an image already in memory.
QImage MakeThumbnailFromImage(const QImage& picture, bool framed);

}  // namespace kavero
