// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// What the command-line commands share about the terminal they run in.

#include "platform/console.h"

namespace kavero::cli {

// Whether standard error is a terminal (progress bars are drawn only then).
bool StderrIsTerminal();

// Ctrl-C is the command line's Stop while an object of this class lives: it
// clears the run flag, so the engine or job ends and reports what it did. A
// second Ctrl-C ends the process.
class InterruptAsStop {
public:
    InterruptAsStop();
    ~InterruptAsStop();
    InterruptAsStop(const InterruptAsStop&) = delete;
    InterruptAsStop& operator=(const InterruptAsStop&) = delete;

private:
    InterruptState m_state;
};

}  // namespace kavero::cli
