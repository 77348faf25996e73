// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/system_fonts.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <system_error>

#if defined(KAVERO_HAVE_FONTCONFIG) && !defined(_WIN32)
#include <fontconfig/fontconfig.h>
#endif

namespace kavero {

namespace {

// Lowercases and drops spaces, '-' and '_', so "DejaVu Sans-Bold" becomes "dejavusansbold"; the
// family and each file stem both go through it, so they compare in one form.
std::string Normalized(std::string_view text)
{
    std::string out;
    for (const char c : text)
        if (c != ' ' && c != '-' && c != '_') out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// The file-name endings accepted for a style, best first; a word's index is its rank in
// FindFontFileByName. The plain style lists "" second, so a bare "Arial.ttf" matches but loses to
// "Arial-Regular.ttf".
std::vector<std::string> StyleWords(bool bold, bool italic)
{
    if (bold && italic) return {"bolditalic", "boldoblique", "bi", "z"};
    if (bold) return {"bold", "bd", "b"};
    if (italic) return {"italic", "oblique", "i"};
    return {"regular", "", "book", "roman", "normal"};
}

#if defined(KAVERO_HAVE_FONTCONFIG) && !defined(_WIN32)
// Yields nullopt when the configuration or pattern cannot be made, nothing matches, or the match
// is another family; FindSystemFont then falls back to the file-name scan.
std::optional<std::filesystem::path> AskFontconfig(const std::string& family, bool bold, bool italic)
{
    // fontconfig's configuration is loaded once; calls are serialised since
    // older versions are not safe to call from several threads at once.
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    // A configuration of our own, freed at exit: the library's global one
    // may be shared with a toolkit in the same process.
    struct Config {
        FcConfig* config = FcInitLoadConfigAndFonts();
        ~Config()
        {
            if (config) FcConfigDestroy(config);
        }
    };
    // Made on the first call, while the mutex is held, and reused by every later call; if loading
    // failed, each call returns nullopt without retrying.
    static Config own;
    if (!own.config) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::nullopt;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Weight and slant only steer fontconfig's choice; the closest style it has for the family is
    // accepted even when it is not exactly bold or italic.
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(own.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(own.config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return std::nullopt;
    std::optional<std::filesystem::path> found;
    // fontconfig always answers with something: only the family asked for counts.
    bool sameFamily = false;
    FcChar8* name = nullptr;
    // A match may carry several family names; any one equal to the family after Normalized counts,
    // and at most the first 16 are read.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch && i < 16; ++i)
        if (Normalized(reinterpret_cast<const char*>(name)) == Normalized(family)) sameFamily = true;
    FcChar8* file = nullptr;
    if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        found = std::filesystem::path(reinterpret_cast<const char*>(file));
    FcPatternDestroy(match);
    return found;
}
#endif

}  // namespace

// User folders come before the system ones; a folder whose check fails with an error is treated as
// missing and left out.
std::vector<std::filesystem::path> SystemFontFolders()
{
    std::vector<std::filesystem::path> candidates;
#ifdef _WIN32
    if (const char* windir = std::getenv("WINDIR")) candidates.emplace_back(std::filesystem::path(windir) / "Fonts");
    if (const char* local = std::getenv("LOCALAPPDATA"))
        candidates.emplace_back(std::filesystem::path(local) / "Microsoft" / "Windows" / "Fonts");
#else
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome)
        candidates.emplace_back(std::filesystem::path(dataHome) / "fonts");
    if (const char* home = std::getenv("HOME"); home && *home) {
        candidates.emplace_back(std::filesystem::path(home) / ".local" / "share" / "fonts");
        candidates.emplace_back(std::filesystem::path(home) / ".fonts");
    }
    candidates.emplace_back("/usr/local/share/fonts");
    candidates.emplace_back("/usr/share/fonts");
#endif
    std::vector<std::filesystem::path> folders;
    for (const auto& folder : candidates) {
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec)) folders.push_back(folder);
    }
    return folders;
}

std::optional<std::filesystem::path> FindFontFileByName(const std::vector<std::filesystem::path>& folders,
                                                        const std::string& family, bool bold, bool italic,
                                                        std::size_t maxEntries)
{
    const std::string wanted = Normalized(family);
    if (wanted.empty()) return std::nullopt;
    const std::vector<std::string> styles = StyleWords(bold, italic);
    // Best match: the earliest style word, then the shortest path (stable
    // whatever order the folders list their entries in).
    std::optional<std::filesystem::path> best;
    std::size_t bestRank = styles.size();
    std::size_t seen = 0;
    for (const auto& folder : folders) {
        std::error_code ec;
        std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec);
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // The count covers every entry seen in all folders, subfolders and other files
            // included; once past maxEntries the best match found so far is returned.
            if (++seen > maxEntries) return best;
            const std::filesystem::path& path = it->path();
            std::string ext = path.extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            // Only ".ttf" files, in any letter case, are considered; other font formats are never
            // found by this scan.
            if (ext != ".ttf") continue;
            const std::string stem = Normalized(path.stem().string());
            // The stem must start with the family and the rest must be exactly one style word: for
            // "Noto Sans" bold, "NotoSans-Bold.ttf" leaves "bold" (rank 0), while
            // "NotoSansMono-Bold.ttf" leaves "monobold", which matches no word, so the look-alike
            // family is skipped.
            if (stem.compare(0, wanted.size(), wanted) != 0) continue;
            const std::string rest = stem.substr(wanted.size());
            for (std::size_t rank = 0; rank < styles.size(); ++rank) {
                if (rest != styles[rank]) continue;
                // At equal rank the path that sorts first as a string wins, so the answer does not
                // depend on the order folders list their entries in.
                if (rank < bestRank || (rank == bestRank && best && path.string() < best->string())) {
                    best = path;
                    bestRank = rank;
                }
            }
        }
    }
    return best;
}

std::optional<std::filesystem::path> FindSystemFont(const std::string& family, bool bold, bool italic)
{
#if defined(KAVERO_HAVE_FONTCONFIG) && !defined(_WIN32)
    // The scan runs with the default limit of 200000 entries whenever fontconfig gives no answer.
    if (auto found = AskFontconfig(family, bold, italic)) return found;
#endif
    return FindFontFileByName(SystemFontFolders(), family, bold, italic);
}

}  // namespace kavero
