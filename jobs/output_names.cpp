// SPDX-License-Identifier: AGPL-3.0-or-later
#include "output_names.h"

#include "platform/crt.h"
#include "platform/native_path.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kavero {

namespace fs = std::filesystem;

namespace {

constexpr char kViewerPrefix[] = "ORVREP_";

// Accepts '/' as well as the native separator, so a path typed with forward slashes splits the
// same way on Windows; where the native separator is '/', both tests are the same.
bool IsSeparator(fs::path::value_type c)
{
    return c == fs::path::preferred_separator || c == '/';
}

// Position of the last separator of a native path string, npos when none.
std::size_t LastSeparator(const fs::path::string_type& text)
{
    // Counts down from size() and reads i - 1, so the index never wraps below zero; an empty
    // string skips the loop and yields npos.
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
    std::tm local{};
    // A time LocalTime cannot convert gives an empty stamp instead of a partly filled one.
    if (!LocalTime(seconds, local)) return {};
    // Guards the kMonths index against a month outside 0..11.
    if (local.tm_mon < 0 || local.tm_mon > 11) return {};
    // 12-hour clock: hour 0 gives "12" AM, 12 gives "12" PM, 13 gives "01" PM.
    int hour12 = local.tm_hour % 12;
    if (hour12 == 0) hour12 = 12;
    char buffer[128];
    // Widened so that tm_year + 1900 cannot overflow int for a far-off year.
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    const int n = std::snprintf(buffer, sizeof buffer, "%s-%02d-%lld(%02d-%02d-%02d-%s)", kMonths[local.tm_mon],
                                local.tm_mday, year, hour12, local.tm_min, local.tm_sec,
                                local.tm_hour < 12 ? "AM" : "PM");
    // A negative result (error) or a result that fills the buffer (cut output) gives an empty
    // stamp, never a shortened one.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::int64_t CurrentTime()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

// Length of the valid UTF-8 sequence at text[i], 0 when none starts there
// (overlong forms, surrogates and values past U+10FFFF are not valid).
std::size_t Utf8SequenceLength(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    std::size_t length = 0;
    // E0 needs A0..BF to rule out overlong forms, ED needs 80..9F to rule out surrogates, F0 needs
    // 90..BF against overlong forms, and F4 needs 80..8F to stay at or below U+10FFFF; C0, C1 and
    // F5..FF fall to the else branch.
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so its bytes are kept
    // unchanged.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return length;
}

void AppendUpperCased(std::string& out, const std::string& text, std::size_t begin, std::size_t end)
{
    bool ascii = true;
    // A run that is pure ASCII maps only a..z itself and skips the QString round trip.
    for (std::size_t i = begin; i < end && ascii; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (ascii) {
        for (std::size_t i = begin; i < end; ++i) {
            const char c = text[i];
            out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return;
    }
    // QString's upper-casing is the full Unicode mapping and ignores the
    // locale (QLocale's would not).
    const QByteArray upper =
        QString::fromUtf8(text.data() + begin, static_cast<qsizetype>(end - begin)).toUpper().toUtf8();
    // The result can be longer than the run ("ß" becomes "SS"), so the caller's reserve is only a
    // hint.
    out.append(upper.constData(), static_cast<std::size_t>(upper.size()));
}

// A cut of text at no more than limit bytes that does not split a UTF-8
// sequence.
std::string CutAtCharacter(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string NameHash(const std::string& name)
{
    // 32-bit FNV-1a over the raw bytes, printed as exactly eight upper-case hex digits.
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hash));
    return text;
}

}  // namespace

std::string UpperCaseName(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Valid UTF-8 builds up into a run. At each invalid byte the run before it is upper-cased, the
    // byte is copied unchanged, and a new run starts after it. For example, "a\xFFb" gives "A",
    // then \xFF, then "B".
    std::size_t run = 0;  // start of the current run of valid UTF-8
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t length = Utf8SequenceLength(text, i);
        if (length > 0) {
            i += length;
            continue;
        }
        AppendUpperCased(out, text, run, i);
        out += text[i];
        run = ++i;
    }
    AppendUpperCased(out, text, run, text.size());
    return out;
}

std::string OutputFolderName(const std::string& timeStampText, const std::string& fileName)
{
    const std::string timeStamp = UpperCaseName(timeStampText);
    std::string name = timeStamp + UpperCaseName(fileName);
    // 255 - 8 = 247 bytes, counted after upper-casing, because that can make the name longer.
    constexpr std::size_t kLimit = kMaxNameBytes - kReservationRoom;
    if (name.size() <= kLimit) return name;

    // A short extension stays readable at the end; a long one is part of
    // the stem.
    constexpr std::size_t kMaxKeptExtension = 16;
    std::string stem = fileName, extension;
    const std::size_t dot = fileName.rfind('.');
    // dot > 0 keeps a name like ".profile" whole as its stem. The extension includes its dot, so
    // the dot plus up to 15 characters is kept.
    if (dot != std::string::npos && dot > 0 && fileName.size() - dot <= kMaxKeptExtension) {
        stem = fileName.substr(0, dot);
        extension = UpperCaseName(fileName.substr(dot));
    }
    // Hashes the original file name, so two long names that share the same cut start still get
    // different tags.
    const std::string tag = "~" + NameHash(fileName);
    const std::size_t fixed = timeStamp.size() + tag.size() + extension.size();
    // With a 24-byte stamp, the 9-byte tag and ".PDF", fixed is 37 and the stem keeps 210 bytes.
    // When fixed alone reaches the limit, room is 0 and the stem is dropped.
    const std::size_t room = kLimit > fixed ? kLimit - fixed : 0;
    return timeStamp + CutAtCharacter(UpperCaseName(stem), room) + tag + extension;
}

SaveNames MakeSaveNames(const fs::path& source, bool besideSource, const std::string& destinationText,
                        std::int64_t now)
{
    using string_type = fs::path::string_type;
    SaveNames names;
    string_type destination;
    if (!besideSource) {
        destination = fs::path(destinationText).native();
        // An empty destination stays empty and is not turned into a bare separator.
        if (!destination.empty() && !IsSeparator(destination.back())) destination += fs::path::preferred_separator;
    }
    const string_type& sourceText = source.native();
    const std::size_t lastSep = LastSeparator(sourceText);
    // Keeps the source text up to and including its last separator as the destination.
    if (besideSource && lastSep != string_type::npos) destination = sourceText.substr(0, lastSep + 1);
    const string_type fileName = lastSep == string_type::npos ? sourceText : sourceText.substr(lastSep + 1);

    names.m_strDestination = fs::path(destination);
    names.m_strFileName = fs::path(fileName);
    names.m_strTimeStamp = FormatTimeStamp(now);

    // Names the system would refuse or change (Windows: "CON.pdf", a
    // trailing dot) are made ones it takes; elsewhere they stay as they are.
    const std::string folderName =
        PlatformSafeName(OutputFolderName(names.m_strTimeStamp, PathToUtf8(fs::path(fileName))));
    string_type folder = destination + PathFromUtf8(folderName).native();
    // The folder always ends with a separator, even when the destination and the folder name are
    // both empty.
    if (folder.empty() || !IsSeparator(folder.back())) folder += fs::path::preferred_separator;
    names.m_strOutputFolder = fs::path(folder);
    const string_type outputName =
        fileName.empty() ? fileName : PathFromUtf8(PlatformSafeName(PathToUtf8(fs::path(fileName)))).native();
    names.m_strOutputFile = fs::path(folder + outputName);
    return names;
}

void COutputFolderReservations::Reserve(SaveNames& names)
{
    std::lock_guard lock(m_mutex);
    if (m_folders.count(names.m_strOutputFolder) != 0) {
        // parent_path of "x/NAME/" is "x/NAME", so the "(n)" is appended to the folder's own name
        // and not placed inside it.
        const fs::path::string_type base = fs::path(names.m_strOutputFolder).parent_path().native();
        for (int n = 2;; ++n) {
            std::string suffix(1, '(');
            suffix += std::to_string(n);
            suffix += ')';
            // Appending "" adds the trailing separator, matching the form of the paths stored by
            // earlier calls. The first file takes NAME/, the next NAME(2)/, then NAME(3)/.
            fs::path folder = fs::path(base + fs::path(suffix).native()) / "";
            if (m_folders.count(folder) == 0) {
                names.m_strOutputFolder = folder;
                names.m_strOutputFile = folder / names.m_strOutputFile.filename();
                break;
            }
        }
    }
    // Reserved folders stay in the set for the object's lifetime, so a later call never gets a
    // folder that an earlier call took.
    m_folders.insert(names.m_strOutputFolder);
}

fs::path MakeViewerCopyName(const fs::path& folder, const fs::path& source, std::int64_t now)
{
    using string_type = fs::path::string_type;
    string_type name = folder.native();
    if (name.empty() || !IsSeparator(name.back())) name += fs::path::preferred_separator;
    const string_type& sourceText = source.native();
    const std::size_t lastSep = LastSeparator(sourceText);
    // Unlike MakeSaveNames, a source without a separator contributes no file name here.
    const string_type fileName = lastSep == string_type::npos ? string_type() : sourceText.substr(lastSep + 1);
    name += fs::path(FormatTimeStamp(now) + kViewerPrefix).native();
    name += fileName;
    return fs::path(name);
}

fs::path MakeTextFileName(const fs::path& outputFile)
{
    fs::path text = outputFile;
    text.replace_extension(".txt");
    // replace_extension leaves "a.txt" unchanged, so that case gets "a.txt.txt"; "a.pdf" gives
    // "a.txt" and "a" gives "a.txt".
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
