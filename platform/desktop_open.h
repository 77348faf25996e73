// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Opening a file with the desktop's associated program: the stand-in for the
// shell's "open" verb. On Linux it starts `xdg-open` with the path as its one
// argument (an argument vector, no shell, no command line built from the
// path) and does not wait for the program.

#include <filesystem>
#include <functional>
#include <string>

namespace kavero {

// Opens path; true when the opener could be started. Whether a program then
// shows the file is not known.
using DesktopOpener = std::function<bool(const std::filesystem::path&)>;

// The platform's opener.
bool OpenWithDesktop(const std::filesystem::path& path);

// Called when the desktop could not show the file, with the reason in one
// line ("xdg-open is not installed", ...).
using OpenFailureHandler = std::function<void(const std::string& reason)>;

// Opens path with the desktop's program for PDF files and finds out whether
// that worked, without making the caller wait: the work happens on a thread
// of its own, which calls onFailure there when the opener is missing,
// exits with an error, or when the desktop's default program for PDF files
// is the desktop entry ownDesktopId (this program, which must never open
// its own preview as if it were a viewer). Nothing is called on success.
void OpenWithDesktopChecked(const std::filesystem::path& path, const std::string& ownDesktopId,
                            OpenFailureHandler onFailure);

// The default handler of the desktop for PDF files ("org.gnome.Evince.desktop"),
// as xdg-mime tells; empty when it cannot be told. Blocks until xdg-mime ends.
std::string DefaultPdfHandler();

// The opener the application uses: OpenWithDesktop unless replaced (tests
// replace it so that nothing is launched). An empty function restores it.
void SetDesktopOpener(DesktopOpener opener);
DesktopOpener CurrentDesktopOpener();

}  // namespace kavero
