#pragma once
// Opening a file with the desktop's associated program: the stand-in for the
// shell's "open" verb. On Linux it starts `xdg-open` with the path as its one
// argument (an argument vector, no shell, no command line built from the
// path) and does not wait for the program.

#include <filesystem>
#include <functional>

namespace kavero {

// Opens path; true when the opener could be started. Whether a program then
// shows the file is not known.
using DesktopOpener = std::function<bool(const std::filesystem::path&)>;

// The platform's opener.
bool OpenWithDesktop(const std::filesystem::path& path);

// The opener the application uses: OpenWithDesktop unless replaced (tests
// replace it so that nothing is launched). An empty function restores it.
void SetDesktopOpener(DesktopOpener opener);
DesktopOpener CurrentDesktopOpener();

}  // namespace kavero
