// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/terminal.h"

#include "platform/run_state.h"

#include <atomic>
#include <csignal>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kavero::cli {

namespace {
std::atomic<int>* g_pRunFlag = nullptr;

extern "C" void OnInterrupt(int)
{
    if (g_pRunFlag) g_pRunFlag->store(0);
}
}  // namespace

bool StderrIsTerminal()
{
#ifdef _WIN32
    return false;
#else
    return isatty(2) == 1;
#endif
}

InterruptAsStop::InterruptAsStop()
{
    g_pRunFlag = &RunState().m_nProcessRunning;
#ifndef _WIN32
    static_assert(sizeof(struct sigaction) <= sizeof m_old);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    m_bInstalled = sigaction(SIGINT, &action, reinterpret_cast<struct sigaction*>(m_old)) == 0;
#endif
}

InterruptAsStop::~InterruptAsStop()
{
#ifndef _WIN32
    if (m_bInstalled) sigaction(SIGINT, reinterpret_cast<struct sigaction*>(m_old), nullptr);
#endif
}

}  // namespace kavero::cli
