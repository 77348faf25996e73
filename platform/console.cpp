// SPDX-License-Identifier: AGPL-3.0-or-later
#include "platform/console.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace kavero {

namespace {
// The handler that InstallInterruptHandler stored. It is atomic because a signal handler or the
// console's control thread reads it while another thread may store it.
std::atomic<void (*)()> g_interruptHandler{nullptr};
}  // namespace

#ifdef _WIN32

bool StderrIsConsole()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

int ConsoleColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        const int columns = info.srWindow.Right - info.srWindow.Left + 1;
        // A window 10 columns wide or narrower is treated as unknown, so callers get 80 then.
        if (columns > 10) return columns;
    }
    return 80;
}

namespace {
// Returning FALSE hands the event on to the next handler in the chain. In the end that is the
// default one, which ends the process.
BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    // The first is a Stop; a second goes on to the default, which ends the
    // process.
    void (*handler)() = g_interruptHandler.exchange(nullptr);
    if (!handler) return FALSE;
    handler();
    return TRUE;
}
}  // namespace

bool InstallInterruptHandler(void (*handler)(), InterruptState& state)
{
    g_interruptHandler.store(handler);
    state.installed = SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
    return state.installed;
}

void RestoreInterruptHandler(InterruptState& state)
{
    // Does nothing when the install failed or the handler was already restored, so a second call
    // is harmless.
    if (!state.installed) return;
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_interruptHandler.store(nullptr);
    state.installed = false;
}

#else

bool StderrIsConsole()
{
    return isatty(2) == 1;
}

int ConsoleColumns()
{
    winsize size{};
    if (ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 10) return size.ws_col;
    return 80;
}

namespace {
extern "C" void OnInterruptSignal(int)
{
    // This uses load, not exchange: SA_RESETHAND already gives the second Ctrl-C the default
    // action, so the pointer can stay set.
    if (void (*handler)() = g_interruptHandler.load()) handler();
}
}  // namespace

bool InstallInterruptHandler(void (*handler)(), InterruptState& state)
{
    // The header keeps the previous action as raw bytes. This check proves at compile time that a
    // struct sigaction fits in them.
    static_assert(sizeof(struct sigaction) <= sizeof state.previous);
    g_interruptHandler.store(handler);
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second Ctrl-C takes the default action
    // The replaced action is written into state.previous, where RestoreInterruptHandler finds it.
    state.installed = sigaction(SIGINT, &action, reinterpret_cast<struct sigaction*>(state.previous)) == 0;
    return state.installed;
}

void RestoreInterruptHandler(InterruptState& state)
{
    if (!state.installed) return;
    // Puts back the action saved at install, whether or not a first Ctrl-C has already reset ours
    // to the default.
    sigaction(SIGINT, reinterpret_cast<struct sigaction*>(state.previous), nullptr);
    state.installed = false;
}

#endif

}  // namespace kavero
