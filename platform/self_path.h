// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Where the running program's own executable is, so that it can start a
// copy of itself (the drawing workers, see jobs/draw_worker.h).

#include <filesystem>

namespace kavero {

// The absolute path of this process's executable; empty when the system
// cannot tell (then no copy of the program can be started).
std::filesystem::path SelfExecutablePath();

}  // namespace kavero
