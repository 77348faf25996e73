// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Which free font draws a lost font's text: its role (serif, sans, mono),
// weight and slant from what survives of its name, the metric-compatible
// free family for a well-known name, and the installed file that holds the
// characters.
//
// FontLibrary may be called from several threads; the fonts it hands out
// live as long as it does.

#include "rescue/fonts/truetype.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kavero::fonts {

enum class FontRole { Sans, Serif, Mono };

struct FontStyle {
    FontRole role = FontRole::Sans;
    bool bold = false;
    bool italic = false;
    std::string nameHint;  // what survives of /BaseFont, subset prefix removed; may be empty
};

// The style a font name says: "ABCDEF+TimesNewRomanPS-BoldItalicMT" is a
// bold italic serif with hint "TimesNewRomanPS-BoldItalicMT". An unknown
// name is sans, regular.
FontStyle StyleFromName(std::string_view baseFont);

// Families to try, best first: the free family metric-compatible with the
// hint (Arial and Helvetica: Liberation Sans; Times New Roman: Liberation
// Serif; Courier New: Liberation Mono; Calibri: Carlito; Cambria: Caladea),
// then the role's families (Liberation, DejaVu, Noto).
std::vector<std::string> CandidateFamilies(const FontStyle& style);

struct ChosenFont {
    const TrueTypeFont* font = nullptr;  // owned by the library
    std::string family;
    std::size_t missing = 0;  // characters it has no glyph for
};

class FontLibrary {
public:
    using Finder = std::function<std::optional<std::filesystem::path>(const std::string& family, bool bold, bool italic)>;
    // finder: where an installed family's file is (the system's lookup by default).
    explicit FontLibrary(Finder finder = {}, TrueTypeLimits limits = {});

    // The first candidate family that holds every character, else the one
    // that holds the most; font is null when none is installed (or none
    // could be read: the reasons are in Problems()).
    ChosenFont Choose(const FontStyle& style, const std::set<char32_t>& characters);

    std::vector<std::string> Problems() const;

private:
    const TrueTypeFont* Load(const std::filesystem::path& path);

    Finder m_finder;
    TrueTypeLimits m_limits;
    mutable std::mutex m_lock;
    std::vector<std::pair<std::filesystem::path, std::unique_ptr<TrueTypeFont>>> m_loaded;  // null: refused
    std::vector<std::string> m_problems;
};

}  // namespace kavero::fonts
