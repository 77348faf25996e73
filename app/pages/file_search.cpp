// SPDX-License-Identifier: AGPL-3.0-or-later
#include "pages/file_search.h"

#include <system_error>

namespace kavero {

namespace fs = std::filesystem;

namespace {

// Compares byte by byte and folds only ASCII A to Z to lower case, so any other byte, including
// those of non-ASCII names, must match exactly; strings of different length never match.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

bool HasExtension(const fs::path& name, std::string_view extension)
{
    const std::string text = name.string();
    // Only the text after the last dot counts: "a.tar.pdf" compares "pdf" with extension.
    const std::size_t dot = text.rfind('.');
    if (dot == std::string::npos) return false;
    return EqualsIgnoringCase(std::string_view(text).substr(dot + 1), extension);
}

void Walk(const fs::path& folder, std::string_view extension, const std::atomic<int>& busy,
          std::vector<fs::path>& found, int depth, const SearchProgress& onFolder)
{
    // Depth 0 is the folder the search was given; a folder deeper than the limit is neither
    // reported to onFolder nor read.
    if (depth > kMaxSearchDepth) return;
    if (onFolder) onFolder(folder, found.size());
    std::error_code ec;
    // A folder that cannot be opened leaves ec set, so the loop below never runs and the walk goes
    // on in the parent.
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    const fs::directory_iterator end;
    // busy is read before each entry at every level of the recursion, so clearing it unwinds the
    // whole walk within one entry per level.
    for (; !ec && it != end && busy.load(std::memory_order_relaxed) != 0; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code typeEc;
        // is_symlink is tested first, so a link to a folder takes the else branch and is matched
        // by its name like a file. A failed type query reports false, which also sends the entry
        // to the name test.
        const bool isLink = entry.is_symlink(typeEc);
        if (!isLink && entry.is_directory(typeEc)) {
            Walk(entry.path(), extension, busy, found, depth + 1, onFolder);
        } else if (HasExtension(entry.path().filename(), extension)) {
            found.push_back(entry.path());
        }
    }
}

}  // namespace

int SearchFolderForFiles(const fs::path& folder, std::string_view extension, const std::atomic<int>& busy,
                         std::vector<fs::path>& found, const SearchProgress& onFolder)
{
    const std::size_t before = found.size();
    try {
        Walk(folder, extension, busy, found, 0, onFolder);
    } catch (...) {
        // Only memory exhaustion can get here; what was found so far stays.
    }
    // The difference counts only this call's paths, because found may already hold earlier
    // results: if it held 5 and the walk added 3, this returns 3.
    return static_cast<int>(found.size() - before);
}

QString NormalizeDriveRoot(QString path)
{
    // Replaces every occurrence, not just the first.
    return path.replace(QStringLiteral(":\\\\"), QStringLiteral(":\\"));
}

}  // namespace kavero
