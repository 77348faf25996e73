// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/terminal.h"

#include "platform/run_state.h"

namespace kavero::cli {

namespace {
void StopTheRun()
{
    RunState().m_nProcessRunning.store(0);
}
}  // namespace

bool StderrIsTerminal()
{
    return StderrIsConsole();
}

InterruptAsStop::InterruptAsStop()
{
    // The same m_state goes to RestoreInterruptHandler in the destructor, so installing and
    // restoring stay paired on one object; this is why copying is deleted.
    InstallInterruptHandler(StopTheRun, m_state);
}

InterruptAsStop::~InterruptAsStop()
{
    RestoreInterruptHandler(m_state);
}

}  // namespace kavero::cli
