// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Shared by the font tests: installed fonts read from disk, and FreeType
// opened on bytes.

#include "platform/system_fonts.h"
#include "rescue/fonts/truetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace kavero::fonts::test {

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of an installed family's regular face; empty when absent.
inline std::string InstalledFont(const std::string& family, bool bold = false, bool italic = false)
{
    const auto path = FindSystemFont(family, bold, italic);
    return path ? ReadBytes(*path) : std::string();
}

// A FreeType face on bytes the caller keeps alive.
class FreeTypeFace {
public:
    explicit FreeTypeFace(const std::string& bytes)
    {
        if (FT_Init_FreeType(&m_library)) return;
        m_error = FT_New_Memory_Face(m_library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                                     static_cast<FT_Long>(bytes.size()), 0, &m_face);
    }
    ~FreeTypeFace()
    {
        if (m_face) FT_Done_Face(m_face);
        if (m_library) FT_Done_FreeType(m_library);
    }
    FreeTypeFace(const FreeTypeFace&) = delete;
    FreeTypeFace& operator=(const FreeTypeFace&) = delete;

    bool Ok() const { return m_face && m_error == 0; }
    FT_Face Face() const { return m_face; }
    // Outline points of a glyph in font units; nullopt when it fails to load.
    std::optional<int> Points(unsigned glyph) const
    {
        if (FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return std::nullopt;
        return m_face->glyph->outline.n_points;
    }
    std::optional<long> Advance(unsigned glyph) const
    {
        if (FT_Load_Glyph(m_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return std::nullopt;
        return m_face->glyph->metrics.horiAdvance;
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    FT_Error m_error = -1;
};

}  // namespace kavero::fonts::test
