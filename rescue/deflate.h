// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Data compressed again for a /FlateDecode stream the rescue writes.

#include <zlib.h>

#include <optional>
#include <string>
#include <string_view>

namespace kavero::rescue {

inline std::optional<std::string> Deflate(std::string_view bytes)
{
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                  static_cast<uLong>(bytes.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        return std::nullopt;
    packed.resize(size);
    return packed;
}

}  // namespace kavero::rescue
