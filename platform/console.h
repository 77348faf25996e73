// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The console the command line runs in: whether standard error is one (a
// progress bar is drawn only then), how wide it is, and Ctrl-C.

namespace kavero {

// Whether standard error is a terminal or console window.
bool StderrIsConsole();

// Columns of the console standard error writes to; 80 when unknown.
int ConsoleColumns();

// What InstallInterruptHandler replaced, for RestoreInterruptHandler.
struct InterruptState {
    bool installed = false;
    alignas(8) unsigned char previous[256] = {};  // the previous handler (POSIX: struct sigaction)
};

// Has `handler` called on the first Ctrl-C; a second ends the process the
// usual way. The handler runs in a signal handler (POSIX) or on the
// console's control thread (Windows): it may only store to an atomic.
bool InstallInterruptHandler(void (*handler)(), InterruptState& state);
void RestoreInterruptHandler(InterruptState& state);

}  // namespace kavero
