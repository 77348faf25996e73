#include "output_names.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kavero {

namespace fs = std::filesystem;

namespace {

constexpr char kViewerPrefix[] = "ORVREP_";

bool IsSeparator(fs::path::value_type c)
{
    return c == fs::path::preferred_separator || c == '/';
}

// Position of the last separator of a native path string, npos when none.
std::size_t LastSeparator(const fs::path::string_type& text)
{
    for (std::size_t i = text.size(); i > 0; --i) {
        if (IsSeparator(text[i - 1])) return i - 1;
    }
    return fs::path::string_type::npos;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::string FormatTimeStamp(std::int64_t seconds)
{
    // The C locale's names, spelled out so that no environment locale (and
    // no other thread's setlocale) can change them.
    static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t t = static_cast<std::time_t>(seconds);
    if (static_cast<std::int64_t>(t) != seconds) return {};
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0) return {};
#else
    tzset();  // localtime_r need not notice a changed TZ by itself
    if (localtime_r(&t, &local) == nullptr) return {};
#endif
    if (local.tm_mon < 0 || local.tm_mon > 11) return {};
    int hour12 = local.tm_hour % 12;
    if (hour12 == 0) hour12 = 12;
    char buffer[128];
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    const int n = std::snprintf(buffer, sizeof buffer, "%s-%02d-%lld(%02d-%02d-%02d-%s)", kMonths[local.tm_mon],
                                local.tm_mday, year, hour12, local.tm_min, local.tm_sec,
                                local.tm_hour < 12 ? "AM" : "PM");
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::int64_t CurrentTime()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string UpperCaseAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

SaveNames MakeSaveNames(const fs::path& source, bool besideSource, const std::string& destinationText,
                        std::int64_t now)
{
    using string_type = fs::path::string_type;
    SaveNames names;
    string_type destination;
    if (!besideSource) {
        destination = fs::path(destinationText).native();
        if (!destination.empty() && !IsSeparator(destination.back())) destination += fs::path::preferred_separator;
    }
    const string_type& sourceText = source.native();
    const std::size_t lastSep = LastSeparator(sourceText);
    if (besideSource && lastSep != string_type::npos) destination = sourceText.substr(0, lastSep + 1);
    const string_type fileName = lastSep == string_type::npos ? sourceText : sourceText.substr(lastSep + 1);

    names.m_strDestination = fs::path(destination);
    names.m_strFileName = fs::path(fileName);
    names.m_strTimeStamp = FormatTimeStamp(now);

    const std::string folderName = UpperCaseAscii(names.m_strTimeStamp + fs::path(fileName).string());
    string_type folder = destination + fs::path(folderName).native();
    if (folder.empty() || !IsSeparator(folder.back())) folder += fs::path::preferred_separator;
    names.m_strOutputFolder = fs::path(folder);
    names.m_strOutputFile = fs::path(folder + fileName);
    return names;
}

void COutputFolderReservations::Reserve(SaveNames& names)
{
    std::lock_guard lock(m_mutex);
    if (m_folders.count(names.m_strOutputFolder) != 0) {
        const fs::path::string_type base = fs::path(names.m_strOutputFolder).parent_path().native();
        for (int n = 2;; ++n) {
            std::string suffix(1, '(');
            suffix += std::to_string(n);
            suffix += ')';
            fs::path folder = fs::path(base + fs::path(suffix).native()) / "";
            if (m_folders.count(folder) == 0) {
                names.m_strOutputFolder = folder;
                names.m_strOutputFile = folder / names.m_strFileName;
                break;
            }
        }
    }
    m_folders.insert(names.m_strOutputFolder);
}

fs::path MakeViewerCopyName(const fs::path& folder, const fs::path& source, std::int64_t now)
{
    using string_type = fs::path::string_type;
    string_type name = folder.native();
    if (name.empty() || !IsSeparator(name.back())) name += fs::path::preferred_separator;
    const string_type& sourceText = source.native();
    const std::size_t lastSep = LastSeparator(sourceText);
    const string_type fileName = lastSep == string_type::npos ? string_type() : sourceText.substr(lastSep + 1);
    name += fs::path(FormatTimeStamp(now) + kViewerPrefix).native();
    name += fileName;
    return fs::path(name);
}

fs::path MakeTextFileName(const fs::path& outputFile)
{
    fs::path text = outputFile;
    text.replace_extension(".txt");
    if (text == outputFile) text = fs::path(outputFile.native() + fs::path(".txt").native());
    return text;
}

std::string TrimBlanks(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace kavero
