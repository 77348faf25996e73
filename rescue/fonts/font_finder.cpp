// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/fonts/font_finder.h"

#include "platform/system_fonts.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace kavero::fonts {

namespace {

// Drops spaces, hyphens, underscores and commas as well as lowering case, so "Courier New",
// "Courier-New" and "CourierNew" all become "couriernew" and match the same table key.
std::string Lower(std::string_view text)
{
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '-' && c != '_' && c != ',')
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

bool Has(const std::string& haystack, std::string_view needle)
{
    return haystack.find(needle) != std::string::npos;
}

// Well-known names and the free family drawn with the same widths; the
// first whose key the lowered name contains wins (longer keys first where
// one holds another).
struct Substitute {
    const char* key;
    const char* family;
};
// The first key contained in the hint wins, so order matters: "dejavusansmono" and "notosansmono"
// must stay before "dejavusans" and "notosans", which they contain, or mono names would be sent to
// the proportional family.
constexpr Substitute kSubstitutes[] = {
    {"couriernew", "Liberation Mono"}, {"courier", "Liberation Mono"},
    {"timesnewroman", "Liberation Serif"}, {"times", "Liberation Serif"},
    {"arial", "Liberation Sans"}, {"helvetica", "Liberation Sans"},
    {"calibri", "Carlito"}, {"cambria", "Caladea"},
    {"liberationsans", "Liberation Sans"}, {"liberationserif", "Liberation Serif"},
    {"liberationmono", "Liberation Mono"}, {"carlito", "Carlito"}, {"caladea", "Caladea"},
    {"dejavusansmono", "DejaVu Sans Mono"}, {"dejavuserif", "DejaVu Serif"}, {"dejavusans", "DejaVu Sans"},
    {"notosansmono", "Noto Sans Mono"}, {"notoserif", "Noto Serif"}, {"notosans", "Noto Sans"},
};

}  // namespace

// A subset prefix is removed only when it is exactly six capital letters followed by '+' and
// something comes after it. For example, "ABCDEF+Arial-BoldMT" gives the hint "Arial-BoldMT",
// which lowers to "arialboldmt": that is bold and, with no serif key in it, sans.
FontStyle StyleFromName(std::string_view baseFont)
{
    FontStyle style;
    if (baseFont.size() > 7 && baseFont[6] == '+' &&
        std::all_of(baseFont.begin(), baseFont.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        baseFont.remove_prefix(7);
    // The hint is capped at 127 characters, which also caps the hint that CandidateFamilies lowers
    // and searches.
    style.nameHint = std::string(baseFont.substr(0, 127));
    const std::string name = Lower(baseFont);
    // Mono is tested first, so a courier name never becomes serif. Any name containing "sans"
    // stays sans even if it also says "serif": "MS Sans Serif" lowers to "mssansserif" and keeps
    // the default role.
    if (Has(name, "mono") || Has(name, "courier") || Has(name, "consol") || Has(name, "typewriter") ||
        Has(name, "code") || Has(name, "fixed"))
        style.role = FontRole::Mono;
    else if (!Has(name, "sans") &&
             (Has(name, "serif") || Has(name, "times") || Has(name, "roman") || Has(name, "georgia") ||
              Has(name, "cambria") || Has(name, "caladea") || Has(name, "garamond") || Has(name, "book") ||
              Has(name, "palatino") || Has(name, "minion") || Has(name, "cmr") || Has(name, "cmbx") ||
              Has(name, "cmti")))
        style.role = FontRole::Serif;
    // "cmbx" counts both as serif above and as bold here.
    style.bold = Has(name, "bold") || Has(name, "black") || Has(name, "heavy") || Has(name, "cmbx");
    style.italic = Has(name, "italic") || Has(name, "oblique") || Has(name, "cmti");
    return style;
}

// At most one table family comes first, and only for a non-empty hint. The role's three families
// follow, skipping any repeat, and then the two wide-coverage families not yet listed. A sans name
// therefore gets three or four entries, and a mono or serif name up to six.
std::vector<std::string> CandidateFamilies(const FontStyle& style)
{
    std::vector<std::string> families;
    const std::string hint = Lower(style.nameHint);
    for (const auto& s : kSubstitutes)
        if (!hint.empty() && Has(hint, s.key)) {
            families.emplace_back(s.family);
            break;
        }
    const std::vector<std::string> byRole =
        style.role == FontRole::Mono    ? std::vector<std::string>{"Liberation Mono", "DejaVu Sans Mono", "Noto Sans Mono"}
        : style.role == FontRole::Serif ? std::vector<std::string>{"Liberation Serif", "DejaVu Serif", "Noto Serif"}
                                        : std::vector<std::string>{"Liberation Sans", "DejaVu Sans", "Noto Sans"};
    for (const auto& f : byRole)
        if (std::find(families.begin(), families.end(), f) == families.end()) families.push_back(f);
    // The widest coverage last, whatever the role.
    for (const char* f : {"DejaVu Sans", "Noto Sans"})
        if (std::find(families.begin(), families.end(), f) == families.end()) families.emplace_back(f);
    return families;
}

// An empty finder falls back to the system lookup, so m_finder is never empty.
FontLibrary::FontLibrary(Finder finder, TrueTypeLimits limits)
    : m_finder(finder ? std::move(finder) : Finder(&FindSystemFont)), m_limits(limits)
{
}

// Callers must hold m_lock, because this changes m_loaded and m_problems. The linear search caches
// failures as well, so a bad file is read and reported once. A file that cannot be opened, or is
// larger than maxFileBytes, leaves bytes empty and is still handed to Parse, whose reason is
// recorded.
const TrueTypeFont* FontLibrary::Load(const std::filesystem::path& path)
{
    for (const auto& [p, font] : m_loaded)
        if (p == path) return font.get();
    std::unique_ptr<TrueTypeFont> font;
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) {
        in.seekg(0, std::ios::end);
        // tellg gives -1 on failure; clamping it to 0 stops the cast from turning it into a huge
        // unsigned size.
        const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()));
        if (size <= m_limits.maxFileBytes) {
            in.seekg(0);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    std::string reason;
    if (auto parsed = TrueTypeFont::Parse(std::move(bytes), reason, m_limits))
        font = std::make_unique<TrueTypeFont>(std::move(*parsed));
    else
        m_problems.push_back(path.string() + ": " + reason);
    m_loaded.emplace_back(path, std::move(font));
    // This is null for a refused file. The pointer stays valid when the vector grows, because each
    // font is owned by its own unique_ptr.
    return m_loaded.back().second.get();
}

// The lock covers the whole search because Load mutates the cache. Spaces and control characters
// are not counted as missing. A tie keeps the earlier, better-ranked family: with missing counts
// 3, 1, 1 the second family is chosen, and the search stops at the first family with 0 missing.
ChosenFont FontLibrary::Choose(const FontStyle& style, const std::set<char32_t>& characters)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    ChosenFont best;
    for (const std::string& family : CandidateFamilies(style)) {
        const auto path = m_finder(family, style.bold, style.italic);
        if (!path) continue;
        const TrueTypeFont* font = Load(*path);
        if (!font) continue;
        std::size_t missing = 0;
        for (const char32_t c : characters)
            if (c > 0x20 && font->GlyphFor(c) == 0) ++missing;
        if (!best.font || missing < best.missing) best = {font, family, missing};
        if (missing == 0) break;
    }
    return best;
}

// Returns a copy under the lock, so another thread's Choose cannot change the vector while it is
// being copied.
std::vector<std::string> FontLibrary::Problems() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_problems;
}

}  // namespace kavero::fonts
