// SPDX-License-Identifier: AGPL-3.0-or-later
// Windows only: another process that holds a file open without sharing it,
// as an editor or a viewer may. Usage: kavero_hold_file PATH. It opens PATH
// for reading and writing with no sharing, then creates PATH.held to say so,
// and keeps the file until its standard input ends.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int main()
{
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words || count != 2) {
        std::fputs("usage: kavero_hold_file PATH\n", stderr);
        return 2;
    }
    const std::wstring path = words[1];
    const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot hold the file (error %lu)\n", GetLastError());
        return 1;
    }
    const HANDLE marker = CreateFileW((path + L".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    char c;
    while (std::fread(&c, 1, 1, stdin) == 1) {
    }
    CloseHandle(held);
    return 0;
}
