// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Names of what a save and the viewer copy write: the time stamp, the output
// folder and file of a save, the viewer copy's name.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace kavero {

// Local time of `seconds` (since 1970-01-01 UTC) as "%b-%d-%Y(%I-%M-%S-%p)"
// with the C locale's month names and AM/PM, whatever the environment's
// locale: "Dec-14-2026(09-47-05-AM)". Empty when the time cannot be
// converted.
std::string FormatTimeStamp(std::int64_t seconds);

// The current time in seconds since 1970-01-01 UTC.
std::int64_t CurrentTime();

// Upper case by the full Unicode rules, whatever the locale ("ß" becomes
// "SS", "ü" becomes "Ü"). Bytes that are not valid UTF-8 (a file name from
// another encoding) are kept as they are.
std::string UpperCaseName(const std::string& text);

// Most bytes of one name in a folder (the file systems' limit), and the room
// kept in a new folder's name for the "(2)" that a second file of the same
// name and second gets.
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kReservationRoom = 8;

// The new folder's own name: time stamp + file name, upper-cased. When that
// would not fit a name (with room for a "(2)"), the file name's stem is cut
// at a character and followed by "~" and eight hexadecimal digits of the
// whole name, so that two long names with the same start stay apart; a
// short extension is kept: "DEC-14-2026(09-47-05-AM)A VERY LONG ...~1A2B3C4D.PDF".
std::string OutputFolderName(const std::string& timeStamp, const std::string& fileName);

// The names one save derives for one source file.
struct SaveNames {
    std::filesystem::path m_strDestination;  // with a trailing separator, or empty
    std::filesystem::path m_strFileName;     // source's last component
    std::string m_strTimeStamp;
    std::filesystem::path m_strOutputFolder;  // destination + upper-cased (stamp + name) + separator
    std::filesystem::path m_strOutputFile;    // output folder + file name in its own case
};

// destinationText is the destination edit's text, used when besideSource is
// false; with besideSource the destination is the source's folder (empty
// when the source path has no separator, so the folder is made relative to
// the current directory). Only the new folder's own name is upper-cased,
// never the destination: on a case-sensitive file system an upper-cased
// destination names a folder that does not exist.
SaveNames MakeSaveNames(const std::filesystem::path& source, bool besideSource,
                        const std::string& destinationText, std::int64_t now);

// The output folders one save run has taken. Two files of a list with the
// same name saved within the same second would share a folder, and the
// second would replace the first's output: the second gets "(2)" after the
// folder's name, the third "(3)", and so on. Files of a list saved at once
// reserve from several threads; the lock makes each folder go to one file.
class COutputFolderReservations {
public:
    // Moves names to the first of its folder, folder(2), folder(3), ...
    // that no earlier call reserved, and reserves it.
    void Reserve(SaveNames& names);

private:
    std::mutex m_mutex;
    std::set<std::filesystem::path> m_folders;
};

// The viewer copy: folder (a separator appended when missing) + time stamp +
// "ORVREP_" + the source's file name (empty when the source path has no
// separator).
std::filesystem::path MakeViewerCopyName(const std::filesystem::path& folder,
                                         const std::filesystem::path& source, std::int64_t now);

// The text file written beside the repaired file: its stem + ".txt", or its
// whole name + ".txt" when that would name the repaired file itself.
std::filesystem::path MakeTextFileName(const std::filesystem::path& outputFile);

// Leading and trailing blanks (space, \t \n \v \f \r) removed.
std::string TrimBlanks(const std::string& text);

}  // namespace kavero
